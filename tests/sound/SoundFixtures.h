#pragma once

// Helpers of the sound tests: WAV files built byte by byte, a temporary folder, a prompts
// object that records what the user would have seen and answers from a script, and a way to
// run a piece of a test in a fresh child process.

#include "sound/Prompts.h"
#include "sound/WaveSound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kvtest
{

using TBytes = std::vector<std::uint8_t>;

// Appends little-endian fields and raw bytes to a file image.
class TByteWriter
{
public:
    TBytes m_Bytes;

    TByteWriter& Tag(const char* pszTag)
    {
        m_Bytes.insert(m_Bytes.end(), pszTag, pszTag + 4);
        return *this;
    }
    TByteWriter& U16(std::uint32_t iValue)
    {
        m_Bytes.push_back(static_cast<std::uint8_t>(iValue & 0xFF));
        m_Bytes.push_back(static_cast<std::uint8_t>((iValue >> 8) & 0xFF));
        return *this;
    }
    TByteWriter& U32(std::uint32_t iValue) { return U16(iValue & 0xFFFF).U16(iValue >> 16); }
    TByteWriter& Bytes(const TBytes& bytes)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    TByteWriter& Fill(std::size_t n, std::uint8_t iValue)
    {
        m_Bytes.insert(m_Bytes.end(), n, iValue);
        return *this;
    }
    std::size_t Size() const { return m_Bytes.size(); }
};

// The 16-byte format chunk body: tag 1, then channels, rate, byte rate, block align, bits.
inline TByteWriter& FormatChunk(TByteWriter& w, std::uint32_t iChannels, std::uint32_t iBits,
                                std::uint32_t iRate)
{
    const std::uint32_t iAlign = iChannels * ((iBits + 7) / 8);
    return w.Tag("fmt ")
        .U32(16)
        .U16(1)
        .U16(iChannels)
        .U32(iRate)
        .U32(iAlign * iRate)
        .U16(iAlign)
        .U16(iBits);
}

// A plain RIFF/WAVE file with a 16-byte format chunk and one data chunk. iDataSize overrides the
// data chunk's size field when it is not -1.
inline TBytes MakeWave(std::uint32_t iChannels, std::uint32_t iBits, std::uint32_t iRate,
                       const TBytes& data, std::int64_t iDataSize = -1)
{
    const auto iSize = iDataSize < 0 ? static_cast<std::uint32_t>(data.size())
                                     : static_cast<std::uint32_t>(iDataSize);
    TByteWriter w;
    w.Tag("RIFF").U32(static_cast<std::uint32_t>(36 + data.size())).Tag("WAVE");
    FormatChunk(w, iChannels, iBits, iRate);
    w.Tag("data").U32(iSize).Bytes(data);
    return w.m_Bytes;
}

// 16-bit values as little-endian bytes.
inline TBytes Le16(const std::vector<std::int16_t>& values)
{
    TByteWriter w;
    for (std::int16_t v : values)
        w.U16(static_cast<std::uint16_t>(v));
    return w.m_Bytes;
}

inline TBytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for each test, removed with everything in it afterwards.
class TTempDir
{
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvsound-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a temporary folder";
        m_Path = pattern;
    }
    ~TTempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return (m_Path / name).string(); }
    std::string Write(const std::string& name, const TBytes& bytes) const
    {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Path))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path m_Path;
};

// Records every message and question in order, and answers questions from m_Answers (leaving
// the channel as it was when the script has run out).
class TScriptedPrompts : public TSoundPrompts
{
public:
    struct TAsked
    {
        std::string m_FileName;
        int m_iOnEntry;
    };

    std::vector<std::string> m_Events;
    std::vector<TAsked> m_Asked;
    std::deque<int> m_Answers;

    void ShowError(const std::string& text, const std::string& caption) override
    {
        m_Events.push_back(caption + ": " + text);
    }
    void AskChannel(const std::string& fileName, int* piChannel) override
    {
        m_Asked.push_back({fileName, *piChannel});
        m_Events.push_back("ask " + fileName);
        if (!m_Answers.empty())
        {
            *piChannel = m_Answers.front();
            m_Answers.pop_front();
        }
    }
};

// The first n samples of a loaded channel, or none when it is null.
inline std::vector<std::int16_t> Samples(const std::unique_ptr<std::int16_t[]>& p, std::int32_t n)
{
    if (!p)
        return {};
    return std::vector<std::int16_t>(p.get(), p.get() + n);
}

// A test of loading: a folder of its own, scripted prompts, a sound to load into, and the
// remembered channel back at its start value.
class TLoadTest : public ::testing::Test
{
protected:
    void SetUp() override { LastChannel = 0; }

    TTempDir m_Dir;
    TScriptedPrompts m_Prompts;
    TWaveSound m_Sound;
};

// Runs body in a forked child and expects it to finish cleanly. The child reports its own
// GoogleTest failures on the inherited output and exits non-zero when it had any; alarm() turns
// a hang in the child into a failure instead of a stuck test run.
inline void RunInChild(const std::function<void()>& body, unsigned iGuardSeconds = 60)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0)
    {
        ::alarm(iGuardSeconds);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int iStatus = 0;
    ASSERT_EQ(::waitpid(pid, &iStatus, 0), pid);
    if (WIFSIGNALED(iStatus))
        ADD_FAILURE() << "child process ended by signal " << WTERMSIG(iStatus);
    else
        EXPECT_EQ(WEXITSTATUS(iStatus), 0) << "the child process reported failures (see above)";
}

// Forks a child that runs body, hands the character body returns to the parent and then waits
// to be ended by a signal: a process caught in the middle of its work. Returns the child's pid,
// or -1 when it could not be started, and the character in cReport. What body leaves open for
// the parent to find must outlive it (a static object, say).
inline pid_t StartWaitingChild(const std::function<char()>& body, char& cReport)
{
    int aPipe[2];
    if (::pipe(aPipe) != 0)
        return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::alarm(60);
        const char cBody = body();
        if (::write(aPipe[1], &cBody, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(aPipe[1]);
    if (pid < 0 || ::read(aPipe[0], &cReport, 1) != 1)
        cReport = 0;
    ::close(aPipe[0]);
    return pid;
}

} // namespace kvtest
