#include "sound/Player.h"
#include "base/SharedLibrary.h"
#include "sound/PlaybackFeed.h"
#include "sound/SoundLibraries.h"

#include "SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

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

// Waits, with a bound that only keeps a broken player from hanging the test, until bCondition
// holds.
bool WaitUntil(const std::function<bool()>& bCondition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bCondition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The capture as 16-bit values.
std::vector<std::int16_t> CapturedValues(const TBytes& capture)
{
    std::vector<std::int16_t> values(capture.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(capture[2 * i]) |
                                       (static_cast<unsigned char>(capture[2 * i + 1]) << 8)));
    return values;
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

    // Runs body with the standard output and error (and so whatever PortAudio, ALSA or JACK
    // might print) going to a file, and returns what was printed.
    std::string PrintedWhile(const std::function<void()>& body) const
    {
        const std::string log = m_Dir.File("output.txt");
        std::fflush(nullptr);
        const int iSavedOut = ::dup(1), iSavedErr = ::dup(2);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        body();
        std::fflush(nullptr);
        ::dup2(iSavedOut, 1);
        ::dup2(iSavedErr, 2);
        ::close(fd);
        ::close(iSavedOut);
        ::close(iSavedErr);
        const TBytes printed = ReadBytes(log);
        return std::string(printed.begin(), printed.end());
    }

    // Two starts, IsPlaying and a stop where no start can succeed: both starts fail, nothing
    // plays, nothing is reported and nothing is printed. Returns the reason both starts gave.
    std::string ExpectStartsToFailQuietly() const
    {
        const auto values = Pattern(2 * 100, 6);
        TDoneCounter done;
        bool bFirst = true, bSecond = true, bPlaying = true;
        std::string first = "unset", second = "unset";
        const std::string printed = PrintedWhile(
            [&]
            {
                bFirst =
                    StartPlayback(values.data(), 200, 2, 44100, done.Callback(), false, &first);
                bSecond =
                    StartPlayback(values.data(), 200, 2, 44100, done.Callback(), false, &second);
                bPlaying = IsPlaying();
                StopPlayback();
            });
        EXPECT_FALSE(bFirst);
        EXPECT_FALSE(bSecond);
        EXPECT_FALSE(bPlaying);
        EXPECT_EQ(done.Calls(), 0);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(first, second);
        return first;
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
            // PortAudio's words, which it also answers when asked for a default stream.
            EXPECT_EQ(ExpectStartsToFailQuietly(), "Device unavailable");
        });
}

TEST_F(PlayerTest, WithoutTheSoundLibraryStartFailsAsWithoutADevice)
{
    RunInChild(
        [&]
        {
            // A device that would play, but no PortAudio to reach it with.
            UseHome(true);
            RedirectSharedLibrary(kPortAudioSoname, "libkirvane-absent.so.2");
            // The dynamic loader's words, which name the file.
            EXPECT_THAT(ExpectStartsToFailQuietly(),
                        ::testing::HasSubstr("libkirvane-absent.so.2"));
            EXPECT_FALSE(std::filesystem::exists(Capture()));
        });
}

// How a looped sound is brought to an end.
enum class TLoopEnd
{
    Stop,
    LoopOff
};

class LoopedPlayTest : public PlayerTest, public ::testing::WithParamInterface<TLoopEnd>
{
};

// The value j frames into a fade of F frames from iOld to iNew, from the weights' definition.
std::int16_t Faded(std::int16_t iOld, std::int16_t iNew, std::size_t j, std::size_t F)
{
    const double dOld = 2.0 * static_cast<double>(F - j) - 1.0;
    const double dNew = 2.0 * static_cast<double>(j) + 1.0;
    return static_cast<std::int16_t>(
        std::lround((iOld * dOld + iNew * dNew) / (2.0 * static_cast<double>(F))));
}

TEST_P(LoopedPlayTest, PlaysTheResultRoundWithoutAGapUntilItIsEnded)
{
    const TLoopEnd eEnd = GetParam();
    RunInChild(
        [&]
        {
            UseHome(true);
            constexpr std::size_t Frames = 3000;
            const auto values = Pattern(2 * Frames, 11);
            TDoneCounter done;
            ASSERT_TRUE(StartPlayback(values.data(), static_cast<int>(values.size()), 2, 44100,
                                      done.Callback(), true));
            // Round twice at least before it is ended.
            ASSERT_TRUE(WaitUntil([] { return PlaybackFramesFed() >= 2 * Frames + 100; }));
            EXPECT_EQ(done.Calls(), 0);
            if (eEnd == TLoopEnd::LoopOff)
            {
                // The round that plays finishes, then the end is reported as after a plain Play.
                SetPlaybackLooping(false);
                ASSERT_TRUE(done.WaitForCall());
                EXPECT_TRUE(IsPlaying());
            }
            StopPlayback();
            EXPECT_FALSE(IsPlaying());
            EXPECT_EQ(done.Calls(), 1);

            // Two rounds: the first up to its last L frames, which fade into the first L, the
            // second on from frame L to its own fade into the start.
            const std::size_t L = TPlaybackFeed::FadeFrames(44100);
            std::vector<std::int16_t> rounds;
            for (std::size_t f = 0; f < Frames - L; ++f)
                rounds.insert(rounds.end(), {values[2 * f], values[2 * f + 1]});
            for (int iRound = 0; iRound < 2; ++iRound)
            {
                for (std::size_t j = 0; j < L; ++j)
                    for (std::size_t c = 0; c < 2; ++c)
                        rounds.push_back(
                            Faded(values[2 * (Frames - L + j) + c], values[2 * j + c], j, L));
                for (std::size_t f = L; f < Frames - L && iRound == 0; ++f)
                    rounds.insert(rounds.end(), {values[2 * f], values[2 * f + 1]});
            }
            const TBytes capture = ReadBytes(Capture());
            EXPECT_GE(Occurrences(capture, rounds), 1);
            if (eEnd == TLoopEnd::LoopOff)
            {
                // The last round plays to the buffer's end unfaded, and silence follows.
                const auto captured = CapturedValues(capture);
                const auto tail = values.begin() + static_cast<std::ptrdiff_t>(2 * L);
                const auto last =
                    std::find_end(captured.begin(), captured.end(), tail, values.end());
                ASSERT_NE(last, captured.end());
                EXPECT_TRUE(std::all_of(last + (values.end() - tail), captured.end(),
                                        [](std::int16_t v) { return v == 0; }));
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Ends, LoopedPlayTest,
                         ::testing::Values(TLoopEnd::Stop, TLoopEnd::LoopOff));

TEST_F(PlayerTest, ASwapGoesOnFromTheSamePositionInTheNewResultThroughTheFade)
{
    RunInChild(
        [&]
        {
            UseHome(true);
            constexpr std::size_t Frames = 4000;
            const auto a = Pattern(2 * Frames, 12);
            const auto b = Pattern(2 * Frames, 13);
            TDoneCounter done;
            ASSERT_TRUE(StartPlayback(a.data(), static_cast<int>(a.size()), 2, 44100,
                                      done.Callback(), true));
            const std::uint64_t iSerial = SwapPlayback(b.data(), static_cast<int>(b.size()));
            ASSERT_NE(iSerial, 0u);
            // The fade is over once the old result is free; then the new one plays out.
            ASSERT_TRUE(WaitUntil([&] { return PlaybackOldestInUse() == iSerial; }));
            SetPlaybackLooping(false);
            ASSERT_TRUE(done.WaitForCall());
            StopPlayback();
            EXPECT_EQ(done.Calls(), 1);

            // Wherever the swap fell, the capture is the old result going round (each round's
            // last L frames fading into its first L, the next round on from frame L), the fade
            // from the old to the new, then the new result up to its wrap: from the same
            // position, or from its own start when the swap came too late in the round for the
            // fade to end before the wrap. The swap frame is found as the one frame where all
            // of that matches.
            const auto captured = CapturedValues(ReadBytes(Capture()));
            // Every value played is positive (the patterns' and their blends), the silence
            // before the sound is not.
            const auto first = std::find_if(captured.begin(), captured.end(),
                                            [](std::int16_t v) { return v != 0; });
            ASSERT_NE(first, captured.end());
            const std::ptrdiff_t iStart = first - captured.begin();
            ASSERT_EQ(iStart % 2, 0);
            const auto frames =
                static_cast<std::size_t>((captured.size() - static_cast<std::size_t>(iStart)) / 2);
            const auto At = [&](std::size_t f, std::size_t c)
            { return captured[static_cast<std::size_t>(iStart) + 2 * f + c]; };
            const std::size_t F = TPlaybackFeed::FadeFrames(44100);
            ASSERT_EQ(F, 441u);
            constexpr std::size_t Round = Frames - 441;
            // The position in the old result at stream frame f, and whether it is in a wrap.
            const auto Position = [&](std::size_t f, bool& bInWrap)
            {
                bInWrap = f >= Round && (f - Round) % Round < F;
                return f < Round ? f : (f - Round) % Round;
            };
            const auto Old = [&](std::size_t f, std::size_t c)
            {
                bool bInWrap = false;
                const std::size_t p = Position(f, bInWrap);
                return bInWrap ? Faded(a[2 * (Round + p) + c], a[2 * p + c], p, F) : a[2 * p + c];
            };
            std::size_t iMismatch = 0;
            while (iMismatch < frames && At(iMismatch, 0) == Old(iMismatch, 0) &&
                   At(iMismatch, 1) == Old(iMismatch, 1))
                ++iMismatch;
            const auto Matches = [&](std::size_t s)
            {
                bool bInWrap = false;
                const std::size_t p = Position(s, bInWrap);
                if (bInWrap)
                    return false;
                const std::size_t iFrom = p + 2 * F > Frames ? 0 : p;
                const std::size_t iEnd = s + (Round - iFrom);
                if (iEnd + 1 > frames)
                    return false;
                for (std::size_t f = s; f < iEnd; ++f)
                    for (std::size_t c = 0; c < 2; ++c)
                    {
                        const std::size_t j = f - s;
                        const std::int16_t iNew = b[2 * (iFrom + j) + c];
                        if (At(f, c) != (j < F ? Faded(a[2 * (p + j) + c], iNew, j, F) : iNew))
                            return false;
                    }
                return true;
            };
            int iFound = 0;
            for (std::size_t s = iMismatch >= F ? iMismatch - F : 0; s <= iMismatch; ++s)
                iFound += Matches(s) ? 1 : 0;
            EXPECT_EQ(iFound, 1) << "first frame unlike the old result: " << iMismatch;
        });
}

TEST_F(PlayerTest, NothingIsSwappedWhenNothingPlays)
{
    RunInChild(
        [&]
        {
            UseHome(true);
            const auto values = Pattern(2 * 100, 14);
            EXPECT_EQ(SwapPlayback(values.data(), 200), 0u);
            SetPlaybackLooping(true);
            // Looping is a property of one playback: a plain Play afterwards plays once.
            TDoneCounter done;
            ASSERT_TRUE(StartPlayback(values.data(), 200, 2, 44100, done.Callback()));
            ASSERT_TRUE(done.WaitForCall());
            StopPlayback();
            EXPECT_EQ(Occurrences(ReadBytes(Capture()), values), 1);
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
            std::string problem;
            EXPECT_FALSE(
                StartPlayback(values.data(), 600, 2, 44100, done.Callback(), false, &problem));
            EXPECT_NE(problem, "");
            // The device comes into being between two Plays; a start that succeeds has no reason
            // to give.
            UseHome(true);
            ASSERT_TRUE(
                StartPlayback(values.data(), 600, 2, 44100, done.Callback(), false, &problem));
            EXPECT_EQ(problem, "");
            ASSERT_TRUE(done.WaitForCall());
            StopPlayback();
            EXPECT_EQ(Occurrences(ReadBytes(Capture()), values), 1);
        });
}
