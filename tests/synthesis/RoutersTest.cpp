#include "synthesis/Routers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr double Tolerance = 1e-12;

struct TimedPoint
{
    double dT;
    double dX;
    double dY;
};

TEST(LineRouterTest, TravelsFromFromToToOverTheDurationAndExtrapolates)
{
    const TLineRouter router(4, -2, 1, 2, 1);
    for (const TimedPoint& p : {TimedPoint{0, -2, 1}, TimedPoint{2, 0, 1}, TimedPoint{4, 2, 1},
                                TimedPoint{5, 3, 1}, TimedPoint{-1, -3, 1}})
    {
        double dX = 0, dY = 0;
        router.GetPosition(p.dT, dX, dY);
        EXPECT_NEAR(dX, p.dX, Tolerance) << "t = " << p.dT;
        EXPECT_NEAR(dY, p.dY, Tolerance) << "t = " << p.dT;
    }
}

TEST(LineRouterTest, HasNoCentreAndIgnoresUnitTime)
{
    TLineRouter router(2, 0, 0, 1, 3);
    router.SetUnitTime();
    double dX = 7, dY = 8;
    EXPECT_FALSE(router.GetCentre(dX, dY));
    EXPECT_EQ(dX, 7);
    EXPECT_EQ(dY, 8);
    router.GetPosition(2, dX, dY);
    EXPECT_NEAR(dX, 1, Tolerance);
    EXPECT_NEAR(dY, 3, Tolerance);
}

TEST(CircRouterTest, TurnsAtTheRpmFromTheStartPoint)
{
    const TCircRouter router(0.5, 1, 2, 1, 60);
    EXPECT_DOUBLE_EQ(router.m_dRadius, 1.5);
    EXPECT_EQ(router.m_dStartAngle, 0.0);
    EXPECT_DOUBLE_EQ(router.m_dAngularSpeed, 2 * std::numbers::pi);
    for (const TimedPoint& p :
         {TimedPoint{0, 2, 1}, TimedPoint{0.25, 0.5, 2.5}, TimedPoint{0.5, -1, 1},
          TimedPoint{0.75, 0.5, -0.5}, TimedPoint{3, 2, 1}})
    {
        double dX = 0, dY = 0;
        router.GetPosition(p.dT, dX, dY);
        EXPECT_NEAR(dX, p.dX, 1e-9) << "t = " << p.dT;
        EXPECT_NEAR(dY, p.dY, 1e-9) << "t = " << p.dT;
    }
}

TEST(CircRouterTest, NegativeRpmTurnsClockwiseAndZeroStandsStill)
{
    const TCircRouter clockwise(0, 0, 1, 0, -60);
    double dX = 0, dY = 0;
    clockwise.GetPosition(0.25, dX, dY);
    EXPECT_NEAR(dX, 0, 1e-9);
    EXPECT_NEAR(dY, -1, 1e-9);

    const TCircRouter still(0, 0, 0, 1, 0);
    still.GetPosition(12.5, dX, dY);
    EXPECT_NEAR(dX, 0, Tolerance);
    EXPECT_NEAR(dY, 1, Tolerance);
}

TEST(CircRouterTest, AStartOnTheCentreGivesATinyCircleAtAngleZero)
{
    const TCircRouter router(3, -2, 3, -2, 60);
    EXPECT_NEAR(router.m_dRadius, 1e-8, 1e-20);
    EXPECT_EQ(router.m_dStartAngle, 0.0);
    double dX = 0, dY = 0;
    router.GetPosition(0, dX, dY);
    EXPECT_NEAR(dX, 3 + 1e-8, 1e-15);
    EXPECT_EQ(dY, -2);
    for (double dT : {0.1, 0.37, 2.0})
    {
        router.GetPosition(dT, dX, dY);
        EXPECT_LE(std::hypot(dX - 3, dY + 2), 1.0000001e-8) << "t = " << dT;
    }
}

// Drawing rescales any circle to one anticlockwise turn per unit of time.
TEST(CircRouterTest, UnitTimeMakesOneAnticlockwiseTurn)
{
    for (double dRpm : {60.0, -45.0, 0.0, 7.5})
    {
        TCircRouter router(1, 1, 1, 3, dRpm);
        router.SetUnitTime();
        EXPECT_EQ(router.m_dAngularSpeed, 6.283185307179586);
        double dX = 0, dY = 0;
        router.GetPosition(1, dX, dY);
        EXPECT_NEAR(dX, 1, 1e-9) << "rpm " << dRpm;
        EXPECT_NEAR(dY, 3, 1e-9) << "rpm " << dRpm;
        // A quarter turn anticlockwise from straight up is straight left.
        router.GetPosition(0.25, dX, dY);
        EXPECT_NEAR(dX, -1, 1e-9) << "rpm " << dRpm;
        EXPECT_NEAR(dY, 1, 1e-9) << "rpm " << dRpm;
    }
}

TEST(CircRouterTest, ReportsItsCentre)
{
    const TCircRouter router(0.5, -1.25, 2, 1, 60);
    double dX = 0, dY = 0;
    EXPECT_TRUE(router.GetCentre(dX, dY));
    EXPECT_EQ(dX, 0.5);
    EXPECT_EQ(dY, -1.25);
}

// The fast routed pass computes a line's positions itself from what the line reports; a circle
// must not report a linear motion, or it would be rendered as a line.
TEST(RouterLinearMotionTest, OnlyALineReportsItsStartAndVelocity)
{
    const TLineRouter line(4, -2, 1, 2, 3);
    double dStartX = 0, dStartY = 0, dVelocityX = 0, dVelocityY = 0;
    ASSERT_TRUE(line.GetLinearMotion(dStartX, dStartY, dVelocityX, dVelocityY));
    for (double dT : {0.0, 1.3, 4.0})
    {
        double dX = 0, dY = 0;
        line.GetPosition(dT, dX, dY);
        EXPECT_EQ(dT * dVelocityX + dStartX, dX);
        EXPECT_EQ(dT * dVelocityY + dStartY, dY);
    }

    const TCircRouter circle(0.5, 1, 2, 1, 60);
    double aValues[4] = {7, 8, 9, 10};
    EXPECT_FALSE(circle.GetLinearMotion(aValues[0], aValues[1], aValues[2], aValues[3]));
    EXPECT_EQ(aValues[0], 7);
    EXPECT_EQ(aValues[3], 10);
}

TEST(MakeRouterFromTest, TheActivePageChoosesTheRoute)
{
    TRouteSettings settings;
    settings.ePage = rpNone;
    EXPECT_EQ(MakeRouterFrom(settings, 4), nullptr);

    settings.ePage = rpLine;
    const auto line = MakeRouterFrom(settings, 4);
    ASSERT_NE(dynamic_cast<TLineRouter*>(line.get()), nullptr);
    double dX = 0, dY = 0;
    line->GetPosition(4, dX, dY);
    EXPECT_NEAR(dX, settings.dToX, Tolerance);
    EXPECT_NEAR(dY, settings.dToY, Tolerance);

    settings.ePage = rpCircle;
    settings.dRpm = 30;
    const auto circle = MakeRouterFrom(settings, 4);
    const auto* pCircle = dynamic_cast<TCircRouter*>(circle.get());
    ASSERT_NE(pCircle, nullptr);
    EXPECT_EQ(pCircle->m_dCentreX, settings.dCentreX);
    EXPECT_EQ(pCircle->m_dCentreY, settings.dCentreY);
    EXPECT_DOUBLE_EQ(pCircle->m_dAngularSpeed, std::numbers::pi);
}

// The drawing asks for a zero duration; a line then takes one unit of time.
TEST(MakeRouterFromTest, AZeroDurationLineTakesOneUnit)
{
    TRouteSettings settings;
    settings.dFromX = 1;
    settings.dFromY = 2;
    settings.dToX = 5;
    settings.dToY = -2;
    const auto line = MakeRouterFrom(settings, 0);
    double dX = 0, dY = 0;
    line->GetPosition(1, dX, dY);
    EXPECT_NEAR(dX, 5, Tolerance);
    EXPECT_NEAR(dY, -2, Tolerance);
    line->GetPosition(0.5, dX, dY);
    EXPECT_NEAR(dX, 3, Tolerance);
    EXPECT_NEAR(dY, 0, Tolerance);
}

TPathSettings PathOf(std::vector<TPathPoint> points, bool bTimed = false, bool bSmooth = false)
{
    TPathSettings path;
    path.points = std::move(points);
    path.bTimed = bTimed;
    path.bSmooth = bSmooth;
    return path;
}

// The rendering asks for positions at j / rate; a path of two points must give the line's
// values there exactly, so that a path through two points renders as the line does.
TEST(PathRouterTest, AnUntimedPathOfTwoPointsIsTheLineBitForBit)
{
    struct TCase
    {
        double dDuration, dFromX, dFromY, dToX, dToY;
    };
    for (const TCase& c : {TCase{1.0, -2, 1, 2, 1}, TCase{37.3, 3.7, -0.1, -11.25, 4.3},
                           TCase{0.0123, 0, 0, 1e-3, -7}, TCase{5, -0.0, 2, 0, -2}})
    {
        const TLineRouter line(c.dDuration, c.dFromX, c.dFromY, c.dToX, c.dToY);
        const TPathRouter path(PathOf({{c.dFromX, c.dFromY, 0}, {c.dToX, c.dToY, 0}}), c.dDuration);
        const double dRate = 44100;
        const auto iCount = static_cast<std::int32_t>(c.dDuration * dRate);
        for (std::int32_t j = 0; j < iCount; ++j)
        {
            const double dT = j / dRate;
            double dLineX = 0, dLineY = 0, dPathX = 0, dPathY = 0;
            line.GetPosition(dT, dLineX, dLineY);
            path.GetPosition(dT, dPathX, dPathY);
            ASSERT_EQ(dPathX, dLineX) << "duration " << c.dDuration << ", j " << j;
            ASSERT_EQ(dPathY, dLineY) << "duration " << c.dDuration << ", j " << j;
        }
    }
}

// Worked by hand: (0,0) at 1 s, (4,0) at 3 s (2 m/s along x), (4,3) at 4 s (3 m/s along y),
// (0,0) at 9 s (1 m/s back along the diagonal of length 5).
TEST(PathRouterTest, ATimedPathIsAtEachPointAtItsTimeAndRestsBeforeAndAfter)
{
    const TPathRouter router(PathOf({{0, 0, 1}, {4, 0, 3}, {4, 3, 4}, {0, 0, 9}}, true), 100);
    for (const TimedPoint& p : {TimedPoint{-5, 0, 0}, TimedPoint{0, 0, 0}, TimedPoint{1, 0, 0},
                                TimedPoint{2, 2, 0}, TimedPoint{3, 4, 0}, TimedPoint{3.5, 4, 1.5},
                                TimedPoint{4, 4, 3}, TimedPoint{6.5, 2, 1.5}, TimedPoint{9, 0, 0},
                                TimedPoint{12, 0, 0}, TimedPoint{1e9, 0, 0}})
    {
        double dX = 0, dY = 0;
        router.GetPosition(p.dT, dX, dY);
        EXPECT_NEAR(dX, p.dX, Tolerance) << "t = " << p.dT;
        EXPECT_NEAR(dY, p.dY, Tolerance) << "t = " << p.dT;
    }
    // The corners are met from either side.
    for (double dT : {3.0, 4.0})
    {
        double dBeforeX = 0, dBeforeY = 0, dX = 0, dY = 0;
        router.GetPosition(std::nextafter(dT, 0.0), dBeforeX, dBeforeY);
        router.GetPosition(dT, dX, dY);
        EXPECT_NEAR(dBeforeX, dX, 1e-12) << "t = " << dT;
        EXPECT_NEAR(dBeforeY, dY, 1e-12) << "t = " << dT;
    }
}

// Untimed, the speed is one along the whole path: each point is reached at its share of the
// length, and repeated points take no time.
TEST(PathRouterTest, AnUntimedPathReachesEachPointAtItsShareOfTheLength)
{
    const TPathRouter router(PathOf({{0, 0}, {3, 4}, {3, 4}, {3, 9}, {0, 9}}), 26);
    const std::vector<double> expected = {0, 10, 10, 20, 26};
    ASSERT_EQ(router.Times().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(router.Times()[i], expected[i], 1e-12) << "point " << i;
    double dX = 0, dY = 0;
    router.GetPosition(15, dX, dY);
    EXPECT_NEAR(dX, 3, Tolerance);
    EXPECT_NEAR(dY, 6.5, Tolerance);
}

// The fast pass computes positions from the pieces a route reports: each piece must give what
// GetPosition gives, bit for bit, up to its end, and no further than where the route turns.
TEST(PathRouterTest, LinearPiecesGiveThePositionsUpToTheirEnd)
{
    const TPathSettings timed = PathOf({{0, 0, 0.5}, {4, 0, 0.75}, {4, 3, 1.25}, {-1, 2, 2}}, true);
    const TPathSettings untimed = PathOf({{-2, 1}, {0, 3}, {2, 1}, {2, 1}, {5, -4}});
    for (const TPathSettings& settings : {timed, untimed})
    {
        const TPathRouter router(settings, 2);
        const double dRate = 1000;
        for (std::int32_t j = 0; j < 2500; j += 7)
        {
            TLinearPiece piece;
            ASSERT_TRUE(router.GetLinearPiece(j / dRate, piece)) << "j " << j;
            for (std::int32_t i = j; i < 2500 && i / dRate < piece.dUntil; ++i)
            {
                const double dT = i / dRate;
                double dX = 0, dY = 0;
                router.GetPosition(dT, dX, dY);
                ASSERT_EQ(dT * piece.dVelocityX + piece.dStartX, dX) << "from " << j << ", " << i;
                ASSERT_EQ(dT * piece.dVelocityY + piece.dStartY, dY) << "from " << j << ", " << i;
            }
        }
    }
    // A piece of a straight segment ends at the next point's time.
    const TPathRouter router(timed, 2);
    TLinearPiece piece;
    ASSERT_TRUE(router.GetLinearPiece(0.8, piece));
    EXPECT_EQ(piece.dUntil, 1.25);
    ASSERT_TRUE(router.GetLinearPiece(7, piece));
    EXPECT_EQ(piece.dUntil, std::numeric_limits<double>::infinity());
    EXPECT_EQ(piece.dVelocityX, 0);
    // A curve has no pieces but its rests.
    const TPathRouter smooth(PathOf({{0, 0, 1}, {1, 1, 2}, {2, 0, 3}}, true, true), 2);
    EXPECT_FALSE(smooth.GetLinearPiece(1.5, piece));
    ASSERT_TRUE(smooth.GetLinearPiece(0.5, piece));
    EXPECT_EQ(piece.dUntil, 1);
}

// The path page makes a path router from the settings' path, which by default runs from
// (-2, 1) over (0, 3) to (2, 1) over the sound's length; a path that CheckPath refuses makes
// none, so that nothing renders from it.
TEST(MakeRouterFromTest, ThePathPageMakesAPathOrNoneForABadOne)
{
    TRouteSettings settings;
    settings.ePage = rpPath;
    ASSERT_EQ(settings.path.points.size(), 3u);
    EXPECT_FALSE(settings.path.bTimed);
    EXPECT_FALSE(settings.path.bSmooth);
    const auto router = MakeRouterFrom(settings, 4);
    ASSERT_NE(dynamic_cast<TPathRouter*>(router.get()), nullptr);
    for (const TimedPoint& p : {TimedPoint{0, -2, 1}, TimedPoint{2, 0, 3}, TimedPoint{4, 2, 1}})
    {
        double dX = 0, dY = 0;
        router->GetPosition(p.dT, dX, dY);
        EXPECT_NEAR(dX, p.dX, Tolerance) << "t = " << p.dT;
        EXPECT_NEAR(dY, p.dY, Tolerance) << "t = " << p.dT;
    }
    EXPECT_EQ(router->GetPoints().size(), 3u);

    settings.path.points.resize(1);
    EXPECT_EQ(MakeRouterFrom(settings, 4), nullptr);
}
} // namespace
