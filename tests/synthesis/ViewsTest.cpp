// The editors' pictures drawn by the core: what the Motion view, the manual delay curve and the
// up-and-down level curve put on a canvas, that any scale draws a bounded picture inside the
// box, and the cutting of lines to the box.

#include "synthesis/Views.h"

#include "synthesis/Cardioid.h"
#include "synthesis/Routers.h"

#include "../signal/RecordingCanvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

using TCall = TRecordingCanvas::TCall;
using ::testing::ElementsAre;

namespace
{
const TBox DesignBox{0, 0, 273, 291};

// The pixel columns of the vertical lines (or rows of the horizontal ones) of one pen colour;
// a band of grid lines may also be filled as one rectangle of that colour spanning the height.
std::set<int> VerticalAt(const TRecordingCanvas& canvas, TColor pen)
{
    std::set<int> columns;
    for (const TCall& line : canvas.Lines(pen))
        if (line.iA == line.iC)
            columns.insert(line.iA);
    for (const TCall& fill : canvas.Fills(pen))
        if (fill.iB == 0 && fill.iD == 290)
            for (int x = fill.iA; x < fill.iC; ++x)
                columns.insert(x);
    return columns;
}

std::set<int> HorizontalAt(const TRecordingCanvas& canvas, TColor pen)
{
    std::set<int> rows;
    for (const TCall& line : canvas.Lines(pen))
        if (line.iB == line.iD)
            rows.insert(line.iB);
    return rows;
}

// A line's start and end, as a LineTo recorded them.
std::vector<int> Ends(const TCall& line)
{
    return {line.iA, line.iB, line.iC, line.iD};
}

// The Motion view at the design size with the default values and a route of the given page.
TRecordingCanvas DrawWithRoute(TRoutePage ePage)
{
    TRecordingCanvas canvas;
    TRouteSettings route;
    route.ePage = ePage;
    const std::unique_ptr<TRouter> router = MakeRouterFrom(route, 0);
    TMotionViewValues values;
    values.pRouter = router.get();
    DrawMotionView(canvas, DesignBox, values);
    return canvas;
}

bool InBox(const TBox& box, int iX, int iY, int iMargin = 0)
{
    return iX >= box.iLeft - iMargin && iX < box.iRight + iMargin && iY >= box.iTop - iMargin &&
           iY < box.iBottom + iMargin;
}

// Every painted pixel of every line (a LineTo leaves its end out) and every dot lies in the box.
void ExpectEverythingInBox(const TRecordingCanvas& canvas, const TBox& box)
{
    for (const TCall& call : canvas.calls)
    {
        if (call.eKind == TRecordingCanvas::ckLineTo)
        {
            const int iMargin = (call.iPenWidth - 1) / 2;
            EXPECT_TRUE(InBox(box, call.iA, call.iB, iMargin)) << call.iA << "," << call.iB;
            const int iLastX = call.iC - (call.iC > call.iA) + (call.iC < call.iA);
            const int iLastY = call.iD - (call.iD > call.iB) + (call.iD < call.iB);
            EXPECT_TRUE(InBox(box, iLastX, iLastY, iMargin)) << iLastX << "," << iLastY;
        }
        if (call.eKind == TRecordingCanvas::ckPixel)
        {
            EXPECT_TRUE(InBox(box, call.iA, call.iB));
        }
    }
}
} // namespace

TEST(MotionView, DefaultsDrawTheMetreGridRouteAndReceivers)
{
    const TRecordingCanvas canvas = DrawWithRoute(rpLine);
    // One line per metre up to 4 m each side: trunc(m * 136 / 5) and trunc(m * 145 / 5).
    EXPECT_EQ(VerticalAt(canvas, clSilver),
              (std::set<int>{28, 55, 82, 109, 136, 163, 190, 217, 244}));
    EXPECT_EQ(HorizontalAt(canvas, clSilver),
              (std::set<int>{29, 58, 87, 116, 145, 174, 203, 232, 261}));
    // The line route starts at From (-2, 1) with its small circle; 200 blue dots.
    EXPECT_EQ(canvas.Of(TRecordingCanvas::ckPixel).size(), 200u);
    const std::vector<TCall> circles = canvas.Of(TRecordingCanvas::ckEllipse);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].iA + 2, 81); // trunc(-2 * 136 / 5 + 136)
    EXPECT_EQ(circles[0].iB + 2, 145 - 29);
    // 18 cm at 5/136 m per pixel: a 3-pixel bar from column 133 to 138 on the centre row.
    const std::vector<TCall> bars = canvas.Lines(clBlack);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].iPenWidth, 3);
    EXPECT_THAT(Ends(bars[0]), ElementsAre(133, 145, 138, 145));
}

TEST(MotionView, CircleRouteHasACrossAtItsCentre)
{
    const TRecordingCanvas canvas = DrawWithRoute(rpCircle);
    // Centre (0.5, 1) is pixel (149, 116): a vertical and a horizontal stroke of the blue pen.
    const std::vector<TCall> cross = canvas.Lines(clBlue);
    ASSERT_EQ(cross.size(), 2u);
    EXPECT_THAT(Ends(cross[0]), ElementsAre(149, 113, 149, 119));
    EXPECT_THAT(Ends(cross[1]), ElementsAre(146, 116, 152, 116));
}

// The default path (-2, 1), (0, 3), (2, 1): dots and the start's circle as for the line, and a
// square of 5 by 5 pixels round each of its points.
TEST(MotionView, PathRouteMarksEachOfItsPoints)
{
    const TRecordingCanvas canvas = DrawWithRoute(rpPath);
    EXPECT_EQ(canvas.Of(TRecordingCanvas::ckPixel).size(), 200u);
    const std::vector<TCall> circles = canvas.Of(TRecordingCanvas::ckEllipse);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].iA + 2, 81);
    EXPECT_EQ(circles[0].iB + 2, 116);
    const std::vector<TCall> lines = canvas.Lines(clBlue);
    ASSERT_EQ(lines.size(), 12u);
    const int aiPoints[3][2] = {{81, 116}, {136, 58}, {190, 116}};
    for (int i = 0; i < 3; ++i)
    {
        const int x = aiPoints[i][0];
        const int y = aiPoints[i][1];
        const std::size_t k = 4 * static_cast<std::size_t>(i);
        EXPECT_THAT(Ends(lines[k]), ElementsAre(x - 2, y - 2, x + 3, y - 2)) << "point " << i;
        EXPECT_THAT(Ends(lines[k + 1]), ElementsAre(x - 2, y + 2, x + 3, y + 2)) << "point " << i;
        EXPECT_THAT(Ends(lines[k + 2]), ElementsAre(x - 2, y - 1, x - 2, y + 2)) << "point " << i;
        EXPECT_THAT(Ends(lines[k + 3]), ElementsAre(x + 2, y - 1, x + 2, y + 2)) << "point " << i;
    }
    // The dots run over the path: the middle one is on the second point.
    const std::vector<TCall> dots = canvas.Of(TRecordingCanvas::ckPixel);
    EXPECT_EQ(dots[100].iA, 136);
    EXPECT_EQ(dots[100].iB, 58);
}

// Marks at the edge of the box are cut to it, marks far outside are left out, and a path of very
// many points draws no more than the box holds.
TEST(MotionView, PathMarksAreCutToTheBoxAndBounded)
{
    TRouteSettings route;
    route.ePage = rpPath;
    route.path.points = {{-4.98, 4.98}, {1e300, 1}, {0, -1e300}, {4.99, 0}};
    for (int k = 0; k < 100000; ++k)
        route.path.points.push_back({1 + 1e-7 * k, 1});
    const std::unique_ptr<TRouter> router = MakeRouterFrom(route, 0);
    TRecordingCanvas canvas;
    TMotionViewValues values;
    values.pRouter = router.get();
    DrawMotionView(canvas, DesignBox, values);
    ExpectEverythingInBox(canvas, DesignBox);
    // Of the square in the top left corner its bottom and right sides, of the one at the right
    // edge all but its right side, and one whole square for the many points on one pixel.
    EXPECT_EQ(canvas.Lines(clBlue).size(), 2u + 3u + 4u);
}

TEST(MotionView, LeftPatternFollowsTheRenderersCardioid)
{
    TRecordingCanvas canvas;
    TMotionViewValues values;
    values.bDirection = true;
    DrawMotionView(canvas, DesignBox, values);
    std::vector<std::pair<int, int>> dots;
    for (const TCall& dot : canvas.Of(TRecordingCanvas::ckPixel))
        dots.emplace_back(dot.iA, dot.iB);
    ASSERT_EQ(dots.size(), 180u);
    // Straight behind the left receiver (at 150 degrees from the left receiver's axis of 150
    // degrees) the gain is 0: the dot sits on the receiver, column 133.
    EXPECT_EQ(dots[75], std::make_pair(133, 145));
    // On the axis (k = 165, 330 degrees) the gain is 1: 50 pixels up and to the left.
    EXPECT_EQ(dots[165], std::make_pair(89, 120));
    // Every dot is the renderer's gain at its angle, 50 pixels per unit.
    const double dAxis = std::numbers::pi - std::numbers::pi / 6;
    for (int k : {10, 40, 120})
    {
        const double phi = k * (1.0 / 180) * 2 * std::numbers::pi;
        const double g = CardioidGain(-std::cos(phi), -std::sin(phi), dAxis);
        EXPECT_NEAR(dots[static_cast<std::size_t>(k)].first, 133 - std::cos(phi) * g * 50, 1.0);
    }
}

// Every value the number rule accepts draws a bounded picture that stays in the box, with a line
// and with a path.
TEST(MotionView, AnyScaleDrawsABoundedPictureInTheBox)
{
    struct TCase
    {
        double dScale;
        std::size_t iVerticalLines; // distinct columns of grid lines
    };
    const double Huge = 1e300;
    const TCase cases[] = {
        {5, 9},
        {1e6, 271},
        {Huge, 273},
        {-Huge, 1},
        {1e-300, 1},
        {0, 0},
        {1, 1},
        {136, 271},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.dScale);
        for (TRoutePage ePage : {rpLine, rpPath})
        {
            TRecordingCanvas canvas;
            TRouteSettings route;
            route.ePage = ePage;
            const std::unique_ptr<TRouter> router = MakeRouterFrom(route, 0);
            TMotionViewValues values;
            values.dScaleX = c.dScale;
            values.dScaleY = c.dScale;
            values.dBaseCm = 1e300;
            values.bDirection = true;
            values.pRouter = router.get();
            DrawMotionView(canvas, DesignBox, values);
            EXPECT_EQ(VerticalAt(canvas, clSilver).size(), c.iVerticalLines);
            // The grid has at most a line per column and per row each side; the rest is fixed.
            EXPECT_LT(canvas.calls.size(), 4u * (273 + 291) + 600);
            ExpectEverythingInBox(canvas, DesignBox);
        }
    }
}

TEST(DrawLineInBox, CutsStraightLinesToThePaintedPixelsInTheBox)
{
    const TBox box{0, 0, 10, 10};
    struct TCase
    {
        int iMargin, x0, y0, x1, y1;
        bool bDrawn;
        int ex0, ey0, ex1, ey1;
    };
    const TCase cases[] = {
        {0, 2, 3, 8, 3, true, 2, 3, 8, 3}, // inside: unchanged
        {0, -1000000, 3, 1000000, 3, true, 0, 3, 10, 3},
        {0, 1000000, 3, -1000000, 3, true, 9, 3, -1, 3}, // direction kept
        {0, 4, -50, 4, 50, true, 4, 0, 4, 10},
        {0, 4, 10, 4, 20, false, 0, 0, 0, 0},           // below the box
        {0, -5, 0, 0, 0, false, 0, 0, 0, 0},            // its end (excluded) is the first column
        {0, 3, 3, 3, 3, false, 0, 0, 0, 0},             // no pixel at all
        {1, -1000, 10, 1000, 10, true, -1, 10, 11, 10}, // a wide pen reaches one row out
        {0, 12, 12, 12, 12, false, 0, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        TRecordingCanvas canvas;
        DrawLineInBox(canvas, box, c.iMargin, c.x0, c.y0, c.x1, c.y1);
        const std::vector<TCall> lines = canvas.Of(TRecordingCanvas::ckLineTo);
        ASSERT_EQ(lines.size(), c.bDrawn ? 1u : 0u);
        if (c.bDrawn)
        {
            EXPECT_THAT(Ends(lines[0]), ElementsAre(c.ex0, c.ey0, c.ex1, c.ey1));
        }
    }
}

TEST(ManualDelays, StrokesSitInTheirRowsAtTheirDelays)
{
    Block delays(32);
    delays.Fill(0);
    delays[0] = -50;
    delays[1] = 80; // beyond the "50 cm" scale: outside the box, not drawn
    delays[31] = 25;
    const double dCmPerPixel = 50.0 / 136;
    TRecordingCanvas canvas;
    DrawManualDelays(canvas, DesignBox, 273, 291, delays, 32, dCmPerPixel);
    const std::vector<TCall> strokes = canvas.Lines(clBlack);
    ASSERT_EQ(strokes.size(), 31u);
    EXPECT_THAT(Ends(strokes[0]), ElementsAre(0, 1, 0, 7));
    EXPECT_EQ(strokes[1].iA, 136); // point 2, at zero delay, in row 2
    EXPECT_EQ(strokes[1].iB, static_cast<int>(2.5 * 291 / 32) - 3);
    EXPECT_EQ(strokes[30].iA, 204); // point 31: 25 cm is 68 pixels right of the centre
    EXPECT_EQ(strokes[30].iB, 286 - 3);
    ExpectEverythingInBox(canvas, DesignBox);

    for (double dScale : {0.0, std::numeric_limits<double>::infinity()})
    {
        TRecordingCanvas empty;
        DrawManualDelays(empty, DesignBox, 273, 291, delays, 32, dScale);
        EXPECT_TRUE(empty.Lines(clBlack).empty());
        EXPECT_EQ(empty.Fills(clWhite).size(), 1u);
    }
}

TEST(UpDownCurve, StrokesCrossTheirColumnsAtTheirLevels)
{
    Block curve(16);
    curve.Fill(0.5);
    curve[3] = 1.0;
    TRecordingCanvas canvas;
    DrawUpDownCurve(canvas, {0, 0, 454, 137}, 454, 137, curve, 16);
    const std::vector<TCall> strokes = canvas.Lines(clBlack);
    ASSERT_EQ(strokes.size(), 16u);
    // Columns of 28.375 pixels; a stroke 2 * trunc(28.375 / 2 - 2) = 24 pixels long.
    EXPECT_THAT(Ends(strokes[0]), ElementsAre(2, 68, 26, 68));
    EXPECT_EQ(strokes[3].iB, 0); // level 1 is the top row
    EXPECT_EQ(strokes[15].iA, 439 - 12);
}
