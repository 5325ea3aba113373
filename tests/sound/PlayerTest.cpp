#include "sound/Player.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

// PortAudio reads the ALSA configuration once per process, so every case runs in a child of its
// own, with HOME pointing at a folder whose .asoundrc (if any) decides the default device. The
// device used here is ALSA's file plugin over the null device: it accepts the sound at once and
// keeps every byte it was given, with some silence around it.

using namespace kvtest;

namespace
{

// Counts completion calls, which may arrive on the audio thread.
class TDoneCounter
{
public:
    std::function<void()> Callback()
    {
        return [this]
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_iCalls;
            m_Changed.notify_all();
        };
    }
    // Waits for the first call; the timeout only keeps a broken player from hanging the test.
    bool WaitForCall()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_iCalls > 0; });
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_iCalls;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_iCalls = 0;
};

// Values that cannot be mistaken for the silence around them, different for each seed.
std::vector<std::int16_t> Pattern(std::size_t n, unsigned iSeed)
{
    std::vector<std::int16_t> values(n);
    std::uint32_t x = 2463534242u + iSeed;
    for (auto& v : values)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::int16_t>((x & 0x7FFF) | 1);
    }
    return values;
}

// How often the bytes of values occur in the capture.
int Occurrences(const TBytes& capture, const std::vector<std::int16_t>& values)
{
    const TBytes needle = Le16(values);
    int iFound = 0;
    for (auto at = capture.begin();;)
    {
        at = std::search(at, capture.end(), needle.begin(), needle.end());
        if (at == capture.end())
            return iFound;
        ++iFound;
        ++at;
    }
}

class PlayerTest : public ::testing::Test
{
protected:
    std::string Capture() const { return m_Dir.File("capture.raw"); }

    // Called in the child before the player's first use.
    void UseHome(bool bWithDevice) const
    {
        if (bWithDevice)
        {
            std::ofstream rc(m_Dir.File(".asoundrc"));
            rc << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << Capture()
               << "\"\n  format \"raw\"\n}\n";
        }
        ::setenv("HOME", m_Dir.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_Dir.Path().c_str(), 1);
    }

    TTempDir m_Dir;
};

class PlayBufferTest : public PlayerTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(PlayBufferTest, PlaysTheWholeBufferOnceAndReportsTheEndOnce)
{
    const int iChannels = GetParam();
    RunInChild(
        [&]
        {
            UseHome(true);
            const auto values = Pattern(static_cast<std::size_t>(4410 * iChannels), 1);
            TDoneCounter done;
            ASSERT_TRUE(StartPlayback(values.data(), static_cast<int>(values.size()), iChannels,
                                      44100, done.Callback()));
            EXPECT_TRUE(IsPlaying());
            ASSERT_TRUE(done.WaitForCall());
            // The end alone does not stop the player; StopPlayback does, without a second call.
            EXPECT_TRUE(IsPlaying());
            StopPlayback();
            EXPECT_FALSE(IsPlaying());
            EXPECT_EQ(done.Calls(), 1);
            EXPECT_EQ(Occurrences(ReadBytes(Capture()), values), 1);
        });
}

INSTANTIATE_TEST_SUITE_P(Channels, PlayBufferTest, ::testing::Values(1, 2));

TEST_F(PlayerTest, StoppingReportsTheEndOnceAndThePlayerCanStartAgain)
{
    RunInChild(
        [&]
        {
            UseHome(true);
            // Long enough that the stop usually comes before the end; the checks hold either way.
            const auto first = Pattern(2 * 48000 * 30, 2);
            TDoneCounter firstDone;
            ASSERT_TRUE(StartPlayback(first.data(), static_cast<int>(first.size()), 2, 48000,
                                      firstDone.Callback()));
            StopPlayback();
            EXPECT_EQ(firstDone.Calls(), 1);
            EXPECT_FALSE(IsPlaying());
            StopPlayback();
            EXPECT_EQ(firstDone.Calls(), 1);

            const auto second = Pattern(2 * 2000, 3);
            TDoneCounter secondDone;
            ASSERT_TRUE(StartPlayback(second.data(), static_cast<int>(second.size()), 2, 48000,
                                      secondDone.Callback()));
            ASSERT_TRUE(secondDone.WaitForCall());
            StopPlayback();
            EXPECT_EQ(secondDone.Calls(), 1);
            EXPECT_EQ(firstDone.Calls(), 1);
            EXPECT_EQ(Occurrences(ReadBytes(Capture()), second), 1);
        });
}

TEST_F(PlayerTest, AStopRacingTheEndStillReportsExactlyOnce)
{
    RunInChild(
        [&]
        {
            UseHome(true);
            // A buffer this short ends while StopPlayback is on its way, so the end of the
            // stream and the stop compete to report it.
            const auto values = Pattern(2 * 64, 7);
            for (int i = 0; i < 100; ++i)
            {
                TDoneCounter done;
                ASSERT_TRUE(StartPlayback(values.data(), static_cast<int>(values.size()), 2, 44100,
                                          done.Callback()));
                StopPlayback();
                ASSERT_EQ(done.Calls(), 1) << "round " << i;
            }
        });
}

TEST_F(PlayerTest, StartingWhilePlayingKeepsTheFirstBufferAndIgnoresTheSecond)
{
    RunInChild(
        [&]
        {
            UseHome(true);
            const auto first = Pattern(2 * 3000, 4);
            const auto second = Pattern(2 * 3000, 5);
            TDoneCounter firstDone, secondDone;
            ASSERT_TRUE(StartPlayback(first.data(), static_cast<int>(first.size()), 2, 44100,
                                      firstDone.Callback()));
            EXPECT_TRUE(StartPlayback(second.data(), static_cast<int>(second.size()), 2, 44100,
                                      secondDone.Callback()));
            ASSERT_TRUE(firstDone.WaitForCall());
            StopPlayback();
            EXPECT_EQ(firstDone.Calls(), 1);
            EXPECT_EQ(secondDone.Calls(), 0);
            const TBytes capture = ReadBytes(Capture());
            EXPECT_EQ(Occurrences(capture, first), 1);
            EXPECT_EQ(Occurrences(capture, second), 0);
        });
}

TEST_F(PlayerTest, WithoutAnOutputDeviceStartFailsQuietlyAndLeavesNothingOpen)
{
    RunInChild(
        [&]
        {
            UseHome(false);
            // Everything PortAudio, ALSA or JACK might print goes to a file while the player runs.
            const std::string log = m_Dir.File("output.txt");
            std::fflush(nullptr);
            const int iSavedOut = ::dup(1), iSavedErr = ::dup(2);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            const auto values = Pattern(2 * 100, 6);
            TDoneCounter done;
            const bool bFirst = StartPlayback(values.data(), 200, 2, 44100, done.Callback());
            const bool bSecond = StartPlayback(values.data(), 200, 2, 44100, done.Callback());
            const bool bPlaying = IsPlaying();
            StopPlayback();
            std::fflush(nullptr);
            ::dup2(iSavedOut, 1);
            ::dup2(iSavedErr, 2);
            ::close(fd);

            EXPECT_FALSE(bFirst);
            EXPECT_FALSE(bSecond);
            EXPECT_FALSE(bPlaying);
            EXPECT_EQ(done.Calls(), 0);
            const TBytes printed = ReadBytes(log);
            EXPECT_TRUE(printed.empty()) << std::string(printed.begin(), printed.end());
        });
}

} // namespace

TEST_F(PlayerTest, ADeviceThatAppearsAfterAFailedStartIsUsedByTheNextStart)
{
    RunInChild(
        [&]
        {
            UseHome(false);
            const auto values = Pattern(2 * 300, 7);
            TDoneCounter done;
            EXPECT_FALSE(StartPlayback(values.data(), 600, 2, 44100, done.Callback()));
            // The device comes into being between two Plays.
            UseHome(true);
            ASSERT_TRUE(StartPlayback(values.data(), 600, 2, 44100, done.Callback()));
            ASSERT_TRUE(done.WaitForCall());
            StopPlayback();
            EXPECT_EQ(Occurrences(ReadBytes(Capture()), values), 1);
        });
}
