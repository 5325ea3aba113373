#include "synthesis/RenderManual.h"

#include "SynthesisFixtures.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

namespace
{
struct DelayCase
{
    double dFraction;
    double dDelayCm;
};

void PrintTo(const DelayCase& c, std::ostream* pOut)
{
    *pOut << "fraction " << c.dFraction;
}

class ManualDelayAtTest : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P(ManualDelayAtTest, InterpolatesLinearlyBetweenPoints)
{
    Block delays(ManualPointCount);
    delays[1] = 31;
    delays[30] = -10;
    delays[31] = 10;
    EXPECT_NEAR(ManualDelayAt(delays, GetParam().dFraction), GetParam().dDelayCm, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Fractions, ManualDelayAtTest,
                         ::testing::Values(DelayCase{0.0, 0.0},          // point 0
                                           DelayCase{1.0 / 62, 15.5},    // half way to point 1
                                           DelayCase{1.0 / 31, 31.0},    // point 1
                                           DelayCase{1.5 / 31, 15.5},    // down again
                                           DelayCase{30.0 / 31, -10.0},  // point 30
                                           DelayCase{30.75 / 31, 5.0},   // towards point 31
                                           DelayCase{0.99999, 9.9938})); // approaching the end

class RenderManualTest : public ::testing::Test
{
protected:
    TWaveSound source;
    Block delays{ManualPointCount};
    Block left;
    Block right;

    TSampleBuffer Render() { return RenderManual(source, delays, left, right); }
};

// A flat zero curve puts every instant on a whole sample: the left channel is the first
// channel, the right one the second (or the first again for a one-channel source).
TEST_F(RenderManualTest, AFlatZeroCurveReproducesTheChannels)
{
    const std::vector<std::int16_t> first = NoiseSamples(3000, 32767, 1);
    const std::vector<std::int16_t> second = NoiseSamples(3000, 32767, 2);
    for (bool bStereo : {false, true})
    {
        FillSound(source, first, bStereo ? &second : nullptr);
        const TSampleBuffer result = Render();
        ASSERT_TRUE(result);
        EXPECT_EQ(result.iCount, 6000);
        EXPECT_EQ(result.iRate, 44100);
        EXPECT_EQ(result.iChannels, 2);
        const std::vector<std::int16_t>& delayed = bStereo ? second : first;
        for (std::size_t i = 0; i < 3000; ++i)
        {
            ASSERT_EQ(result.pData[2 * i], first[i]) << "frame " << i;
            ASSERT_EQ(result.pData[2 * i + 1], delayed[i]) << "frame " << i;
            ASSERT_EQ(right[static_cast<int>(i)], delayed[i]) << "frame " << i;
        }
    }
}

TEST_F(RenderManualTest, APositiveDelayHoldsTheRightChannelBack)
{
    // 50 cm at 330 m/s is 66.82 samples at 44100 per second.
    delays.Fill(50.0);
    FillSound(source, Pulses(1000, {200}));
    const TSampleBuffer result = Render();
    ASSERT_TRUE(result);
    EXPECT_EQ(PeakIndex(result.pData.get(), 0, 1000, 2, 0), 200u);
    EXPECT_EQ(PeakIndex(result.pData.get(), 0, 1000, 2, 1), 267u);
    EXPECT_EQ(result.pData[2 * 200], 20000);

    // Instants before the source's start read silence.
    FillSound(source, std::vector<std::int16_t>(1000, 9000));
    const TSampleBuffer steady = Render();
    for (int i = 0; i <= 53; ++i)
        ASSERT_EQ(steady.pData[2 * i + 1], 0) << "frame " << i;
    EXPECT_NEAR(right[500], 9000, 1e-6);
}

// 330 cm of path at 330 m/s is 0.01 s, exactly 441 samples at 44,100 per second: the right
// channel is the source 441 samples later, whole sample for whole sample, and silent before.
// A conversion off by 1 % (445.4 samples) or a speed of 331 m/s (439.7) reads noise between
// other samples and misses by thousands. Both the fast pass and the reference are held to it.
TEST_F(RenderManualTest, ThreeHundredThirtyCentimetresAreFourHundredFortyOneSamples)
{
    using TRender =
        TSampleBuffer (*)(const TWaveSound&, const Block&, Block&, Block&, const TProgress&);
    const TRender renders[] = {
        [](const TWaveSound& s, const Block& d, Block& l, Block& r, const TProgress& p)
        { return RenderManual(s, d, l, r, p); },
        &RenderManualReference,
    };
    const std::vector<std::int16_t> samples = NoiseSamples(3000, 20000, 7);
    FillSound(source, samples);
    delays.Fill(330.0);
    for (const TRender render : renders)
    {
        SCOPED_TRACE(render == renders[0] ? "fast pass" : "reference");
        const TSampleBuffer result = render(source, delays, left, right, {});
        ASSERT_TRUE(result);
        for (int i = 0; i < 3000; ++i)
        {
            const double dExpected = i < 441 ? 0.0 : samples[static_cast<std::size_t>(i - 441)];
            ASSERT_NEAR(right[i], dExpected, 1e-6) << "frame " << i;
            ASSERT_NEAR(result.pData[2 * i + 1], dExpected, 1.0) << "frame " << i;
        }
    }
}

// One peak serves both channels and only ever scales down.
TEST_F(RenderManualTest, OnlyALouderResultIsScaledToFullScale)
{
    for (std::int16_t iExtreme : {std::int16_t{-32767}, std::int16_t{-32768}})
    {
        std::vector<std::int16_t> samples = NoiseSamples(500, 16000);
        samples[100] = iExtreme;
        FillSound(source, samples);
        const double dScale = iExtreme == -32768 ? 32767.0 / 32768.0 : 1.0;
        const TSampleBuffer result = Render();
        ASSERT_TRUE(result);
        for (int i = 0; i < 500; ++i)
        {
            const double dExpected = samples[static_cast<std::size_t>(i)] * dScale;
            ASSERT_NEAR(left[i], dExpected, 1e-9) << "frame " << i;
            ASSERT_NEAR(right[i], dExpected, 1e-9) << "frame " << i;
            ASSERT_LT(std::fabs(result.pData[2 * i] - dExpected), 1.0) << "frame " << i;
        }
        // Either way the loudest sample ends at -32767.
        EXPECT_NEAR(left[100], -32767.0, 1e-9);
    }
}

TEST_F(RenderManualTest, NoSourceGivesNothingAndLeavesTheBlocks)
{
    left.SetSize(2);
    EXPECT_FALSE(Render());
    EXPECT_EQ(left.GetSize(), 2);
}
} // namespace
