#include "synthesis/RenderRouted.h"

#include "SynthesisFixtures.h"
#include "synthesis/RenderManual.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

namespace
{
constexpr double HalfBase = 18 * 0.01 / 2; // the default base's half, as the pass computes it

// A source standing still at (dX, dY).
TRouteSettings AtRest(double dX, double dY)
{
    TRouteSettings route;
    route.ePage = rpCircle;
    route.dCentreX = 0;
    route.dCentreY = 0;
    route.dStartX = dX;
    route.dStartY = dY;
    route.dRpm = 0;
    return route;
}

TRouteSettings Line(double dFromX, double dFromY, double dToX, double dToY)
{
    TRouteSettings route;
    route.ePage = rpLine;
    route.dFromX = dFromX;
    route.dFromY = dFromY;
    route.dToX = dToX;
    route.dToY = dToY;
    return route;
}

class RenderRoutedTest : public ::testing::Test
{
protected:
    TWaveSound source;
    Block left;
    Block right;
    Block delays{ManualPointCount};

    TSampleBuffer Render(const TRouteSettings& route, const TRoutedSettings& settings = {})
    {
        return RenderRouted(source, route, settings, left, right, delays);
    }
};

TEST_F(RenderRoutedTest, ASourceAtRestAheadArrivesLateAndAlikeInBothChannels)
{
    FillSound(source, Pulses(1000, {0}));
    const TSampleBuffer result = Render(AtRest(0, 1));
    ASSERT_TRUE(result);
    EXPECT_EQ(result.iCount, 2000);
    EXPECT_EQ(result.iRate, 44100);
    EXPECT_EQ(result.iChannels, 2);
    ASSERT_EQ(left.GetSize(), 1000);
    ASSERT_EQ(right.GetSize(), 1000);

    for (int j = 0; j < 1000; ++j)
    {
        ASSERT_EQ(result.pData[2 * j], result.pData[2 * j + 1]) << "frame " << j;
        ASSERT_EQ(left[j], right[j]) << "frame " << j;
    }
    // sqrt(1 + 0.09^2) m at 330 m/s is 134.18 samples: the pulse at the source's first sample
    // is heard at frame 134, and no frame before the interpolator's reach hears anything.
    EXPECT_EQ(PeakIndex(result.pData.get(), 0, 1000, 2), 134u);
    for (int j = 0; j <= 120; ++j)
        ASSERT_EQ(result.pData[2 * j], 0) << "frame " << j;
}

// One peak rule for both channels: a result within 32767 keeps its level, a louder one (here a
// -32768 sample) is scaled so that its largest magnitude becomes 32767.
TEST_F(RenderRoutedTest, AWholeSampleDelayReproducesTheSourceAndScalesOnlyDown)
{
    // A source 3.3 m from both receivers is heard exactly 441 samples late.
    const double dY = std::sqrt(3.3 * 3.3 - HalfBase * HalfBase);
    for (std::int16_t iExtreme : {std::int16_t{-32767}, std::int16_t{-32768}})
    {
        std::vector<std::int16_t> samples = NoiseSamples(1500, 32000);
        samples[700] = 32767;
        samples[701] = iExtreme;
        FillSound(source, samples);
        const double dScale = iExtreme == -32768 ? 32767.0 / 32768.0 : 1.0;

        const TSampleBuffer result = Render(AtRest(0, dY));
        ASSERT_TRUE(result);
        for (int j = 0; j < 1500; ++j)
        {
            const double dExpected = j < 441 ? 0.0 : samples[static_cast<std::size_t>(j - 441)];
            ASSERT_NEAR(left[j], dExpected * dScale, 1e-9) << "frame " << j;
            ASSERT_NEAR(right[j], dExpected * dScale, 1e-9) << "frame " << j;
            if (dScale == 1.0)
            {
                ASSERT_EQ(result.pData[2 * j], dExpected) << "frame " << j;
            }
            else
            {
                ASSERT_LT(std::fabs(result.pData[2 * j] - dExpected * dScale), 1.0);
            }
        }
    }
}

// The line passes in front at constant speed: a pulse is heard first by the nearer receiver,
// later by the other one by the path difference at that moment.
TEST_F(RenderRoutedTest, TheNearerReceiverLeadsByThePathDifference)
{
    const int iCount = 44100;
    // Emitted so that they are heard at about a quarter, a half and three quarters of the pass.
    FillSound(source, Pulses(iCount, {10850, 21916, 32900}));
    const TSampleBuffer result = Render(Line(-2, 1, 2, 1));
    ASSERT_TRUE(result);

    struct Window
    {
        std::size_t iFrom;
        std::size_t iTo;
    };
    for (const Window& w : {Window{10000, 12000}, Window{21000, 23000}, Window{32000, 34000}})
    {
        const std::size_t iLeft = PeakIndex(result.pData.get(), w.iFrom, w.iTo, 2, 0);
        const std::size_t iRight = PeakIndex(result.pData.get(), w.iFrom, w.iTo, 2, 1);
        const double dX = -2 + 4.0 * static_cast<double>(iLeft) / iCount;
        const double dLead =
            (std::hypot(dX - HalfBase, 1) - std::hypot(dX + HalfBase, 1)) / 330 * 44100;
        EXPECT_NEAR(static_cast<double>(iRight) - static_cast<double>(iLeft), dLead, 1.5)
            << "window from " << w.iFrom;
    }
    // In the middle the two receivers are equally far away.
    EXPECT_EQ(PeakIndex(result.pData.get(), 21000, 23000, 2, 0),
              PeakIndex(result.pData.get(), 21000, 23000, 2, 1));
}

TEST_F(RenderRoutedTest, TheManualCurveReceivesTheRoutesPathDifference)
{
    const int iCount = 44100;
    FillSound(source, NoiseSamples(iCount, 1000));
    ASSERT_TRUE(Render(Line(-2, 1, 2, 1)));

    EXPECT_NEAR(delays[0], 16.1, 0.01);
    // Point k is written at frame k * step, step = 44100 div 32 + 1.
    const int iStep = iCount / 32 + 1;
    for (int k = 0; k < 32; ++k)
    {
        const double dX = -2 + 4.0 * (k * iStep) / iCount;
        const double dExpected =
            (std::hypot(dX - HalfBase, 1) - std::hypot(dX + HalfBase, 1)) * 100;
        EXPECT_NEAR(delays[k], dExpected, 1e-9) << "point " << k;
        if (k > 0)
        {
            EXPECT_LT(delays[k], delays[k - 1]) << "point " << k;
        }
    }
    EXPECT_GT(delays[15], 0);
    EXPECT_LT(delays[16], 0);
}

// Below 992 samples the step leaves the last points unreached; they keep what they held.
TEST_F(RenderRoutedTest, PointsNoFrameReachesKeepTheirValues)
{
    delays.Fill(777.0);
    FillSound(source, NoiseSamples(100, 1000));
    ASSERT_TRUE(Render(Line(-2, 1, 2, 1)));
    // step = 100 div 32 + 1 = 4: frames 0, 4, ..., 96 write points 0 to 24.
    for (int k = 0; k < 32; ++k)
    {
        if (k <= 24)
        {
            EXPECT_LT(std::fabs(delays[k]), 20.0) << "point " << k;
        }
        else
        {
            EXPECT_EQ(delays[k], 777.0) << "point " << k;
        }
    }
}

struct FadingCase
{
    double dLineY; // the line runs from (-3, y) to (3, y)
    double dMinDistCm;
    double dNearestUsed; // the smallest limited distance of the pass
};

void PrintTo(const FadingCase& c, std::ostream* pOut)
{
    *pOut << "line at y " << c.dLineY << " m, minimum " << c.dMinDistCm << " cm";
}

class RoutedFadingTest : public RenderRoutedTest, public ::testing::WithParamInterface<FadingCase>
{
};

// Fading divides by the limited distance and multiplies the pass by the nearest one: the closest
// approach plays at the source's level, 3 m at nearest / 3 of it.
TEST_P(RoutedFadingTest, GainIsNearestOverDistance)
{
    const FadingCase c = GetParam();
    const int iCount = 44100;
    FillSound(source, std::vector<std::int16_t>(iCount, 9000));
    TRoutedSettings settings;
    settings.bFading = true;
    settings.dMinDistCm = c.dMinDistCm;
    const TSampleBuffer result = Render(Line(-3, c.dLineY, 3, c.dLineY), settings);
    ASSERT_TRUE(result);

    auto FrameAt = [&](double dX) { return static_cast<int>((dX + 3) / 6 * iCount); };
    // Closest to the left receiver.
    EXPECT_NEAR(left[FrameAt(-HalfBase)], 9000, 9000 * 0.002);
    // 3 m beyond the left receiver.
    const int iFar = FrameAt(std::sqrt(9 - c.dLineY * c.dLineY) - HalfBase);
    EXPECT_NEAR(left[iFar], 9000 * c.dNearestUsed / 3, 9000 * 0.002);
    // Nothing is louder than the closest approach.
    for (int j = 0; j < iCount; ++j)
        ASSERT_LE(std::fabs(left[j]), 9000 * 1.001) << "frame " << j;
}

INSTANTIATE_TEST_SUITE_P(Routes, RoutedFadingTest,
                         ::testing::Values(FadingCase{1.0, 30, 1.0}, FadingCase{0.1, 30, 0.3}));

struct DirectionCase
{
    double dAngleDeg;
    double dX; // the source at rest
    double dY;
    bool bDirection;
    double dLeftGain;
    double dRightGain;
};

void PrintTo(const DirectionCase& c, std::ostream* pOut)
{
    *pOut << "angle " << c.dAngleDeg << ", source at (" << c.dX << ", " << c.dY << ")"
          << (c.bDirection ? "" : ", direction off");
}

class RoutedDirectionTest : public RenderRoutedTest,
                            public ::testing::WithParamInterface<DirectionCase>
{
};

TEST_P(RoutedDirectionTest, EachReceiverIsACardioidAboutItsAxis)
{
    const DirectionCase c = GetParam();
    FillSound(source, std::vector<std::int16_t>(2000, 9000));
    TRoutedSettings settings;
    settings.bDirection = c.bDirection;
    settings.dAngleDeg = c.dAngleDeg;
    ASSERT_TRUE(Render(AtRest(c.dX, c.dY), settings));
    // Well after the sound has arrived and well before the source's end is heard.
    EXPECT_NEAR(left[1500], 9000 * c.dLeftGain, 9000 * 0.0002);
    EXPECT_NEAR(right[1500], 9000 * c.dRightGain, 9000 * 0.0002);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, RoutedDirectionTest,
    ::testing::Values(DirectionCase{90, 0, 1, true, 0.9980, 0.9980},  // straight ahead
                      DirectionCase{90, 0, -1, true, 0.0020, 0.0020}, // straight behind
                      DirectionCase{90, 0, -1, false, 1.0, 1.0},      // direction off
                      DirectionCase{30, 3, 0, true, 0.0670, 0.9330},  // far out to the right
                      DirectionCase{30, -1, 1, true, 0.9763, 0.3499}, // ahead to the left
                      DirectionCase{0, 0, 2, true, 0.4775, 0.4775})); // axes along the base

// A source on a receiver has no direction; that receiver hears it as on its axis, undelayed.
TEST_F(RenderRoutedTest, ASourceOnTheRightReceiverIsHeardOnAxis)
{
    const std::vector<std::int16_t> samples = NoiseSamples(500, 20000);
    FillSound(source, samples);
    TRoutedSettings settings;
    settings.bDirection = true;
    const TSampleBuffer result = Render(AtRest(HalfBase, 0), settings);
    ASSERT_TRUE(result);
    for (int j = 0; j < 500; ++j)
        ASSERT_EQ(result.pData[2 * j + 1], samples[static_cast<std::size_t>(j)]) << "frame " << j;
}

TEST_F(RenderRoutedTest, NoSourceOrNoRouteGivesNothingAndLeavesTheBlocks)
{
    left.SetSize(2);
    right.SetSize(2);
    EXPECT_FALSE(Render(Line(-2, 1, 2, 1)));
    EXPECT_EQ(left.GetSize(), 2);

    FillSound(source, NoiseSamples(100, 1000));
    TRouteSettings route;
    route.ePage = rpNone;
    EXPECT_FALSE(Render(route));
    EXPECT_EQ(left.GetSize(), 2);
    EXPECT_EQ(right.GetSize(), 2);
}
} // namespace
