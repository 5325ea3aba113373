// What every renderer shares: its progress reports, and sources of no or one sample.
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/UpDown.h"

#include "SynthesisFixtures.h"

#include <gtest/gtest.h>

#include <ostream>

#include <utility>
#include <vector>

namespace
{
// Drives three renderers through one helper, so that the same checks run on each of them.
// RunRenderer turns a kind into the matching render call and hands on the caller's progress
// callback. The parameterised tests build a source of a given length, record the index and total
// of each report, and compare these or the returned buffer with the expectations held in a case.
// The last test looks at the sample values that a one-sample source leaves behind. Each run makes
// its own blocks, so nothing carries over between cases.
enum TRendererKind
{
    rkRouted,
    rkManual,
    rkUpDown
};

const char* KindName(TRendererKind eKind)
{
    switch (eKind)
    {
    case rkRouted:
        return "routed";
    case rkManual:
        return "manual";
    case rkUpDown:
        return "updown";
    }
    return "";
}

// Runs one renderer the way its window does, with default settings; the up-and-down pass is
// rendered without lag and packed.
TSampleBuffer RunRenderer(TRendererKind eKind, const TWaveSound& source,
                          const TProgress& progress = {})
{
    Block left, right;
    // The routed pass writes the route's path differences into these points, so the block gets its
    // size here, while left and right are sized by the pass.
    Block delays(ManualPointCount);
    switch (eKind)
    {
    case rkRouted:
        return RenderRouted(source, TRouteSettings{}, TRoutedSettings{}, left, right, delays,
                            progress);
    case rkManual:
        return RenderManual(source, delays, left, right, progress);
    case rkUpDown:
    {
        Block curve(UpDownPointCount);
        curve.Fill(UpDownInitialLevel);
        // This has to run before the packing: it fills left and right and yields the peak, and
        // PackUpDown takes all three.
        const double dPeak = RenderUpDown(source, curve, 0, left, right, progress);
        return PackUpDown(source, left, right, dPeak);
    }
    }
    return {};
}

using Call = std::pair<std::int32_t, std::int32_t>;

struct ProgressCase
{
    TRendererKind eKind;
    std::int32_t iFrames; // the pass's length: output samples
    std::vector<Call> calls;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const ProgressCase& c, std::ostream* pOut)
{
    *pOut << KindName(c.eKind) << ", " << c.iFrames << " frames";
}

class RenderProgressTest : public ::testing::TestWithParam<ProgressCase>
{
};

// Reports come at every index whose low 16 bits are zero, then once at the end.
TEST_P(RenderProgressTest, ReportsEvery65536FramesThenTheEnd)
{
    const ProgressCase& c = GetParam();
    // Without lag the up-and-down pass is one sample shorter than its source.
    const std::int32_t iSamples = c.iFrames + (c.eKind == rkUpDown ? 1 : 0);
    TWaveSound source;
    FillSound(source, NoiseSamples(static_cast<std::size_t>(iSamples), 1000));
    std::vector<Call> calls;
    RunRenderer(c.eKind, source,
                [&](std::int32_t iIndex, std::int32_t iTotal)
                { calls.emplace_back(iIndex, iTotal); });
    // Comparing whole lists makes a missing, repeated or misplaced report fail, not just a wrong
    // total.
    EXPECT_EQ(calls, c.calls) << KindName(c.eKind);
}

// The lengths sit around the 65536 step. With 65536 frames the last index is 65535, so 65536
// appears once, as the end report; one frame more makes 65536 an index too, and 65537 follows as
// the end. In 200000 frames the last multiple is 3 * 65536 = 196608.
std::vector<ProgressCase> ProgressCases()
{
    std::vector<ProgressCase> cases;
    for (TRendererKind eKind : {rkRouted, rkManual, rkUpDown})
    {
        cases.push_back({eKind, 1000, {{0, 1000}, {1000, 1000}}});
        cases.push_back({eKind, 65536, {{0, 65536}, {65536, 65536}}});
        cases.push_back({eKind, 65537, {{0, 65537}, {65536, 65537}, {65537, 65537}}});
        cases.push_back(
            {eKind,
             200000,
             {{0, 200000}, {65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000}}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Renderers, RenderProgressTest, ::testing::ValuesIn(ProgressCases()));

struct TinyCase
{
    TRendererKind eKind;
    std::int32_t iSamples;
    bool bSomething;     // a buffer comes back
    std::int32_t iCount; // its 16-bit values
};

void PrintTo(const TinyCase& c, std::ostream* pOut)
{
    *pOut << KindName(c.eKind) << ", " << c.iSamples << " samples";
}

class TinySourceTest : public ::testing::TestWithParam<TinyCase>
{
};

TEST_P(TinySourceTest, EmptyAndOneSampleSourcesAreHandled)
{
    const TinyCase& c = GetParam();
    TWaveSound source;
    FillSound(source, std::vector<std::int16_t>(static_cast<std::size_t>(c.iSamples), 1234));
    std::vector<Call> calls;
    const TSampleBuffer result = RunRenderer(c.eKind, source,
                                             [&](std::int32_t iIndex, std::int32_t iTotal)
                                             { calls.emplace_back(iIndex, iTotal); });
    ASSERT_EQ(static_cast<bool>(result), c.bSomething) << KindName(c.eKind);
    EXPECT_EQ(result.iCount, c.iCount) << KindName(c.eKind);
    // Stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, calls.back().second) << KindName(c.eKind);
}

// One sample gives one stereo frame, hence two values. The up-and-down pass is one sample shorter
// than its source, so one sample leaves it no frame and no buffer comes back.
INSTANTIATE_TEST_SUITE_P(
    Renderers, TinySourceTest,
    ::testing::Values(TinyCase{rkRouted, 0, true, 0}, TinyCase{rkManual, 0, true, 0},
                      TinyCase{rkUpDown, 0, false, 0}, TinyCase{rkRouted, 1, true, 2},
                      TinyCase{rkManual, 1, true, 2}, TinyCase{rkUpDown, 1, false, 0}));

TEST(OneSampleSourceTest, TheManualPassKeepsItAndTheRoutedPassHearsItTooLate)
{
    TWaveSound source;
    FillSound(source, {1234});
    const TSampleBuffer manual = RunRenderer(rkManual, source);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual.pData[0], 1234);
    EXPECT_EQ(manual.pData[1], 1234);
    // The default line starts more than 2 m away: the only frame is over before sound arrives.
    const TSampleBuffer routed = RunRenderer(rkRouted, source);
    // At 330 m/s and 44100 Hz, 2 m already take about 267 samples, so frame 0 is silent in both
    // channels.
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed.pData[0], 0);
    EXPECT_EQ(routed.pData[1], 0);
}
} // namespace
