#include "sound/PlaybackFeed.h"

#include <gtest/gtest.h>

#include <cmath>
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
    return static_cast<std::int16_t>(std::lround((iOld * dOldWeight + iNew * dNewWeight) /
                                                 (2.0 * static_cast<double>(iFade))));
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

TEST(PlaybackFeedTest, LoopsWithoutAGapAndTurningTheLoopOffPlaysToTheEnd)
{
    const auto a = Values(700, 2);
    TPlaybackFeed feed;
    feed.Begin(a.data(), 700, 1, 22050, true);
    bool bGoesOn = false;
    const auto looped = Play(feed, 1750, 1, 333, &bGoesOn);
    EXPECT_TRUE(bGoesOn);
    for (std::size_t i = 0; i < looped.size(); ++i)
        ASSERT_EQ(looped[i], a[i % 700]) << "frame " << i;

    // Half way through the third round: the rest of it plays, then silence.
    feed.SetLooping(false);
    const auto tail = Play(feed, 500, 1, 100, &bGoesOn);
    EXPECT_FALSE(bGoesOn);
    for (std::size_t i = 0; i < 350; ++i)
        ASSERT_EQ(tail[i], a[350 + i]) << "frame " << i;
    EXPECT_TRUE(std::all_of(tail.begin() + 350, tail.end(), [](std::int16_t v) { return v == 0; }));
}

struct TSwapCase
{
    const char* pszName;
    int iChannels;
    unsigned long iFrames;  // of both results
    unsigned long iSwapAt;  // stream frame at which the new result is handed over
    unsigned long iChunk;   // frames per callback
    int iRate;
};

class PlaybackFeedSwapTest : public ::testing::TestWithParam<TSwapCase>
{
};

// Old result up to the swap, the fade, then the new result from the same frame position.
TEST_P(PlaybackFeedSwapTest, GoesOnFromTheSamePositionThroughTheFade)
{
    const TSwapCase& c = GetParam();
    const auto n = static_cast<std::size_t>(c.iChannels) * c.iFrames;
    const auto a = Values(n, 3);
    const auto b = Values(n, 4);
    const unsigned long F = TPlaybackFeed::FadeFrames(c.iRate);
    TPlaybackFeed feed;
    feed.Begin(a.data(), c.iFrames, c.iChannels, c.iRate, true);

    auto out = Play(feed, c.iSwapAt, c.iChannels, c.iChunk);
    const std::uint64_t iSerial = feed.Hand(b.data(), c.iFrames);
    EXPECT_EQ(iSerial, 1u);
    EXPECT_EQ(feed.OldestInUse(), 0u);
    const unsigned long iAfter = F + 2 * c.iFrames;
    const auto rest = Play(feed, iAfter, c.iChannels, c.iChunk);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(feed.OldestInUse(), iSerial);

    const auto ch = static_cast<unsigned long>(c.iChannels);
    for (unsigned long f = 0; f < c.iSwapAt + iAfter; ++f)
        for (unsigned long k = 0; k < ch; ++k)
        {
            const std::size_t at = (f % c.iFrames) * ch + k;
            std::int16_t iExpected = 0;
            if (f < c.iSwapAt)
                iExpected = a[at];
            else if (f < c.iSwapAt + F)
                iExpected = Faded(a[at], b[at], f - c.iSwapAt, F);
            else
                iExpected = b[at];
            ASSERT_EQ(out[f * ch + k], iExpected) << "frame " << f << " channel " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackFeedSwapTest,
    ::testing::Values(TSwapCase{"StereoMidBuffer", 2, 5000, 1234, 256, 44100},
                      TSwapCase{"MonoOddChunks", 1, 3000, 999, 97, 48000},
                      // The fade runs across the loop's end: both results start over together.
                      TSwapCase{"FadeAcrossTheLoop", 2, 2000, 1800, 128, 44100},
                      TSwapCase{"SwapInTheSecondRound", 2, 1500, 2100, 512, 22050},
                      TSwapCase{"SwapAtFrameZero", 2, 1000, 0, 64, 8000}),
    [](const ::testing::TestParamInfo<TSwapCase>& param) { return param.param.pszName; });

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
