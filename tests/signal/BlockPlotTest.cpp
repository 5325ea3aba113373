// The block plot and the stereo preview, asserted on the calls they make on a canvas.

#include "signal/Block.h"
#include "signal/FloatText.h"

#include "BlockTestSupport.h"
#include "RecordingCanvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using TCall = TRecordingCanvas::TCall;

namespace
{
// A 495-pixel-wide rectangle, 120 high: with text height 13 the label strips are 17 pixels,
// the plot area runs from y 17 to y 103 (86 rows).
constexpr int Width = 495;
constexpr int Height = 120;
constexpr int Strip = 17;

Block Sine(int iSize, double dPeriods, double dAmplitude = 1.0)
{
    Block block(iSize);
    for (int n = 0; n < iSize; ++n)
        block[n] = dAmplitude * std::sin(2 * std::numbers::pi * dPeriods * n / iSize);
    return block;
}

std::vector<std::string> Texts(const TRecordingCanvas& canvas)
{
    std::vector<std::string> texts;
    for (const TCall& call : canvas.Of(TRecordingCanvas::ckTextOut))
        texts.push_back(call.text + " @" + std::to_string(call.iA) + "," + std::to_string(call.iB));
    return texts;
}

// The highest row a set of lines reaches.
int CurveTop(const std::vector<TCall>& lines)
{
    int iTop = 1 << 30;
    for (const TCall& line : lines)
        iTop = std::min({iTop, line.iB, line.iD});
    return iTop;
}

bool IsRect(const TCall& call, int iLeft, int iTop, int iRight, int iBottom)
{
    return call.iA == iLeft && call.iB == iTop && call.iC == iRight && call.iD == iBottom;
}
} // namespace

// ---- Plot -----------------------------------------------------------------------------------

TEST(BlockPlot, DrawingModeFollowsTheNumberOfElements)
{
    struct TCase
    {
        int nElements;
        std::size_t nLines;
        std::size_t nMarks;
        bool bColumns;
    };
    const TCase cases[] = {
        {10, 9, 10, false},     // point by point with marks: xs = 55
        {300, 299, 0, false},   // point by point, xs below 3: no marks
        {100000, 495, 0, true}, // one min-max stroke per pixel column
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nElements) + " elements");
        TRecordingCanvas canvas;
        Sine(c.nElements, 3).Plot(canvas, 0, 0, Width, Height, 0, -1, -1, 1, 0, 0, false);
        const std::vector<TCall> lines = canvas.Lines(clBlack);
        EXPECT_EQ(lines.size(), c.nLines);
        EXPECT_EQ(canvas.Of(TRecordingCanvas::ckEllipse).size(), c.nMarks);
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            const TCall& line = lines[i];
            if (c.bColumns)
            {
                EXPECT_EQ(line.iA, static_cast<int>(i)) << "stroke " << i;
                EXPECT_EQ(line.iC, static_cast<int>(i)) << "stroke " << i;
                EXPECT_LT(line.iB, line.iD) << "stroke " << i; // from the largest value down
            }
            else
                EXPECT_LT(line.iA, line.iC) << "line " << i;
            EXPECT_GE(std::min(line.iB, line.iD), Strip);
            EXPECT_LE(std::max(line.iB, line.iD), Height - Strip);
        }
    }
}

TEST(BlockPlot, PointsSitAtTheScaledPositions)
{
    // Ten elements over 495 pixels: x = 55 k; values 1 and -1 on the scale -1 .. 1 sit on the
    // top and bottom edges of the plot area, 0 in the middle (y = 17 + 43).
    Block block(10);
    block[0] = 1.0;
    block[1] = -1.0;
    block[9] = 0.5;
    TRecordingCanvas canvas;
    block.Plot(canvas, 0, 0, Width, Height, 0, -1, -1, 1, 0, 0, false);
    const std::vector<TCall> marks = canvas.Of(TRecordingCanvas::ckEllipse);
    ASSERT_EQ(marks.size(), 10u);
    EXPECT_TRUE(IsRect(marks[0], -2, Strip - 2, 2, Strip + 2));
    EXPECT_TRUE(IsRect(marks[1], 55 - 2, 103 - 2, 55 + 2, 103 + 2));
    EXPECT_TRUE(IsRect(marks[2], 110 - 2, 60 - 2, 110 + 2, 60 + 2));
    EXPECT_TRUE(IsRect(marks[9], 495 - 2, 38 - 2, 495 + 2, 38 + 2)); // trunc(0.5 * 43) + 17
}

TEST(BlockPlot, ColumnStrokesSpanEachColumnsExtremes)
{
    // Ten elements in five columns: xs = 5 / 9, so column c ends at element
    // trunc((c + 1) * 1.8 + 0.5) = 2, 4, 5, 7, 9, and each column starts where the last ended.
    // On the scale -10 .. 10 over 86 rows (4.3 a unit) a value v sits at trunc((10 - v) * 4.3)
    // + 17: 7 at 29, 5 at 38, 2 at 51, 0 at 60, -3 at 72, -5 at 81. Worked by hand, not by
    // the plot's own arithmetic.
    Block block(10);
    const double values[] = {0, 5, -5, 2, 2, 2, 7, -3, 0, -3};
    for (int i = 0; i < 10; ++i)
        block[i] = values[i];
    TRecordingCanvas canvas;
    block.Plot(canvas, 0, 0, 5, Height, 0, -1, -10, 10, 0, 0, false);
    const std::vector<TCall> lines = canvas.Lines(clBlack);

    struct TStroke
    {
        int iTop;    // the largest value's row
        int iBottom; // the smallest value's row
    };
    const TStroke expected[] = {
        {38, 81}, // elements 0 .. 2: 5 and -5
        {51, 81}, // elements 2 .. 4: 2 and -5
        {51, 52}, // elements 4 .. 5: 2 only, one row longer
        {29, 72}, // elements 5 .. 7: 7 and -3
        {60, 72}, // elements 7 .. 9: 0 and -3
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t c = 0; c < lines.size(); ++c)
    {
        SCOPED_TRACE("column " + std::to_string(c));
        EXPECT_TRUE(IsRect(lines[c], static_cast<int>(c), expected[c].iTop, static_cast<int>(c),
                           expected[c].iBottom));
    }
}

TEST(BlockPlot, PowerSpectrumShowsItsLowerHalf)
{
    // Element 300 lies in the upper half: it must neither be drawn nor set the scale.
    Block power(512);
    power.m_eDomain = dmPower;
    power[100] = 1.0;
    power[300] = 1000.0;
    TRecordingCanvas canvas;
    power.Plot(canvas, 0, 0, Width, Height, 0, -1, 0, 0, 0, 0, false);
    const std::vector<TCall> lines = canvas.Lines(clBlack);
    ASSERT_EQ(lines.size(), 255u);     // elements 0 .. 255, point by point
    EXPECT_EQ(CurveTop(lines), Strip); // element 100 is the automatic scale's top
}

TEST(BlockPlot, AutomaticScaleHasNoLabelsAndASymmetricZeroLine)
{
    Block block(50);
    block[10] = 3.0;
    block[20] = -1.0;
    TRecordingCanvas canvas;
    // 124 high: a plot area of 90 rows, 15 per unit on the scale -3 .. 3.
    block.Plot(canvas, 0, 0, Width, 124, 0, -1, 0, 0, 0, 0, false);
    EXPECT_TRUE(canvas.Of(TRecordingCanvas::ckTextOut).empty());
    // -1 .. 3 spans zero and becomes -3 .. 3: the zero line runs through the middle, and the
    // value 3 sits 45 rows above it, not on the top edge.
    const std::vector<TCall> zero = canvas.Lines(clGray);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_TRUE(IsRect(zero[0], 0, Strip + 45, Width, Strip + 45));
    EXPECT_EQ(CurveTop(canvas.Lines(clBlack)), Strip);
    Block lower(50);
    lower[10] = 1.0;
    lower[20] = -3.0;
    TRecordingCanvas mirrored;
    lower.Plot(mirrored, 0, 0, Width, 124, 0, -1, 0, 0, 0, 0, false);
    EXPECT_EQ(CurveTop(mirrored.Lines(clBlack)), Strip + 30);

    // A scale that does not span zero gets no zero line.
    Block positive(50);
    positive[5] = 2.0;
    TRecordingCanvas other;
    positive.Plot(other, 0, 0, Width, Height, 0, -1, 0, 0, 0, 0, false);
    EXPECT_TRUE(other.Lines(clGray).empty());
    EXPECT_EQ(other.Lines(clBlack).size(), 49u);
}

TEST(BlockPlot, ConstantBlockDrawsNoCurve)
{
    Block flat(40);
    flat.Fill(2.5, 0, -1);
    TRecordingCanvas canvas;
    flat.Plot(canvas, 0, 0, Width, Height, 0, -1, 0, 0, 0, 0, false);
    EXPECT_TRUE(canvas.Lines(clBlack).empty());
    EXPECT_TRUE(canvas.Lines(clGray).empty());
    EXPECT_TRUE(canvas.Of(TRecordingCanvas::ckTextOut).empty());
    // White box, silver plot area, white label strips.
    const std::vector<TCall> fills = canvas.Of(TRecordingCanvas::ckFillRect);
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[1].brush, clSilver);
    EXPECT_TRUE(IsRect(fills[1], 0, Strip, Width, Height - Strip));
}

TEST(BlockPlot, GivenScaleIsLabelledWithADecimalComma)
{
    TRecordingCanvas canvas;
    Sine(20, 1, 0.5).Plot(canvas, 10, 30, 10 + Width, 30 + Height, 0, -1, -0.5, 0.5, 0, 0, false);
    EXPECT_THAT(Texts(canvas), ::testing::ElementsAre("0,5 @15,32", "-0,5 @15,135"));

    TRecordingCanvas logarithmic;
    Sine(20, 1).Plot(logarithmic, 0, 0, Width, Height, 0, -1, -1, 2, 0, 0, true);
    EXPECT_THAT(Texts(logarithmic), ::testing::ElementsAre("100 @5,2", "0,1 @5,105"));
}

TEST(BlockPlot, LabelStripsArePaintedWhiteAfterTheCurve)
{
    TRecordingCanvas canvas;
    Sine(10, 1).Plot(canvas, 0, 0, Width, Height, 0, -1, -1, 1, 0, 0, false);
    // The last drawing before the labels: the two strips, over whatever the marks drew there.
    const std::vector<TCall> fills = canvas.Fills(clWhite);
    ASSERT_GE(fills.size(), 3u);
    EXPECT_TRUE(IsRect(fills[fills.size() - 2], 0, 0, Width, Strip));
    EXPECT_TRUE(IsRect(fills.back(), 0, Height - Strip + 1, Width, Height));
    const auto last =
        std::find_if(canvas.calls.rbegin(), canvas.calls.rend(),
                     [](const TCall& c) { return c.eKind == TRecordingCanvas::ckEllipse; });
    const auto strips =
        std::find_if(canvas.calls.rbegin(), canvas.calls.rend(),
                     [](const TCall& c) { return c.eKind == TRecordingCanvas::ckFillRect; });
    EXPECT_GT(last - canvas.calls.rbegin(), strips - canvas.calls.rbegin());
}

TEST(BlockPlot, GridIsDottedGreyOverAFramedArea)
{
    TRecordingCanvas canvas;
    Sine(40, 2).Plot(canvas, 0, 0, Width, Height, 0, -1, -1, 1, 4, 2, false);
    const std::vector<TCall> frames = canvas.Of(TRecordingCanvas::ckFrameRect);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].brush, clSilver);
    EXPECT_TRUE(IsRect(frames[0], 0, Strip, Width, Height - Strip));
    // With a grid the plot area stays white: no silver fill.
    EXPECT_TRUE(canvas.Fills(clSilver).empty());

    const std::vector<TCall> grid = canvas.Lines(clGray, psDot);
    ASSERT_EQ(grid.size(), 4u);
    EXPECT_TRUE(IsRect(grid[0], 0, 60, Width, 60));                // 17 + trunc(86 / 2)
    EXPECT_TRUE(IsRect(grid[1], 123, Strip, 123, Height - Strip)); // trunc(495 / 4)
    EXPECT_TRUE(IsRect(grid[2], 247, Strip, 247, Height - Strip)); // trunc(495 / 4 * 2)
    EXPECT_TRUE(IsRect(grid[3], 371, Strip, 371, Height - Strip)); // trunc(495 / 4 * 3)
}

TEST(BlockPlot, PreconditionsEndTheProgram)
{
    TRecordingCanvas canvas;
    const Block empty;
    EXPECT_DEATH(empty.Plot(canvas, 0, 0, Width, Height, 0, -1, 0, 0, 0, 0, false),
                 AssertionText("m_iSize"));
    const Block single(1);
    EXPECT_DEATH(single.Plot(canvas, 0, 0, Width, Height, 0, -1, 0, 0, 0, 0, false),
                 AssertionText("kd < kf"));
    const Block block(10);
    EXPECT_DEATH(block.Plot(canvas, 0, 0, Width, Height, 5, 5, 0, 0, 0, 0, false),
                 AssertionText("kd < kf"));
}

// ---- Stereo preview -------------------------------------------------------------------------

namespace
{
constexpr int ImageHeight = 200; // two halves of 100

// The black lines' vertical extent, or an empty range when none was drawn.
std::pair<int, int> CurveRows(const std::vector<TCall>& lines)
{
    std::pair<int, int> rows{ImageHeight, -1};
    for (const TCall& line : lines)
    {
        rows.first = std::min({rows.first, line.iB, line.iD});
        rows.second = std::max({rows.second, line.iB, line.iD});
    }
    return rows;
}
} // namespace

TEST(StereoPreview, EmptyFirstBlockPaintsTheImageSilver)
{
    TRecordingCanvas canvas;
    DrawStereo(canvas, Width, ImageHeight, Block(), Sine(100, 2));
    ASSERT_EQ(canvas.Of(TRecordingCanvas::ckFillRect).size(), 1u);
    EXPECT_EQ(canvas.Fills(clSilver).size(), 1u);
    EXPECT_TRUE(IsRect(canvas.Fills(clSilver)[0], 0, 0, Width, ImageHeight));
    EXPECT_TRUE(canvas.Of(TRecordingCanvas::ckLineTo).empty());
    EXPECT_TRUE(canvas.Of(TRecordingCanvas::ckTextOut).empty());
}

TEST(StereoPreview, OneBlockUsesTheWholeHeight)
{
    TRecordingCanvas canvas;
    DrawStereo(canvas, Width, ImageHeight, Sine(100, 2, 0.4), Block());
    EXPECT_THAT(Texts(canvas), ::testing::ElementsAre("1 @5,2", "-1 @5,185"));
    const auto rows = CurveRows(canvas.Lines(clBlack));
    EXPECT_LT(rows.first, 100 - Strip); // the curve crosses the middle of the image
    EXPECT_GT(rows.second, 100 + Strip);
}

TEST(StereoPreview, SecondBlockAboveFirstOnOneScale)
{
    // Peak 0.4 anywhere gives the scale 1 for both halves.
    Block first(100);
    first.Fill(-0.4, 0, -1);
    first[0] = 0.0;
    Block second(100);
    second.Fill(0.1, 0, -1);
    second[0] = 0.0;
    TRecordingCanvas canvas;
    DrawStereo(canvas, Width, ImageHeight, first, second);
    EXPECT_THAT(Texts(canvas),
                ::testing::ElementsAre("1 @5,2", "-1 @5,85", "1 @5,102", "-1 @5,185"));

    const std::vector<TCall> lines = canvas.Lines(clBlack);
    ASSERT_EQ(lines.size(), 198u);
    const auto upper = CurveRows({lines.begin(), lines.begin() + 99});
    const auto lower = CurveRows({lines.begin() + 99, lines.end()});
    // Upper half: zero at 17 + 33 = 50, 0.1 at 17 + trunc(0.9 * 33) = 46.
    EXPECT_EQ(upper, std::make_pair(46, 50));
    // Lower half: zero at 150, -0.4 at 117 + trunc(1.4 * 33) = 163.
    EXPECT_EQ(lower, std::make_pair(150, 163));
}

TEST(StereoPreview, SilenceShowsOnlySilverAreas)
{
    TRecordingCanvas canvas;
    DrawStereo(canvas, Width, ImageHeight, Block(300), Block(300));
    EXPECT_TRUE(canvas.Of(TRecordingCanvas::ckLineTo).empty());
    EXPECT_TRUE(canvas.Of(TRecordingCanvas::ckTextOut).empty());
    const std::vector<TCall> silver = canvas.Fills(clSilver);
    ASSERT_EQ(silver.size(), 2u);
    EXPECT_TRUE(IsRect(silver[0], 0, Strip, Width, 100 - Strip));
    EXPECT_TRUE(IsRect(silver[1], 0, 100 + Strip, Width, ImageHeight - Strip));
}

TEST(StereoPreview, OneSampleBlocksShowSilverInsteadOfEndingTheProgram)
{
    TRecordingCanvas firstOnly;
    DrawStereo(firstOnly, Width, ImageHeight, Block(1), Sine(50, 1));
    EXPECT_EQ(firstOnly.Of(TRecordingCanvas::ckFillRect).size(), 1u);
    EXPECT_TRUE(IsRect(firstOnly.Fills(clSilver)[0], 0, 0, Width, ImageHeight));

    Block single(1);
    single[0] = 0.25;
    TRecordingCanvas secondOnly;
    DrawStereo(secondOnly, Width, ImageHeight, Sine(50, 1, 0.5), single);
    const std::vector<TCall> fills = secondOnly.Of(TRecordingCanvas::ckFillRect);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].brush, clSilver);
    EXPECT_TRUE(IsRect(fills[0], 0, 0, Width, 100));
    EXPECT_THAT(Texts(secondOnly), ::testing::ElementsAre("1 @5,102", "-1 @5,185"));
    const auto rows = CurveRows(secondOnly.Lines(clBlack));
    EXPECT_GE(rows.first, 100 + Strip);
}

TEST(StereoPreview, ScaleThatCannotBeDrawnLeavesTheBoxesEmpty)
{
    const double cases[] = {std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e308};
    for (double dOdd : cases)
    {
        SCOPED_TRACE(ShortestFloatText(dOdd));
        Block first = Sine(100, 1);
        first[0] = dOdd;
        first[1] = -dOdd;
        TRecordingCanvas canvas;
        DrawStereo(canvas, Width, ImageHeight, first, Sine(100, 1));
        EXPECT_TRUE(canvas.Lines(clBlack).empty());
        EXPECT_EQ(canvas.Fills(clWhite).size(), 6u); // box and two strips per half
    }
}

// ---- Number text ----------------------------------------------------------------------------

TEST(FloatText, ShortestGeneralFormWithADecimalComma)
{
    struct TCase
    {
        double dValue;
        const char* text;
    };
    const TCase cases[] = {
        {0.5, "0,5"},
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-32767.0, "-32767"},
        {100.0, "100"},
        {123456.789, "123456,789"},
        {0.1 + 0.2, "0,3"}, // 15 digits round the binary noise away
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"}, // 16 integer digits need an exponent
        {0.00001, "0,00001"},
        {0.000015, "0,000015"},
        {0.000001, "1E-6"},
        {-1.5e-7, "-1,5E-7"},
        {2.5e20, "2,5E20"},
        {1e100, "1E100"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ShortestFloatText(c.dValue), c.text);
}
