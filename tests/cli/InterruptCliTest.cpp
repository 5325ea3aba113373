// An interrupted save (Ctrl-C, kill, a closed terminal) leaves the old file and nothing else, and
// the process still ends by the signal.
#include "base/AtomicFile.h"
#include "cli/Interrupt.h"

#include "../sound/SoundFixtures.h"
#include "CliFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace kvcli;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

int WaitForSignal(pid_t pid)
{
    int iStatus = 0;
    if (::waitpid(pid, &iStatus, 0) != pid || !WIFSIGNALED(iStatus))
        return -1;
    return WTERMSIG(iStatus);
}

class InterruptedSaveTest : public ::testing::TestWithParam<int>
{
protected:
    TTempDir m_Dir;
};

// The handlers as kirvane-render installs them, around a save through a named temporary: the
// kind a file system without unnamed temporaries gets, which only the handler can remove.
TEST_P(InterruptedSaveTest, TheHandlerRemovesTheTemporaryAndTheSignalEndsTheProcess)
{
    const int iSignal = GetParam();
    const std::string path = m_Dir / "keep.wav";
    std::ofstream(path, std::ios::binary) << "old contents";
    char cReady = 0;
    const pid_t pid = kvtest::StartWaitingChild(
        [&]
        {
            TAtomicFile::SetUnnamedTemporaries(false);
            InstallInterruptCleanup();
            // Static, so that the half-written file outlives body until the child is killed.
            static TAtomicFile file;
            const std::vector<char> bytes(1 << 20, 'n');
            return file.Open(path) && file.Write(bytes.data(), bytes.size()) ? 'y' : 'n';
        },
        cReady);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(cReady, 'y');
    // The temporary is there before the signal.
    ASSERT_EQ(Entries(m_Dir.Path()).size(), 2u);
    ASSERT_EQ(::kill(pid, iSignal), 0);
    EXPECT_EQ(WaitForSignal(pid), iSignal);
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_THAT(Entries(m_Dir.Path()), ElementsAre("keep.wav"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSaveTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

// Whether the process has a file open in folder: its save is under way.
bool WritesInto(pid_t pid, const fs::path& folder)
{
    std::error_code error;
    const std::string prefix = folder.string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// The real command, stopped while its file is open for the save, then sent SIGTERM.
TEST(InterruptedRender, SigtermDuringTheWriteLeavesTheOldFileAndNothingElse)
{
    TTempDir dir;
    fs::create_directory(dir.Path() / "out");
    const fs::path outFolder = dir.Path() / "out";
    const std::string out = (outFolder / "result.wav").string();
    std::ofstream(out, std::ios::binary) << "old result";
    // Ten minutes of a mono source: a 200 MB result, long enough to catch in its write.
    std::vector<std::int16_t> source(44100 * 600);
    for (std::size_t n = 0; n < source.size(); ++n)
        source[n] = static_cast<std::int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(n)));
    WriteWavFile(dir / "source.wav", 1, 44100, source);

    const std::string binary = KV_RENDER_BINARY;
    const std::string input = dir / "source.wav";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        const int iNull = ::open("/dev/null", O_WRONLY);
        ::dup2(iNull, STDERR_FILENO);
        ::dup2(iNull, STDOUT_FILENO);
        ::execl(binary.c_str(), binary.c_str(), "route", input.c_str(), out.c_str(), nullptr);
        ::_exit(127);
    }
    // Bounded polling for the save to begin.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool bCaught = false;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (WritesInto(pid, outFolder))
        {
            ::kill(pid, SIGSTOP);
            int iStatus = 0;
            ::waitpid(pid, &iStatus, WUNTRACED);
            // Still open once stopped: the file is not yet in place.
            bCaught = WritesInto(pid, outFolder);
            break;
        }
        int iStatus = 0;
        if (::waitpid(pid, &iStatus, WNOHANG) == pid)
            break;
    }
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const int iEndedBy = WaitForSignal(pid);
    ASSERT_TRUE(bCaught) << "the save was not seen under way";
    EXPECT_EQ(iEndedBy, SIGTERM);
    EXPECT_EQ(ReadFile(out), "old result");
    EXPECT_THAT(Entries(outFolder), ElementsAre("result.wav"));
}

} // namespace
