// The passes in pieces against the whole-length passes they stand in for: the same 16-bit
// result, the same scale, and the same values as the whole pass leaves in its Blocks, bit for
// bit, over lengths that end inside a piece and values asked for in pieces of odd sizes.
#include "synthesis/InPieces.h"

#include "SynthesisFixtures.h"
#include "synthesis/Mixer.h"
#include "synthesis/RenderManual.h"
#include "synthesis/UpDown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Frames the tests render: more than two pieces, the last one cut short.
constexpr std::int32_t kFrames = 2 * 4096 + 1237;

// The pieces' values, asked for in runs of 1000, 1 and 3001 frames in turn, against the Blocks'
// elements times dFactor, compared as bits.
void ExpectSameValues(const TValuePieces& fnValues, const Block& left, const Block& right,
                      int iChannels, double dFactor = 1.0)
{
    ASSERT_TRUE(static_cast<bool>(fnValues));
    const std::int32_t iFrames = left.GetSize();
    std::vector<double> values(static_cast<std::size_t>(iFrames) * iChannels);
    const std::int32_t aRuns[] = {1000, 1, 3001};
    for (std::int32_t i = 0, k = 0; i < iFrames; ++k)
    {
        const std::int32_t n = std::min(aRuns[k % 3], iFrames - i);
        fnValues(i, n, values.data() + static_cast<std::size_t>(i) * iChannels);
        i += n;
    }
    std::int32_t iDiffering = 0;
    for (std::int32_t i = 0; i < iFrames; ++i)
        for (int c = 0; c < iChannels; ++c)
        {
            const double dExpected = (c == 0 ? left : right)[i] * dFactor;
            const double dGot = values[static_cast<std::size_t>(i) * iChannels + c];
            iDiffering += std::memcmp(&dExpected, &dGot, sizeof dGot) != 0 ? 1 : 0;
        }
    EXPECT_EQ(iDiffering, 0);
}

void FillStereoNoise(TWaveSound& sound, int iAmplitude)
{
    const std::vector<std::int16_t> second = NoiseSamples(kFrames, iAmplitude, 777);
    FillSound(sound, NoiseSamples(kFrames, iAmplitude), &second);
}

// The routed pass at a scale of 1, faded (the nearest distance scales it) and overshooting
// the 16-bit range (the peak scales it down), on one thread and on three.
struct RoutedCase
{
    const char* pszName;
    int iAmplitude;
    bool bFading;
    int iThreads;
};

class RoutedInPiecesTest : public ::testing::TestWithParam<RoutedCase>
{
};

TEST_P(RoutedInPiecesTest, GivesTheWholePassesBufferAndValues)
{
    const RoutedCase& c = GetParam();
    TWaveSound source;
    FillStereoNoise(source, c.iAmplitude);
    TRouteSettings route;
    TRoutedSettings settings;
    settings.bFading = c.bFading;

    Block left;
    Block right;
    Block delays(ManualPointCount);
    const TSampleBuffer whole =
        RenderRouted(source, route, settings, left, right, delays, {}, c.iThreads);
    Block pieceDelays(ManualPointCount);
    double dScale = 0;
    const TSampleBuffer pieces =
        RenderRoutedInPieces(source, route, settings, pieceDelays, dScale, {}, c.iThreads);
    ExpectSameBuffer(whole, pieces);
    for (int k = 0; k < ManualPointCount; ++k)
        EXPECT_EQ(delays[k], pieceDelays[k]) << k;
    EXPECT_EQ(dScale != 1.0, c.bFading || c.iAmplitude > 32000);
    ExpectSameValues(RoutedValuePieces(source, route, settings, dScale, c.iThreads), left, right,
                     2);
}

INSTANTIATE_TEST_SUITE_P(Passes, RoutedInPiecesTest,
                         ::testing::Values(RoutedCase{"AtOne", 8000, false, 1},
                                           RoutedCase{"Faded", 8000, true, 3},
                                           RoutedCase{"Overshooting", 32767, false, 3}),
                         [](const ::testing::TestParamInfo<RoutedCase>& p)
                         { return std::string(p.param.pszName); });

// The manual pass at a scale of 1 and overshooting (a full-scale noise read between samples).
TEST(ManualInPiecesTest, GivesTheWholePassesBufferAndValues)
{
    Block delays(ManualPointCount);
    for (int k = 0; k < ManualPointCount; ++k)
        delays[k] = 0.37 * k;
    for (const int iAmplitude : {8000, 32767})
    {
        SCOPED_TRACE(iAmplitude);
        TWaveSound source;
        FillStereoNoise(source, iAmplitude);
        Block left;
        Block right;
        const TSampleBuffer whole = RenderManual(source, delays, left, right, {}, 3);
        double dScale = 0;
        const TSampleBuffer pieces = RenderManualInPieces(source, delays, dScale, {}, 3);
        ExpectSameBuffer(whole, pieces);
        EXPECT_EQ(dScale != 1.0, iAmplitude > 32000);
        ExpectSameValues(ManualValuePieces(source, delays, dScale, 3), left, right, 2);
    }
}

// The up-and-down pass of one and of two channels: the peak, the packed buffer and the values
// the packing leaves in the Blocks.
TEST(UpDownInPiecesTest, GivesTheWholePassesPeakBufferAndValues)
{
    Block curve(UpDownPointCount);
    for (int k = 0; k < UpDownPointCount; ++k)
        curve[k] = k % 2 == 0 ? 0.2 : 0.9;
    for (const bool bTwo : {false, true})
    {
        SCOPED_TRACE(bTwo);
        TWaveSound source;
        FillStereoNoise(source, 12000);
        if (!bTwo)
            source.m_pSecond.reset();
        Block left;
        Block right;
        const double dPeak = RenderUpDown(source, curve, 2.5, left, right, {}, 3);
        const TSampleBuffer whole = PackUpDown(source, left, right, dPeak, 3);
        const double dPiecesPeak = UpDownPeakInPieces(source, curve, 2.5, {}, 3);
        EXPECT_EQ(dPeak, dPiecesPeak);
        ExpectSameBuffer(whole, PackUpDownInPieces(source, curve, 2.5, dPiecesPeak, 3));
        ExpectSameValues(UpDownValuePieces(source, curve, 2.5, dPiecesPeak, 3), left, right,
                         bTwo ? 2 : 1);
    }
}

// The mixer's sum of slots of different lengths, held as interleaved frames or as separate
// channels, with gains and an inverted right channel, against the mixer holding the same
// samples as Blocks.
TEST(MixInPiecesTest, GivesTheMixersSumBufferAndValues)
{
    const std::vector<std::int16_t> stereo = NoiseSamples(2 * kFrames, 20000, 1);
    const std::vector<std::int16_t> mono = NoiseSamples(kFrames - 3000, 30000, 2);
    const std::vector<std::int16_t> loud = NoiseSamples(kFrames - 5, 32767, 3);
    std::vector<TSampleSlot> slots(3);
    slots[0] = {{stereo.data(), 2}, {stereo.data() + 1, 2}, kFrames, GainFromPosition(3), false};
    slots[1] = {{mono.data(), 1}, {mono.data(), 1}, kFrames - 3000, GainFromPosition(0), true};
    slots[2] = {{loud.data(), 1}, {loud.data(), 1}, kFrames - 5, GainFromPosition(17), false};

    TMixer mixer;
    mixer.AddToSlot(0, 48000, BlockFromFrames(stereo.data(), kFrames, 2, 0),
                    BlockFromFrames(stereo.data(), kFrames, 2, 1));
    mixer.AddToSlot(1, 48000, BlockFromSamples(mono.data(), kFrames - 3000),
                    BlockFromSamples(mono.data(), kFrames - 3000));
    mixer.AddToSlot(2, 48000, BlockFromSamples(loud.data(), kFrames - 5),
                    BlockFromSamples(loud.data(), kFrames - 5));
    const int aPositions[] = {3, 0, 17};
    for (int i = 0; i < 3; ++i)
        mixer.SetGain(i, aPositions[i]);
    mixer.SetInvert(1, true);
    mixer.Threads = 3;
    const TSampleBuffer whole = mixer.TakeSum();
    const TMixable& sum = mixer.Slots[TMixer::SumIndex];

    EXPECT_EQ(MixFrames(slots), kFrames);
    const double dPeak = MixPeakInPieces(slots, {}, 3);
    EXPECT_EQ(dPeak, StereoScale(sum.m_Left, sum.m_Right));
    ExpectSameBuffer(whole, PackMixInPieces(slots, 48000, dPeak, 3));
    ExpectSameValues(MixValuePieces(slots, 32767.0 / dPeak, 3), sum.m_Left, sum.m_Right, 2,
                     32767.0 / dPeak);
}

// Empty slots are left out, and a sum of nothing is no buffer.
TEST(MixInPiecesTest, EmptySlotsAddNothing)
{
    const std::vector<std::int16_t> samples = {100, -200, 300};
    std::vector<TSampleSlot> slots(2);
    slots[1] = {{samples.data(), 1}, {samples.data(), 1}, 3, 1.0, false};
    EXPECT_EQ(MixFrames(slots), 3);
    EXPECT_EQ(MixPeakInPieces(slots), 300.0);
    const TSampleBuffer buffer = PackMixInPieces(slots, 8000, 300.0);
    ASSERT_TRUE(buffer);
    const std::vector<std::int16_t> expected = {10922, 10922, -21844, -21844, 32767, 32767};
    EXPECT_EQ(std::vector<std::int16_t>(buffer.pData.get(), buffer.pData.get() + 6), expected);

    slots.resize(1);
    EXPECT_EQ(MixFrames(slots), 0);
    EXPECT_FALSE(PackMixInPieces(slots, 8000, 0.0));
}
} // namespace
