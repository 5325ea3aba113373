#pragma once

// Helpers of the command-line tests: a temporary folder, WAV files written and read byte by byte,
// and a run of the built kirvane-render with its exit code and output.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvcli
{

namespace fs = std::filesystem;

// iFrames samples of a sine of dFrequency Hz at iRate samples a second, dLevel at its peak.
inline std::vector<std::int16_t> Tone(std::size_t iFrames, std::uint32_t iRate, double dFrequency,
                                      double dLevel)
{
    std::vector<std::int16_t> samples(iFrames);
    for (std::size_t i = 0; i < iFrames; ++i)
        samples[i] = static_cast<std::int16_t>(
            dLevel * std::sin(2 * 3.141592653589793 * dFrequency * static_cast<double>(i) / iRate));
    return samples;
}

// Two channels of one length as frames, first and second by turns.
inline std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& first,
                                            const std::vector<std::int16_t>& second)
{
    std::vector<std::int16_t> values;
    values.reserve(2 * first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        values.push_back(first[i]);
        values.push_back(second[i]);
    }
    return values;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir
{
public:
    TTempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kvcli-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    ~TTempDir()
    {
        std::error_code error;
        fs::remove_all(m_Path, error);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_Path / name).string(); }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A float WAV file's PEAK chunk records the second it was written; the rest is the result, so
// two writes of one result compare equal once that is blanked.
inline std::string WithoutPeakTime(std::string bytes)
{
    const std::size_t iPeak = bytes.find("PEAK");
    if (iPeak != std::string::npos && iPeak + 16 <= bytes.size())
        bytes.replace(iPeak + 12, 4, 4, '\0');
    return bytes;
}

inline void PutLittle(std::string& bytes, std::uint32_t iValue, int iBytes)
{
    for (int k = 0; k < iBytes; ++k)
        bytes.push_back(static_cast<char>((iValue >> (8 * k)) & 0xFF));
}

// The 44-byte header of a PCM WAV file announcing iDataBytes of data.
inline std::string WaveHeader(int iChannels, std::uint32_t iRate, int iBits,
                              std::uint32_t iDataBytes)
{
    const auto iAlign = static_cast<std::uint32_t>(iChannels * iBits / 8);
    std::string bytes = "RIFF";
    PutLittle(bytes, 36 + iDataBytes, 4);
    bytes += "WAVEfmt ";
    PutLittle(bytes, 16, 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, static_cast<std::uint32_t>(iChannels), 2);
    PutLittle(bytes, iRate, 4);
    PutLittle(bytes, iRate * iAlign, 4);
    PutLittle(bytes, iAlign, 2);
    PutLittle(bytes, static_cast<std::uint32_t>(iBits), 2);
    bytes += "data";
    PutLittle(bytes, iDataBytes, 4);
    return bytes;
}

// A 16-bit PCM WAV file of interleaved values.
inline void WriteWavFile(const std::string& path, int iChannels, std::uint32_t iRate,
                         const std::vector<std::int16_t>& values)
{
    std::string bytes =
        WaveHeader(iChannels, iRate, 16, static_cast<std::uint32_t>(2 * values.size()));
    for (std::int16_t v : values)
        PutLittle(bytes, static_cast<std::uint16_t>(v), 2);
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a written WAV file holds, read by walking its RIFF chunks.
struct TWavFile
{
    bool bValid = false;
    int iChannels = 0;
    std::uint32_t iRate = 0;
    int iBits = 0;
    std::string data; // the data chunk's bytes
    std::vector<std::int16_t> values;
};

inline std::uint32_t GetLittle(const std::string& bytes, std::size_t at, int iBytes)
{
    std::uint32_t iValue = 0;
    for (int k = iBytes - 1; k >= 0; --k)
        iValue = (iValue << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
    return iValue;
}

inline TWavFile ReadWavFile(const std::string& path)
{
    TWavFile wav;
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    bool bFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string tag = bytes.substr(at, 4);
        const std::size_t iSize = GetLittle(bytes, at + 4, 4);
        if (at + 8 + iSize > bytes.size())
            return wav;
        if (tag == "fmt " && iSize >= 16)
        {
            wav.iChannels = static_cast<int>(GetLittle(bytes, at + 10, 2));
            wav.iRate = GetLittle(bytes, at + 12, 4);
            wav.iBits = static_cast<int>(GetLittle(bytes, at + 22, 2));
            bFormat = true;
        }
        else if (tag == "data")
        {
            wav.data = bytes.substr(at + 8, iSize);
            for (std::size_t i = 0; i + 1 < wav.data.size(); i += 2)
                wav.values.push_back(static_cast<std::int16_t>(GetLittle(wav.data, i, 2)));
            wav.bValid = bFormat;
            return wav;
        }
        at += 8 + iSize + (iSize & 1);
    }
    return wav;
}

// The little-endian bytes of 16-bit values, as a device or a file receives them.
inline std::string ValueBytes(const std::int16_t* pValues, std::size_t iCount)
{
    std::string bytes;
    for (std::size_t i = 0; i < iCount; ++i)
        PutLittle(bytes, static_cast<std::uint16_t>(pValues[i]), 2);
    return bytes;
}

struct TRunResult
{
    int iExit = -1;
    std::string out;
    std::string err;
};

// What a child runs just before the command starts (a limit, say); nothing when empty.
using TBeforeExec = std::function<void()>;

// Limits the child's address space to iBytes, so that a large enough source runs out of memory.
inline TBeforeExec LimitMemory(std::size_t iBytes)
{
    return [iBytes]
    {
        const rlimit limit{iBytes, iBytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(126);
    };
}

// In the child: HOME, beforeExec, then the program with the arguments. Never returns.
[[noreturn]] inline void ExecProgram(const std::string& program,
                                     const std::vector<std::string>& args, const TTempDir& home,
                                     const TBeforeExec& beforeExec)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ::setenv("HOME", home.Path().c_str(), 1);
    if (beforeExec)
        beforeExec();
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
}

inline int WaitForExit(pid_t pid)
{
    int iStatus = 0;
    if (pid > 0 && ::waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus))
        return WEXITSTATUS(iStatus);
    return -1;
}

[[noreturn]] inline void ExecRender(const std::vector<std::string>& args, const TTempDir& home,
                                    const TBeforeExec& beforeExec)
{
    ExecProgram(KV_RENDER_BINARY, args, home, beforeExec);
}

// Runs the program with the arguments. HOME is set to home (so that a
// .asoundrc there, or the lack of one, decides the default sound device); stdout and stderr are
// captured in files, so neither is a terminal. iExit is -1 when the program did not exit by
// itself (a crash).
inline TRunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const TTempDir& home, const TBeforeExec& beforeExec = {})
{
    const std::string outPath = home / "stdout.txt";
    const std::string errPath = home / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int iOut = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int iErr = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(iOut, STDOUT_FILENO);
        ::dup2(iErr, STDERR_FILENO);
        ExecProgram(program, args, home, beforeExec);
    }
    TRunResult result;
    result.iExit = WaitForExit(pid);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// kirvane-render run as RunProgram runs a program.
inline TRunResult RunRender(const std::vector<std::string>& args, const TTempDir& home,
                            const TBeforeExec& beforeExec = {})
{
    return RunProgram(KV_RENDER_BINARY, args, home, beforeExec);
}

// Runs kirvane-render as RunRender does but with pipes for stdin and stdout, as in a shell's
// pipeline: input is written into stdin, which is then closed, and out holds what came out of
// stdout. The test process must ignore SIGPIPE (a command that stops reading early would
// otherwise end it); the command itself runs with SIGPIPE's default action.
inline TRunResult RunRenderOnPipes(const std::vector<std::string>& args, const TTempDir& home,
                                   const std::string& input, const TBeforeExec& beforeExec = {})
{
    const std::string errPath = home / "stderr.txt";
    int aIn[2];
    int aOut[2];
    TRunResult result;
    if (::pipe(aIn) != 0)
        return result;
    if (::pipe(aOut) != 0)
    {
        ::close(aIn[0]);
        ::close(aIn[1]);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int iErr = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(aIn[0], STDIN_FILENO);
        ::dup2(aOut[1], STDOUT_FILENO);
        ::dup2(iErr, STDERR_FILENO);
        for (int fd : {aIn[0], aIn[1], aOut[0], aOut[1], iErr})
            ::close(fd);
        std::signal(SIGPIPE, SIG_DFL);
        ExecRender(args, home, beforeExec);
    }
    ::close(aIn[0]);
    ::close(aOut[1]);
    // The input goes in beside the reading of the output, so that neither pipe fills and waits.
    std::thread feeder(
        [&]
        {
            std::size_t iDone = 0;
            while (iDone < input.size())
            {
                const ssize_t iWritten =
                    ::write(aIn[1], input.data() + iDone, input.size() - iDone);
                if (iWritten <= 0)
                    break;
                iDone += static_cast<std::size_t>(iWritten);
            }
            ::close(aIn[1]);
        });
    char buffer[65536];
    for (;;)
    {
        const ssize_t iRead = ::read(aOut[0], buffer, sizeof buffer);
        if (iRead <= 0)
            break;
        result.out.append(buffer, static_cast<std::size_t>(iRead));
    }
    ::close(aOut[0]);
    feeder.join();
    result.iExit = WaitForExit(pid);
    result.err = ReadFile(errPath);
    return result;
}

// Runs kirvane-render on a pseudo-terminal, as from an interactive shell: stdout and stderr
// both go to the terminal, whose whole output is returned in out.
inline TRunResult RunRenderOnTerminal(const std::vector<std::string>& args, const TTempDir& home)
{
    int iMaster = -1;
    const pid_t pid = ::forkpty(&iMaster, nullptr, nullptr, nullptr);
    if (pid == 0)
        ExecRender(args, home, {});
    TRunResult result;
    if (pid < 0)
        return result;
    // Read until the child's side closes (EIO on Linux once it has exited).
    char buffer[4096];
    for (;;)
    {
        const ssize_t iRead = ::read(iMaster, buffer, sizeof buffer);
        if (iRead <= 0)
            break;
        result.out.append(buffer, static_cast<std::size_t>(iRead));
    }
    ::close(iMaster);
    result.iExit = WaitForExit(pid);
    return result;
}

// A WAV header announcing iDataBytes of PCM data, the first bytes of which are given, and a
// file of that full length whose rest is a hole: a large source that costs no disk space.
inline void WriteSparseWave(const std::string& path, int iChannels, int iBits,
                            std::uint32_t iDataBytes, const std::string& firstBytes)
{
    std::string bytes = WaveHeader(iChannels, 44100, iBits, iDataBytes);
    bytes += firstBytes;
    std::ofstream(path, std::ios::binary) << bytes;
    fs::resize_file(path, 44 + static_cast<std::uintmax_t>(iDataBytes));
}

// A home folder whose .asoundrc makes the default sound device a file plugin over the null
// device: playback then runs at once and leaves the exact bytes played in capture.raw, with
// some silence around them.
inline void MakeCapturingHome(const TTempDir& home)
{
    std::ofstream(home / ".asoundrc") << "pcm.!default { type file; slave.pcm \"null\"; file \""
                                      << (home / "capture.raw") << "\"; format \"raw\" }\n";
}

} // namespace kvcli
