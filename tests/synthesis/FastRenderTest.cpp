// The fast renderers against the scalar reference passes, bit for bit: the Blocks' doubles, the
// 16-bit buffers, the manual delay curve, the up-and-down peak and the progress reports, for
// 1, 2, 3 and 7 threads and on every instruction set this processor runs.
#include "base/SimdTargets.h"
#include "synthesis/FastKernels.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/UpDown.h"

#include "SynthesisFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
enum TPassKind
{
    pkRouted,
    pkManual,
    pkUpDown
};

// Half the default base, as the pass computes it: a route at x = -HalfBase passes exactly
// through the left receiver.
constexpr double HalfBase = 18 * 0.01 / 2;

// A curve as a function of its point index.
using TCurve = double (*)(int k);

struct TPassCase
{
    const char* pszName = "";
    TPassKind eKind = pkRouted;
    std::int32_t iSamples = 4099; // -1: no source loaded
    bool bStereo = false;
    int iAmplitude = 20000; // of the noise source; 32767 also puts a -32768 into it
    TRouteSettings route;
    TRoutedSettings settings;
    TCurve curve = nullptr; // manual delays in cm or up-and-down levels; null: the initial curve
    std::int32_t iCurvePoints = 0; // 0: the window's count
    double dDiffCm = 1.5;
};

void PrintTo(const TPassCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

TRouteSettings Circle(double dCentreX, double dCentreY, double dStartX, double dStartY, double dRpm)
{
    TRouteSettings route;
    route.ePage = rpCircle;
    route.dCentreX = dCentreX;
    route.dCentreY = dCentreY;
    route.dStartX = dStartX;
    route.dStartY = dStartY;
    route.dRpm = dRpm;
    return route;
}

TRouteSettings Line(double dFromX, double dFromY, double dToX, double dToY)
{
    TRouteSettings route;
    route.dFromX = dFromX;
    route.dFromY = dFromY;
    route.dToX = dToX;
    route.dToY = dToY;
    return route;
}

TRouteSettings Path(std::vector<TPathPoint> points, bool bTimed = false, bool bSmooth = false)
{
    TRouteSettings route;
    route.ePage = rpPath;
    route.path.points = std::move(points);
    route.path.bTimed = bTimed;
    route.path.bSmooth = bSmooth;
    return route;
}

// The time of frame j at 44.1 kHz, as the passes compute it: a path's corner there falls
// exactly on a frame.
double FrameTime(std::int32_t j)
{
    return j / 44100.0;
}

TRoutedSettings Fading(bool bDirection, double dAngleDeg = 30, double dMinDistCm = 30)
{
    TRoutedSettings settings;
    settings.bFading = true;
    settings.bDirection = bDirection;
    settings.dAngleDeg = dAngleDeg;
    settings.dMinDistCm = dMinDistCm;
    return settings;
}

TRoutedSettings Direction(double dAngleDeg)
{
    TRoutedSettings settings;
    settings.bDirection = true;
    settings.dAngleDeg = dAngleDeg;
    return settings;
}

TPassCase Routed(const char* pszName, std::int32_t iSamples, const TRouteSettings& route,
                 const TRoutedSettings& settings = {}, int iAmplitude = 20000)
{
    TPassCase c;
    c.pszName = pszName;
    c.eKind = pkRouted;
    c.iSamples = iSamples;
    c.route = route;
    c.settings = settings;
    c.iAmplitude = iAmplitude;
    return c;
}

TPassCase Manual(const char* pszName, std::int32_t iSamples, bool bStereo, TCurve curve,
                 std::int32_t iCurvePoints = 0, int iAmplitude = 20000)
{
    TPassCase c;
    c.pszName = pszName;
    c.eKind = pkManual;
    c.iSamples = iSamples;
    c.bStereo = bStereo;
    c.curve = curve;
    c.iCurvePoints = iCurvePoints;
    c.iAmplitude = iAmplitude;
    return c;
}

TPassCase UpDown(const char* pszName, std::int32_t iSamples, bool bStereo, double dDiffCm,
                 TCurve curve = nullptr, int iAmplitude = 20000)
{
    TPassCase c;
    c.pszName = pszName;
    c.eKind = pkUpDown;
    c.iSamples = iSamples;
    c.bStereo = bStereo;
    c.dDiffCm = dDiffCm;
    c.curve = curve;
    c.iAmplitude = iAmplitude;
    return c;
}

void MakeSource(const TPassCase& c, TWaveSound& source)
{
    if (c.iSamples < 0)
        return;
    const auto iSize = static_cast<std::size_t>(c.iSamples);
    std::vector<std::int16_t> first = NoiseSamples(iSize, c.iAmplitude, 1);
    std::vector<std::int16_t> second = NoiseSamples(iSize, c.iAmplitude, 2);
    if (c.iAmplitude == 32767 && iSize > 10)
        first[iSize / 3] = second[iSize / 2] = -32768;
    FillSound(source, first, c.bStereo ? &second : nullptr);
}

Block MakeCurve(const TPassCase& c)
{
    const std::int32_t iPoints = c.iCurvePoints > 0
                                     ? c.iCurvePoints
                                     : (c.eKind == pkUpDown ? UpDownPointCount : ManualPointCount);
    Block curve(iPoints);
    if (c.eKind == pkUpDown)
        curve.Fill(UpDownInitialLevel);
    if (c.curve)
        for (int k = 0; k < iPoints; ++k)
            curve[k] = c.curve(k);
    return curve;
}

using Call = std::pair<std::int32_t, std::int32_t>;

// Everything a pass leaves behind.
struct TPassResult
{
    TSampleBuffer buffer;
    Block left{3}; // sizes a pass must replace, or leave alone when it renders nothing
    Block right{3};
    Block rendered; // up-and-down: the left Block before packing
    Block renderedRight;
    Block delays{ManualPointCount};
    double dPeak = -1;
    std::vector<Call> calls;
    bool bOtherThread = false; // a progress report came from another thread
};

// Runs the pass of case c, through the reference when iThreads is 0.
void RunPass(const TPassCase& c, const TWaveSound& source, int iThreads, TPassResult& r)
{
    const bool bReference = iThreads == 0;
    const std::thread::id caller = std::this_thread::get_id();
    const TProgress progress = [&](std::int32_t iIndex, std::int32_t iTotal)
    {
        r.calls.emplace_back(iIndex, iTotal);
        r.bOtherThread = r.bOtherThread || std::this_thread::get_id() != caller;
    };
    // Points the pass does not reach keep what they held.
    for (int k = 0; k < ManualPointCount; ++k)
        r.delays[k] = -1000 - k;
    const Block curve = MakeCurve(c);
    switch (c.eKind)
    {
    case pkRouted:
        r.buffer = bReference ? RenderRoutedReference(source, c.route, c.settings, r.left, r.right,
                                                      r.delays, progress)
                              : RenderRouted(source, c.route, c.settings, r.left, r.right, r.delays,
                                             progress, iThreads);
        break;
    case pkManual:
        r.buffer = bReference ? RenderManualReference(source, curve, r.left, r.right, progress)
                              : RenderManual(source, curve, r.left, r.right, progress, iThreads);
        break;
    case pkUpDown:
        r.dPeak = bReference
                      ? RenderUpDownReference(source, curve, c.dDiffCm, r.left, r.right, progress)
                      : RenderUpDown(source, curve, c.dDiffCm, r.left, r.right, progress, iThreads);
        r.rendered = Block(r.left);
        r.renderedRight = Block(r.right);
        r.buffer = bReference ? PackUpDownReference(source, r.left, r.right, r.dPeak)
                              : PackUpDown(source, r.left, r.right, r.dPeak, iThreads);
        break;
    }
}

void ExpectSameDoubles(const Block& expected, const Block& actual, const char* pszWhat)
{
    ASSERT_EQ(actual.GetSize(), expected.GetSize()) << pszWhat;
    for (int i = 0; i < expected.GetSize(); ++i)
        if (std::memcmp(&expected.Data()[i], &actual.Data()[i], sizeof(double)) != 0)
        {
            ADD_FAILURE() << pszWhat << "[" << i << "] is " << actual.Data()[i]
                          << ", the reference gives " << expected.Data()[i];
            return;
        }
}

void ExpectSameResult(const TPassResult& expected, const TPassResult& actual)
{
    ASSERT_EQ(static_cast<bool>(actual.buffer), static_cast<bool>(expected.buffer));
    EXPECT_EQ(actual.buffer.iCount, expected.buffer.iCount);
    EXPECT_EQ(actual.buffer.iRate, expected.buffer.iRate);
    EXPECT_EQ(actual.buffer.iChannels, expected.buffer.iChannels);
    if (expected.buffer && expected.buffer.iCount == actual.buffer.iCount)
    {
        EXPECT_EQ(std::memcmp(actual.buffer.pData.get(), expected.buffer.pData.get(),
                              static_cast<std::size_t>(expected.buffer.iCount) * 2),
                  0)
            << "16-bit values differ";
    }
    ExpectSameDoubles(expected.left, actual.left, "left");
    ExpectSameDoubles(expected.right, actual.right, "right");
    ExpectSameDoubles(expected.rendered, actual.rendered, "rendered left");
    ExpectSameDoubles(expected.renderedRight, actual.renderedRight, "rendered right");
    ExpectSameDoubles(expected.delays, actual.delays, "delay curve");
    EXPECT_EQ(std::memcmp(&actual.dPeak, &expected.dPeak, sizeof(double)), 0)
        << "peak " << actual.dPeak << ", the reference's " << expected.dPeak;
    EXPECT_EQ(actual.calls, expected.calls);
    EXPECT_FALSE(actual.bOtherThread);
}

// Lifts a restriction to one instruction set when the test ends, however it ends.
struct TAllTargets
{
    ~TAllTargets() { RestrictSimdTargets(0); }
};

// The reference's result of case c, and check(source, expected, iThreads) run on every instruction
// set for each of the thread counts, with a trace that names them.
template <typename TCheck>
void CheckOnEveryTarget(const TPassCase& c, const std::string& name,
                        std::initializer_list<int> threads, const TCheck& check)
{
    TWaveSound source;
    MakeSource(c, source);
    TPassResult expected;
    RunPass(c, source, 0, expected);
    const TAllTargets restore;
    for (std::int64_t iTarget : SimdTargets())
    {
        RestrictSimdTargets(iTarget);
        for (int iThreads : threads)
        {
            SCOPED_TRACE(name + ", " + SimdTargetName(iTarget) + ", " + std::to_string(iThreads) +
                         " threads");
            check(source, expected, iThreads);
        }
    }
}

class FastRenderTest : public ::testing::TestWithParam<std::tuple<TPassCase, int>>
{
};

TEST_P(FastRenderTest, GivesTheReferenceResultBitForBit)
{
    const TPassCase& c = std::get<0>(GetParam());
    CheckOnEveryTarget(c, c.pszName, {std::get<1>(GetParam())},
                       [&](const TWaveSound& source, const TPassResult& expected, int iThreads)
                       {
                           TPassResult actual;
                           RunPass(c, source, iThreads, actual);
                           ExpectSameResult(expected, actual);
                       });
}

double ConstantPlus50(int)
{
    return 50;
}
double ConstantMinus80(int)
{
    return -80;
}
// A slow swing of +-30 cm, the benchmark's curve.
double Swing(int k)
{
    return 30 * std::sin(k * 0.4);
}
// Tens of metres up and down from point to point: the delay changes faster than time passes, so
// the right channel is read backwards in places and its lanes scatter.
double Zigzag(int k)
{
    return k % 2 == 0 ? 3000.0 : -2500.0;
}
double Ramp(int k)
{
    return 100.0 * k;
}
double LevelSteps(int k)
{
    return k % 3 == 0 ? 1.0 : 0.1 * k / 16.0;
}

std::vector<TPassCase> PassCases()
{
    return {
        // Routed: lines and circles, fading, direction, both ends of the source.
        Routed("RoutedDefaultLine", 4099, TRouteSettings{}),
        Routed("RoutedLineFadingDirection", 4099, Line(-2, 1, 2, 1), Fading(true)),
        Routed("RoutedLineBehind", 3001, Line(-1, -0.5, 1, -0.5), Direction(90)),
        Routed("RoutedLineThroughTheLeftReceiver", 3000, Line(-HalfBase, 2, -HalfBase, -2),
               Fading(true)),
        Routed("RoutedCircle", 4099, Circle(0.5, 1, 2, 1, 60), Fading(false)),
        Routed("RoutedFastCircleDirection", 4099, Circle(0, 0.5, 1.5, 0.5, 900), Direction(0)),
        Routed("RoutedAtRestAhead", 2999, Circle(0, 0, 0, 1, 0)),
        Routed("RoutedAtTheRightReceiver", 999, Circle(0.09, 0, 0.09, 0, 0), Fading(true, 45, 0)),
        Routed("RoutedFarAwayHeardNothing", 3001, Line(-100, 100, 100, 100)),
        Routed("RoutedLoudOvershoots", 4099, Line(-1, 0.5, 1, 0.5), {}, 32767),
        Routed("RoutedLoudFading", 4099, Circle(0, 0, 0.2, 0.1, 100), Fading(false, 30, 5), 32767),
        Routed("RoutedShortLeavesCurvePoints", 700, Line(-2, 1, 2, 1)),
        Routed("RoutedThirtySamples", 30, Line(-0.2, 0.1, 0.2, 0.1)),
        Routed("RoutedOneSample", 1, Circle(0, 0, 0, 0.01, 0)),
        // Paths: corners anywhere in a group of lanes and on a frame, rests, repeated points,
        // curves.
        Routed("RoutedPathTwoPoints", 4099, Path({{-2, 1}, {2, 1}})),
        Routed("RoutedPathCorners", 4099,
               Path({{-2, 1}, {0, 3}, {0.5, -0.2}, {0.5, -0.2}, {2, 1}, {-0.05, 0.02}}),
               Fading(true)),
        Routed("RoutedPathTimedRests", 4099,
               Path({{1, 1, 0.01}, {-1, 0.5, 0.03}, {-1, 0.5, 0.035}, {0.3, -2, 0.08}}, true),
               Direction(20)),
        Routed("RoutedPathCornersOnFrames", 4099,
               Path({{-1.37, 1.11, 0},
                     {0.29, 2.03, FrameTime(1000)},
                     {1.13, 0.97, FrameTime(2003)},
                     {0.07, 0.53, FrameTime(3000)}},
                    true)),
        Routed("RoutedPathSmooth", 4099,
               Path({{-2, 1}, {0, 3}, {2, 1}, {1, -1}, {1.02, -1.01}, {-3, 0}}, false, true),
               Fading(true)),
        Routed("RoutedPathSmoothTimed", 4099,
               Path({{0, 1, 0.02}, {1, 2, 0.04}, {2, 1, 0.05}, {2, 1, 0.06}, {0, -1, 0.09}}, true,
                    true),
               Direction(45)),
        Routed("RoutedPathLoud", 4099, Path({{-1, 0.5}, {0, 0.4}, {1, 0.5}}), {}, 32767),
        Routed("RoutedPathOneSample", 1, Path({{0, 1}, {1, 1}})),
        Routed("RoutedEmpty", 0, TRouteSettings{}),
        Routed("RoutedNoSource", -1, TRouteSettings{}),
        // Manual: flat, positive and negative delays, fast-changing curves, two channels.
        Manual("ManualFlat", 4099, false, nullptr),
        Manual("ManualFlatStereo", 4099, true, nullptr),
        Manual("ManualPlus50", 4099, false, ConstantPlus50),
        Manual("ManualMinus80Stereo", 4099, true, ConstantMinus80),
        Manual("ManualSwing", 4099, false, Swing),
        Manual("ManualZigzag", 4099, true, Zigzag),
        Manual("ManualTwoPointRamp", 3001, false, Ramp, 2),
        Manual("ManualLoud", 4099, false, Swing, 0, 32767),
        Manual("ManualOneSample", 1, false, ConstantPlus50),
        Manual("ManualEmpty", 0, false, nullptr),
        Manual("ManualNoSource", -1, false, nullptr),
        // Up and down: one and two channels, no, a positive and a negative lag.
        UpDown("UpDownNoLag", 4099, false, 0),
        UpDown("UpDownNoLagStereo", 4099, true, 0, LevelSteps),
        UpDown("UpDown1point5cm", 4099, false, 1.5),
        UpDown("UpDown20cmStereo", 4099, true, 20, LevelSteps),
        UpDown("UpDownNegativeLag", 3001, false, -7, LevelSteps),
        UpDown("UpDownLoud", 4099, true, 3, nullptr, 32767),
        UpDown("UpDownThreeSamples", 3, true, 1.5),
        UpDown("UpDownTwoSamples", 2, false, 0),
        UpDown("UpDownOneSample", 1, false, 0),
        UpDown("UpDownEmpty", 0, true, 1.5),
    };
}

std::string PassName(const ::testing::TestParamInfo<FastRenderTest::ParamType>& param)
{
    return std::string(std::get<0>(param.param).pszName) + "_" +
           std::to_string(std::get<1>(param.param)) + "threads";
}

INSTANTIATE_TEST_SUITE_P(Passes, FastRenderTest,
                         ::testing::Combine(::testing::ValuesIn(PassCases()),
                                            ::testing::Values(1, 2, 3, 7)),
                         PassName);

// Without the Blocks the routed pass gives the same buffer and delay curve, also where its scale
// is not 1 (overshoot, fading) and the frames are rendered twice. What it tells of as it goes,
// copied by place as a file would be written, ends as that buffer, every frame of it.
TEST(FastRoutedSamplesTest, GivesTheReferenceBufferWithoutTheBlocks)
{
    for (const TPassCase& c : PassCases())
    {
        if (c.eKind != pkRouted)
            continue;
        CheckOnEveryTarget(
            c, c.pszName, {1, 3},
            [&](const TWaveSound& source, const TPassResult& expected, int iThreads)
            {
                Block delays(ManualPointCount);
                for (int k = 0; k < ManualPointCount; ++k)
                    delays[k] = -1000 - k;
                std::vector<std::int16_t> told(2 * static_cast<std::size_t>(source.m_iCount),
                                               0x5A5A);
                const auto Copy =
                    [&](const std::int16_t* pFrames, std::int32_t iFrom, std::int32_t iTo)
                {
                    std::copy(pFrames + 2 * std::size_t(iFrom), pFrames + 2 * std::size_t(iTo),
                              told.begin() + 2 * std::ptrdiff_t(iFrom));
                };
                const TSampleBuffer buffer =
                    RenderRoutedSamples(source, c.route, c.settings, delays, {}, iThreads, Copy);
                ASSERT_EQ(static_cast<bool>(buffer), static_cast<bool>(expected.buffer));
                ExpectSameDoubles(expected.delays, delays, "delay curve");
                if (!buffer)
                    return;
                ASSERT_EQ(buffer.iCount, expected.buffer.iCount);
                EXPECT_EQ(buffer.iRate, expected.buffer.iRate);
                EXPECT_EQ(std::memcmp(buffer.pData.get(), expected.buffer.pData.get(),
                                      static_cast<std::size_t>(buffer.iCount) * 2),
                          0);
                ASSERT_EQ(told.size(), static_cast<std::size_t>(buffer.iCount));
                EXPECT_TRUE(std::equal(told.begin(), told.end(), buffer.pData.get()))
                    << "the frames told of";
            });
    }
}

// Passes of 2 to 30 frames: shorter than a group of lanes, or ending part-way into one, on
// every thread count; a path's corners within them; the up-and-down packing among them, in one
// and two channels.
TEST(FastShortPassTest, EveryLengthFromTwoToThirtyGivesTheReference)
{
    for (std::int32_t iSamples = 2; iSamples <= 30; ++iSamples)
        for (const TPassCase& c :
             {Routed("Routed", iSamples, Line(-0.2, 0.1, 0.2, 0.1), Fading(true)),
              Routed("RoutedPath", iSamples,
                     Path({{-0.2, 0.1}, {0, 0.3}, {0.1, 0.3}, {0.2, 0.1}, {0.3, -0.1}}),
                     Fading(true)),
              Routed("RoutedSmoothPath", iSamples,
                     Path({{-0.2, 0.1}, {0, 0.3}, {0.2, 0.1}}, false, true)),
              Manual("Manual", iSamples, true, ConstantPlus50),
              UpDown("UpDown", iSamples, false, 0), UpDown("UpDownStereo", iSamples, true, 1.5)})
            CheckOnEveryTarget(
                c, std::string(c.pszName) + ", " + std::to_string(iSamples) + " samples", {1, 2, 7},
                [&](const TWaveSound& source, const TPassResult& expected, int iThreads)
                {
                    TPassResult actual;
                    RunPass(c, source, iThreads, actual);
                    ExpectSameResult(expected, actual);
                });
}

class FastProgressTest : public ::testing::TestWithParam<std::tuple<TPassKind, int>>
{
};

// A pass long enough for several progress points reports them in the reference's order, on the
// calling thread only, however many threads share the frames.
TEST_P(FastProgressTest, ReportsTheReferencePointsOnTheCallingThread)
{
    TPassCase c;
    c.eKind = std::get<0>(GetParam());
    c.iSamples = 140001;
    TWaveSound source;
    MakeSource(c, source);
    TPassResult expected;
    RunPass(c, source, 0, expected);
    ASSERT_GE(expected.calls.size(), 4u);
    TPassResult actual;
    RunPass(c, source, std::get<1>(GetParam()), actual);
    EXPECT_EQ(actual.calls, expected.calls);
    EXPECT_FALSE(actual.bOtherThread);
}

INSTANTIATE_TEST_SUITE_P(Passes, FastProgressTest,
                         ::testing::Combine(::testing::Values(pkRouted, pkManual, pkUpDown),
                                            ::testing::Values(1, 2, 3, 7)));
} // namespace
