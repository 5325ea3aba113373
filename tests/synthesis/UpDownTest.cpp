/*
 * Renders small made-up sounds through the up-and-down effect and compares the results with values
 * worked out by hand. The level curve is tested alone first; then RenderUpDown fills left and
 * right with unscaled doubles and returns their peak, and PackUpDown turns these into 16-bit
 * values. The order matters: packing needs the peak of that same render and rescales the blocks,
 * so checks on unscaled output come before it.
 */
#include "synthesis/UpDown.h"

#include "SynthesisFixtures.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

namespace
{
struct LevelCase
{
    double dFraction;
    double dLevel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LevelCase for failures to name the case readably.
void PrintTo(const LevelCase& c, std::ostream* pOut)
{
    *pOut << "fraction " << c.dFraction;
}

class UpDownLevelAtTest : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(UpDownLevelAtTest, InterpolatesAndHoldsTheEnds)
{
    // Point k lies at fraction k/16, so 3/32 is position 1.5, halfway between level 1 and the
    // initial level 0.5, giving 0.75. Position 15.52 (0.97) is past the last point and keeps its
    // 0.8.
    Block curve(UpDownPointCount);
    curve.Fill(UpDownInitialLevel);
    curve[0] = 0;
    curve[1] = 1;
    curve[15] = 0.8;
    EXPECT_NEAR(UpDownLevelAt(curve, GetParam().dFraction), GetParam().dLevel, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Fractions, UpDownLevelAtTest,
                         ::testing::Values(LevelCase{0.0, 0.0},        // point 0
                                           LevelCase{1.0 / 32, 0.5},   // between 0 and 1
                                           LevelCase{1.0 / 16, 1.0},   // point 1
                                           LevelCase{3.0 / 32, 0.75},  // between 1 and 2
                                           LevelCase{14.5 / 16, 0.65}, // between 14 and 15
                                           LevelCase{0.97, 0.8},       // last point holds
                                           LevelCase{1.5, 0.8},        // beyond the end
                                           LevelCase{-0.25, 0.0}));    // before the start

struct CountCase
{
    std::int32_t iSamples;
    double dDiffCm;
    // Expected length of left, in samples of one channel.
    std::int32_t iOutput;
};

void PrintTo(const CountCase& c, std::ostream* pOut)
{
    *pOut << c.iSamples << " samples, diff " << c.dDiffCm << " cm";
}

class UpDownCountTest : public ::testing::TestWithParam<CountCase>
{
};

// The output is one sample shorter than the source, two with a positive lag, never negative.
TEST_P(UpDownCountTest, OutputLengthFollowsTheLagsSign)
{
    const CountCase c = GetParam();
    TWaveSound source;
    // The value must not be 0: a silent source also packs to nothing, which would hide what the
    // length alone decides.
    FillSound(source, std::vector<std::int16_t>(static_cast<std::size_t>(c.iSamples), 1000));
    Block curve(UpDownPointCount);
    curve.Fill(UpDownInitialLevel);
    Block left, right;
    const double dPeak = RenderUpDown(source, curve, c.dDiffCm, left, right);
    EXPECT_EQ(left.GetSize(), c.iOutput);
    // A source with one channel leaves the right block empty.
    EXPECT_EQ(right.GetSize(), 0);
    const TSampleBuffer packed = PackUpDown(source, left, right, dPeak);
    EXPECT_EQ(static_cast<bool>(packed), c.iOutput > 0);
    if (packed)
    {
        EXPECT_EQ(packed.iCount, c.iOutput);
    }
}

// A source of 1 sample with a positive lag would give 1 - 2 = -1, which is held at 0.
INSTANTIATE_TEST_SUITE_P(Lengths, UpDownCountTest,
                         ::testing::Values(CountCase{10, 0, 9}, CountCase{10, 1.5, 8},
                                           CountCase{10, -1.5, 9}, CountCase{2, 1.5, 0},
                                           CountCase{1, 1.5, 0}, CountCase{1, 0, 0},
                                           CountCase{0, 0, 0}, CountCase{0, 1.5, 0}));

class RenderUpDownTest : public ::testing::Test
{
protected:
    TWaveSound source;
    Block curve{UpDownPointCount};
    Block left;
    Block right;

    RenderUpDownTest() { curve.Fill(UpDownInitialLevel); }
};

// With no lag the late copy is the direct sound itself; packing brings the peak to 32767.
TEST_F(RenderUpDownTest, WithoutLagTheSourceIsScaledToFullScale)
{
    std::vector<std::int16_t> samples = NoiseSamples(2000, 12000);
    // The noise stays within 12000, so this sample is the only peak and fixes the packing factor
    // at 32767 / 16384.
    samples[300] = 16384;
    FillSound(source, samples);
    const double dPeak = RenderUpDown(source, curve, 0, left, right);
    EXPECT_NEAR(dPeak, 16384, 1e-9);
    ASSERT_EQ(left.GetSize(), 1999);
    for (int i = 0; i < 1999; ++i)
        ASSERT_NEAR(left[i], samples[static_cast<std::size_t>(i)], 1e-9) << "sample " << i;

    const TSampleBuffer packed = PackUpDown(source, left, right, dPeak);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed.iCount, 1999);
    EXPECT_EQ(packed.iChannels, 1);
    EXPECT_EQ(packed.iRate, 44100);
    // PackUpDown has scaled the block in place: this element was 16384 before the call.
    EXPECT_NEAR(left[300], 32767, 1e-9);
    EXPECT_EQ(packed.pData[300], 32767);
    // The tolerance admits either neighbouring integer: 12000 scales to about 23999.27, so 23999
    // and 24000 both pass.
    for (int i = 0; i < 1999; ++i)
        ASSERT_LT(
            std::fabs(packed.pData[i] - samples[static_cast<std::size_t>(i)] * 32767.0 / 16384),
            1.0)
            << "sample " << i;
}

// At 33000 samples per second 1 cm of path is exactly one sample, so level 1 gives the mean of
// each sample and the one before it.
TEST_F(RenderUpDownTest, LevelOneMixesEqualPartsOfTheLateCopy)
{
    const std::vector<std::int16_t> samples = NoiseSamples(500, 20000);
    FillSound(source, samples, nullptr, 33000);
    curve.Fill(1.0);
    const double dPeak = RenderUpDown(source, curve, 1.0, left, right);
    ASSERT_EQ(left.GetSize(), 498);
    double dLargest = 0;
    for (int i = 0; i < 498; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        // Before the source begins the late copy is silent, so the first output is half the first
        // sample.
        const double dEarlier = i == 0 ? 0.0 : samples[u - 1];
        ASSERT_NEAR(left[i], (samples[u] + dEarlier) / 2, 1e-6) << "sample " << i;
        dLargest = std::fmax(dLargest, std::fabs(left[i]));
    }
    EXPECT_EQ(dPeak, dLargest);
}

// Both channels use the same instants and weights: a second channel that is the first negated
// comes out as the first's result negated, interleaved after it.
TEST_F(RenderUpDownTest, StereoSourcesRenderBothChannelsAlike)
{
    // An amplitude of 20000 keeps -32768 out of the noise; its negation would not fit in 16 bits.
    const std::vector<std::int16_t> first = NoiseSamples(3000, 20000);
    std::vector<std::int16_t> second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        second[i] = static_cast<std::int16_t>(-first[i]);
    FillSound(source, first, &second);
    // A rising curve makes the weights change along the sound, so channels read at different
    // instants would not match.
    for (int k = 0; k < UpDownPointCount; ++k)
        curve[k] = (k + 1) / 16.0;

    const double dPeak = RenderUpDown(source, curve, 1.5, left, right);
    ASSERT_EQ(left.GetSize(), 2998);
    ASSERT_EQ(right.GetSize(), 2998);
    for (int i = 0; i < 2998; ++i)
        ASSERT_EQ(right[i], -left[i]) << "sample " << i;

    const TSampleBuffer packed = PackUpDown(source, left, right, dPeak);
    ASSERT_TRUE(packed);
    // iCount counts the values of both channels, not frames.
    EXPECT_EQ(packed.iCount, 2 * 2998);
    EXPECT_EQ(packed.iChannels, 2);
    // Exact negation requires conversion to 16 bits to be symmetric about zero; rounding down
    // would turn 3.5 and -3.5 into 3 and -4.
    for (int i = 0; i < 2998; ++i)
        ASSERT_EQ(packed.pData[2 * i + 1], -packed.pData[2 * i]) << "sample " << i;
}

TEST_F(RenderUpDownTest, SilenceAndNoSourcePackToNothing)
{
    FillSound(source, std::vector<std::int16_t>(100, 0));
    double dPeak = RenderUpDown(source, curve, 1.5, left, right);
    EXPECT_EQ(dPeak, 0);
    EXPECT_EQ(left.GetSize(), 98);
    // The render has 98 samples, but a peak of 0 allows no scale factor, so the packed buffer is
    // empty.
    EXPECT_FALSE(PackUpDown(source, left, right, dPeak));

    TWaveSound nothing;
    // The blocks still hold the 98 samples of the previous render, so size 0 shows that rendering
    // an empty source clears them.
    dPeak = RenderUpDown(nothing, curve, 1.5, left, right);
    EXPECT_EQ(dPeak, 0);
    EXPECT_EQ(left.GetSize(), 0);
    EXPECT_FALSE(PackUpDown(nothing, left, right, dPeak));
}
} // namespace
