#include "sound/PlaybackFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// The callback's half of the player, driven frame by frame: what the device would be given.

namespace
{

std::vector<std::int16_t> Values(std::size_t n, int iSeed)
{
    std::vector<std::int16_t> values(n);
    std::uint32_t x = 88172645u + static_cast<std::uint32_t>(iSeed) * 7919u;
    for (auto& v : values)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::int16_t>(static_cast<std::int32_t>(x % 65536u) - 32768);
    }
    return values;
}

// Fills iFrames frames in pieces of iChunk, as a device asking for its periods would.
std::vector<std::int16_t> Play(TPlaybackFeed& feed, unsigned long iFrames, int iChannels,
                               unsigned long iChunk, bool* pGoesOn = nullptr)
{
    std::vector<std::int16_t> out(iFrames * static_cast<unsigned long>(iChannels));
    bool bGoesOn = true;
    for (unsigned long i = 0; i < iFrames; i += iChunk)
        bGoesOn = feed.Fill(out.data() + i * static_cast<unsigned long>(iChannels),
                            std::min(iChunk, iFrames - i));
    if (pGoesOn != nullptr)
        *pGoesOn = bGoesOn;
    return out;
}

// The value j frames into a fade of iFade frames, from the weights' definition: the weighted sum
// over the common denominator 2F is exact in a double, so only its rounding is left.
std::int16_t Faded(std::int16_t iOld, std::int16_t iNew, unsigned long j, unsigned long iFade)
{
    const double dOldWeight = 2.0 * static_cast<double>(iFade - j) - 1.0;
    const double dNewWeight = 2.0 * static_cast<double>(j) + 1.0;
    return static_cast<std::int16_t>(
        std::lround((iOld * dOldWeight + iNew * dNewWeight) / (2.0 * static_cast<double>(iFade))));
}

TEST(PlaybackFeedTest, FadeIsAHundredthOfASecond)
{
    EXPECT_EQ(TPlaybackFeed::FadeFrames(44100), 441u);
    EXPECT_EQ(TPlaybackFeed::FadeFrames(48000), 480u);
    EXPECT_EQ(TPlaybackFeed::FadeFrames(8000), 80u);
    EXPECT_EQ(TPlaybackFeed::FadeFrames(50), 1u);
}

TEST(PlaybackFeedTest, PlaysOnceThenSilenceAndReportsTheEnd)
{
    const auto a = Values(2 * 1000, 1);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 1000, 2, 44100, false);
    bool bGoesOn = true;
    const auto out = Play(feed, 1300, 2, 256, &bGoesOn);
    EXPECT_FALSE(bGoesOn);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 2000, out.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(feed.FramesFilled(), 1300u);
}

// What a buffer of n frames looping from frame 0 plays at stream frame f, with wraps of L frames:
// the first round plain up to its last L frames, then rounds of n - L frames, each beginning
// with the buffer's last L frames faded into its first L.
std::int16_t Looped(const std::vector<std::int16_t>& a, unsigned long n, unsigned long L,
                    unsigned long f)
{
    if (f < n - L)
        return a[f];
    const unsigned long g = (f - (n - L)) % (n - L);
    return g < L ? Faded(a[n - L + g], a[g], g, L) : a[g];
}

TEST(PlaybackFeedTest, LoopsJoiningTheEndToTheStartThroughAFade)
{
    const auto a = Values(700, 2);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 700, 1, 22050, true);
    const unsigned long L = TPlaybackFeed::FadeFrames(22050);
    bool bGoesOn = false;
    const auto looped = Play(feed, 1750, 1, 333, &bGoesOn);
    EXPECT_TRUE(bGoesOn);
    for (unsigned long f = 0; f < looped.size(); ++f)
        ASSERT_EQ(looped[f], Looped(a, 700, L, f)) << "frame " << f;

    // Frame 1750 is position 310 of the third round, past its wrap: the rest of it plays
    // as it is, its last frames unfaded, then silence.
    feed.SetLooping(false);
    const auto tail = Play(feed, 500, 1, 100, &bGoesOn);
    EXPECT_FALSE(bGoesOn);
    for (std::size_t i = 0; i < 390; ++i)
        ASSERT_EQ(tail[i], a[310 + i]) << "frame " << i;
    EXPECT_TRUE(std::all_of(tail.begin() + 390, tail.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(PlaybackFeedTest, NoStepAtTheWrapIsLargerThanTheSoundsOwn)
{
    // A tone that ends near its crest: going round plainly would jump from there to 0.
    std::vector<std::int16_t> a(2 * 712);
    for (std::size_t i = 0; i < 712; ++i)
    {
        const double dPhase = 2 * 3.141592653589793 * static_cast<double>(i) / 50;
        a[2 * i] = static_cast<std::int16_t>(std::lround(10000 * std::sin(dPhase)));
        a[2 * i + 1] = static_cast<std::int16_t>(std::lround(-8000 * std::sin(dPhase)));
    }
    const auto Largest = [](const std::vector<std::int16_t>& v)
    {
        int iLargest = 0;
        for (std::size_t i = 2; i < v.size(); ++i)
            iLargest = std::max(iLargest, std::abs(v[i] - v[i - 2]));
        return iLargest;
    };
    const int iOwn = Largest(a);
    EXPECT_GT(std::abs(a[2 * 711] - a[0]), 7 * iOwn);

    TPlaybackFeed feed;
    feed.Begin(a.data(), 712, 2, 8000, true);
    const auto out = Play(feed, 4 * 712, 2, 64);
    // The weights' slope adds at most twice the amplitude over the 80 frames of the fade.
    EXPECT_LE(Largest(out), iOwn + 2 * 10000 / 80 + 1);
}

TEST(PlaybackFeedTest, AWrapUnderWayWhenTheLoopIsTurnedOffCompletes)
{
    const auto a = Values(400, 11);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 400, 1, 8000, true);
    // Half way through the first wrap (frames 320 to 399 of the stream).
    auto out = Play(feed, 360, 1, 60);
    feed.SetLooping(false);
    bool bGoesOn = true;
    const auto rest = Play(feed, 400, 1, 100, &bGoesOn);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_FALSE(bGoesOn);
    for (unsigned long f = 0; f < 400; ++f)
        ASSERT_EQ(out[f], Looped(a, 400, 80, f)) << "frame " << f;
    // The round it led into plays to the buffer's end: 80 .. 399, then silence.
    for (unsigned long f = 400; f < 720; ++f)
        ASSERT_EQ(out[f], a[f - 320]) << "frame " << f;
    EXPECT_TRUE(std::all_of(out.begin() + 720, out.end(), [](std::int16_t v) { return v == 0; }));
}

struct TSwapCase
{
    const char* pszName;
    int iChannels;
    unsigned long iFrames; // of both results
    unsigned long iSwapAt; // stream frame at which the new result is handed over
    unsigned long iChunk;  // frames per callback
    int iRate;
};

class PlaybackFeedSwapTest : public ::testing::TestWithParam<TSwapCase>
{
};

// Played once: the old result up to the swap, the fade, then the new result from the same frame
// position to its end, then silence. A fade that would run past the end ends with the buffer.
TEST_P(PlaybackFeedSwapTest, GoesOnFromTheSamePositionThroughTheFade)
{
    const TSwapCase& c = GetParam();
    const auto n = static_cast<std::size_t>(c.iChannels) * c.iFrames;
    const auto a = Values(n, 3);
    const auto b = Values(n, 4);
    const unsigned long F = std::min(TPlaybackFeed::FadeFrames(c.iRate), c.iFrames - c.iSwapAt);
    TPlaybackFeed feed;
    feed.Begin(a.data(), c.iFrames, c.iChannels, c.iRate, false);

    auto out = Play(feed, c.iSwapAt, c.iChannels, c.iChunk);
    const std::uint64_t iSerial = feed.Hand(b.data(), c.iFrames);
    EXPECT_EQ(iSerial, 1u);
    EXPECT_EQ(feed.OldestInUse(), 0u);
    const unsigned long iAfter = c.iFrames - c.iSwapAt + 100;
    bool bGoesOn = true;
    const auto rest = Play(feed, iAfter, c.iChannels, c.iChunk, &bGoesOn);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(feed.OldestInUse(), iSerial);
    EXPECT_FALSE(bGoesOn);

    const auto ch = static_cast<unsigned long>(c.iChannels);
    for (unsigned long f = 0; f < c.iSwapAt + iAfter; ++f)
        for (unsigned long k = 0; k < ch; ++k)
        {
            const std::size_t at = f * ch + k;
            std::int16_t iExpected = 0;
            if (f < c.iSwapAt)
                iExpected = a[at];
            else if (f < c.iSwapAt + F)
                iExpected = Faded(a[at], b[at], f - c.iSwapAt, F);
            else if (f < c.iFrames)
                iExpected = b[at];
            ASSERT_EQ(out[at], iExpected) << "frame " << f << " channel " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackFeedSwapTest,
                         ::testing::Values(TSwapCase{"StereoMidBuffer", 2, 5000, 1234, 256, 44100},
                                           TSwapCase{"MonoOddChunks", 1, 3000, 999, 97, 48000},
                                           TSwapCase{"FadeCutShortByTheEnd", 2, 2000, 1800, 128,
                                                     44100},
                                           TSwapCase{"SwapAtFrameZero", 2, 1000, 0, 64, 8000}),
                         [](const ::testing::TestParamInfo<TSwapCase>& param)
                         { return param.param.pszName; });

struct TLoopSwapCase
{
    const char* pszName;
    unsigned long iOldFrames;
    unsigned long iNewFrames;
    int iRate;
    unsigned long iHandAt;  // stream frame at which the new result is handed over
    unsigned long iFadeAt;  // stream frame at which its fade begins
    unsigned long iOldFrom; // where the fade reads the old result from
    unsigned long iNewFrom; // and the new one
};

class PlaybackFeedLoopSwapTest : public ::testing::TestWithParam<TLoopSwapCase>
{
};

// Looping: the old result round and round up to the fade, the fade into the new result, and the
// new one on to its own wrap. Mono, in callbacks of 128 frames.
TEST_P(PlaybackFeedLoopSwapTest, TheNewResultTakesOverWithoutAJump)
{
    const TLoopSwapCase& c = GetParam();
    const auto a = Values(c.iOldFrames, 12);
    const auto b = Values(c.iNewFrames, 13);
    const unsigned long F = TPlaybackFeed::FadeFrames(c.iRate);
    const unsigned long iOldWrap = std::min(F, c.iOldFrames / 2);
    const unsigned long iNewWrap = std::min(F, c.iNewFrames / 2);
    TPlaybackFeed feed;
    feed.Begin(a.data(), c.iOldFrames, 1, c.iRate, true);
    auto out = Play(feed, c.iHandAt, 1, 128);
    const std::uint64_t iSerial = feed.Hand(b.data(), c.iNewFrames);

    // The new result's plain frames after the fade, up to its wrap; then the wrap.
    const unsigned long iPlain = c.iNewFrames - iNewWrap - (c.iNewFrom + F);
    const unsigned long iTotal = c.iFadeAt + F + iPlain + iNewWrap;
    const auto rest = Play(feed, iTotal - c.iHandAt, 1, 128);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(feed.OldestInUse(), iSerial);

    for (unsigned long f = 0; f < iTotal; ++f)
    {
        std::int16_t iExpected = 0;
        if (f < c.iFadeAt)
            iExpected = Looped(a, c.iOldFrames, iOldWrap, f);
        else if (const unsigned long j = f - c.iFadeAt; j < F)
            iExpected = Faded(a[c.iOldFrom + j], b[c.iNewFrom + j], j, F);
        else if (j < F + iPlain)
            iExpected = b[c.iNewFrom + j];
        else
        {
            const unsigned long w = j - F - iPlain;
            iExpected = Faded(b[c.iNewFrames - iNewWrap + w], b[w], w, iNewWrap);
        }
        ASSERT_EQ(out[f], iExpected) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackFeedLoopSwapTest,
    ::testing::Values(
        // In the second round, whose frame 820 plays at stream frame 2100.
        TLoopSwapCase{"SecondRound", 1500, 1500, 22050, 2100, 2100, 820, 820},
        // Too late for a fade before the wrap: the fade is the wrap, into the new start.
        TLoopSwapCase{"LateInTheRound", 2000, 2000, 44100, 1300, 1300, 1300, 0},
        // Handed during the wrap (stream frames 1559 to 1999): taken after it.
        TLoopSwapCase{"DuringTheWrap", 2000, 2000, 44100, 1600, 2000, 441, 441},
        // A shorter result, whose end lies before the position: it starts from its start.
        TLoopSwapCase{"ShorterResult", 2000, 1200, 44100, 1000, 1000, 1000, 0}),
    [](const ::testing::TestParamInfo<TLoopSwapCase>& param) { return param.param.pszName; });

TEST(PlaybackFeedTest, ExtremeValuesFadeWithoutOverflow)
{
    const std::vector<std::int16_t> a(400, 32767);
    const std::vector<std::int16_t> b(400, -32768);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 400, 1, 8000, true);
    Play(feed, 100, 1, 100);
    feed.Hand(b.data(), 400);
    const auto out = Play(feed, 80, 1, 80);
    for (unsigned long j = 0; j < 80; ++j)
        ASSERT_EQ(out[j], Faded(32767, -32768, j, 80)) << j;
    EXPECT_GT(out.front(), out.back());
}

TEST(PlaybackFeedTest, AResultHandedBeforeTheLastWasTakenIsNeverPlayed)
{
    const auto a = Values(1000, 5);
    const auto b = Values(1000, 6);
    const auto c = Values(1000, 7);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 1000, 1, 8000, true);
    Play(feed, 100, 1, 100);
    feed.Hand(b.data(), 1000);
    const std::uint64_t iLast = feed.Hand(c.data(), 1000);
    const auto out = Play(feed, 300, 1, 50);
    for (unsigned long j = 0; j < 80; ++j)
        ASSERT_EQ(out[j], Faded(a[100 + j], c[100 + j], j, 80)) << j;
    for (unsigned long f = 80; f < 300; ++f)
        ASSERT_EQ(out[f], c[100 + f]) << f;
    EXPECT_EQ(feed.OldestInUse(), iLast);
}

TEST(PlaybackFeedTest, AHandOverDuringAFadeWaitsForItsEnd)
{
    const auto a = Values(1000, 8);
    const auto b = Values(1000, 9);
    const auto c = Values(1000, 10);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 1000, 1, 8000, true);
    const std::uint64_t iB = feed.Hand(b.data(), 1000);
    auto out = Play(feed, 40, 1, 40); // half the fade from a to b
    const std::uint64_t iC = feed.Hand(c.data(), 1000);
    EXPECT_EQ(feed.OldestInUse(), 0u);
    const auto rest = Play(feed, 200, 1, 40);
    out.insert(out.end(), rest.begin(), rest.end());
    for (unsigned long f = 0; f < 240; ++f)
    {
        const std::int16_t iExpected = f < 80    ? Faded(a[f], b[f], f, 80)
                                       : f < 160 ? Faded(b[f], c[f], f - 80, 80)
                                                 : c[f];
        ASSERT_EQ(out[f], iExpected) << f;
    }
    EXPECT_GT(iC, iB);
    EXPECT_EQ(feed.OldestInUse(), iC);
}

} // namespace
