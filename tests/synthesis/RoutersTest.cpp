#include "synthesis/Routers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A polygon of N corners on a circle, travelled untimed in the circle's period, is at each corner
// when the circle is and in between on the chord: the largest distance from the circle's
// source is the sagitta r (1 - cos(pi / N)), met half-way along each chord, so it falls as
// 1 / N^2. The smooth path through the same corners keeps far closer away from its two ends
// (where the mirrored phantom points, not the circle, set its direction).
TEST(PathRouterTest, APolygonOnACircleTendsToTheCircle)
{
    constexpr double CentreX = 0.5, CentreY = 1, Radius = 1.5, Duration = 3;
    const TCircRouter circle(CentreX, CentreY, CentreX + Radius, CentreY, 60 / Duration);
    for (int iCorners : {16, 64, 256})
    {
        TPathSettings polygon;
        for (int k = 0; k <= iCorners; ++k)
        {
            const double dAngle = 2 * std::numbers::pi * k / iCorners;
            polygon.points.push_back(
                {CentreX + Radius * std::cos(dAngle), CentreY + Radius * std::sin(dAngle), 0});
        }
        const double dSagitta = Radius * (1 - std::cos(std::numbers::pi / iCorners));
        for (bool bSmooth : {false, true})
        {
            polygon.bSmooth = bSmooth;
            const TPathRouter path(polygon, Duration);
            double dWorst = 0;
            for (int j = 0; j <= 20000; ++j)
            {
                const double dT = Duration * j / 20000;
                if (bSmooth && (dT < Duration / iCorners || dT > Duration - Duration / iCorners))
                    continue;
                double dPathX = 0, dPathY = 0, dCircleX = 0, dCircleY = 0;
                path.GetPosition(dT, dPathX, dPathY);
                circle.GetPosition(dT, dCircleX, dCircleY);
                dWorst = std::max(dWorst, std::hypot(dPathX - dCircleX, dPathY - dCircleY));
            }
            SCOPED_TRACE(std::to_string(iCorners) + " corners" + (bSmooth ? ", smooth" : ""));
            if (bSmooth)
                EXPECT_LT(dWorst, dSagitta / 10);
            else
            {
                EXPECT_LE(dWorst, dSagitta * (1 + 1e-9));
                EXPECT_GT(dWorst, dSagitta * 0.99);
            }
        }
    }
}

// The smooth path's speed, measured over steps of 0.1 ms, is one constant along the whole path
// to within 5e-5 of itself (the tables hold it within 1e-5 at the quarters of each stretch), and
// the curve passes through each point at its time.
TEST(PathRouterTest, ASmoothPathKeepsOneSpeedAndPassesThroughItsPoints)
{
    TPathSettings wander;
    for (int k = 0; k < 20; ++k)
    {
        const double dRadius = 2 + 0.8 * std::sin(k * 1.7);
        wander.points.push_back({dRadius * std::cos(k * 0.35), dRadius * std::sin(k * 0.35), 0});
    }
    const TPathSettings uneven = PathOf({{0, 0}, {1, 0}, {1.05, 0.1}, {3, 2}, {-1, 4}}, false);
    for (TPathSettings path : {wander, uneven, TRouteSettings{}.path})
    {
        path.bSmooth = true;
        const TPathRouter router(path, 10);
        for (std::size_t i = 0; i < path.points.size(); ++i)
        {
            double dX = 0, dY = 0;
            router.GetPosition(router.Times()[i], dX, dY);
            EXPECT_EQ(dX, path.points[i].dX) << "point " << i;
            EXPECT_EQ(dY, path.points[i].dY) << "point " << i;
        }
        constexpr double Step = 1e-4;
        double dLastX = 0, dLastY = 0, dLow = 1e300, dHigh = 0;
        router.GetPosition(0, dLastX, dLastY);
        for (int j = 1; j <= 100000; ++j)
        {
            double dX = 0, dY = 0;
            router.GetPosition(j * Step, dX, dY);
            const double dSpeed = std::hypot(dX - dLastX, dY - dLastY) / Step;
            dLow = std::min(dLow, dSpeed);
            dHigh = std::max(dHigh, dSpeed);
            dLastX = dX;
            dLastY = dY;
        }
        EXPECT_LT((dHigh - dLow) / dLow, 5e-5) << path.points.size() << " points";
    }
}

// Through points on a line, however unevenly spaced, the smooth path is that line, from the
// first point to the last without going beyond either; it leaves the first point towards the
// second.
TEST(PathRouterTest, ASmoothPathNeitherOvershootsNorLoops)
{
    const TPathRouter line(PathOf({{0, 0}, {0.1, 0}, {3, 0}, {3.05, 0}}, false, true), 1);
    double dLastX = -1;
    for (int j = 0; j <= 1000; ++j)
    {
        double dX = 0, dY = 0;
        line.GetPosition(j / 1000.0, dX, dY);
        EXPECT_NEAR(dY, 0, 1e-12) << "j " << j;
        EXPECT_GE(dX, dLastX) << "j " << j;
        EXPECT_LE(dX, 3.05 + 1e-12) << "j " << j;
        dLastX = dX;
    }
    const TPathRouter bend(PathOf({{0, 0}, {1, 0}, {1, 1}}, false, true), 1);
    double dX = 0, dY = 0;
    bend.GetPosition(1e-4, dX, dY);
    EXPECT_GT(dX, 0);
    EXPECT_LT(std::fabs(dY), dX * 1e-3);
}

// Drawing runs t from 0 to 1 over the whole path: untimed from the first point to the last,
// timed from the first time to the last, the times' proportions kept.
TEST(PathRouterTest, UnitTimeCoversThePathFromItsFirstPointToItsLast)
{
    for (bool bTimed : {false, true})
        for (bool bSmooth : {false, true})
        {
            TPathRouter router(
                PathOf({{-2, 1, 3}, {0, 3, 5}, {2, 1, 11}, {1, -1, 13}}, bTimed, bSmooth), 40);
            router.SetUnitTime();
            SCOPED_TRACE(std::string(bTimed ? "timed" : "untimed") + (bSmooth ? ", smooth" : ""));
            EXPECT_EQ(router.Times().front(), 0);
            EXPECT_EQ(router.Times().back(), 1);
            if (bTimed)
            {
                EXPECT_NEAR(router.Times()[2], 0.8, 1e-15);
            }
            double dX = 0, dY = 0;
            router.GetPosition(0, dX, dY);
            EXPECT_EQ(dX, -2);
            router.GetPosition(std::nextafter(1.0, 0.0), dX, dY);
            EXPECT_NEAR(dX, 1, 1e-9);
            EXPECT_NEAR(dY, -1, 1e-9);
        }
}

TEST(CheckPathTest, NamesWhatMakesAPathUnusable)
{
    const double dInf = std::numeric_limits<double>::infinity();
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    struct TCase
    {
        TPathSettings path;
        const char* pszMessage;
    };
    for (const TCase& c : {
             TCase{PathOf({}), "A path needs at least two points"},
             TCase{PathOf({{1, 2, 0}}), "A path needs at least two points"},
             TCase{PathOf({{1, 2}, {dNaN, 0}}),
                   "Point 2 of the path: its x is not a finite number"},
             TCase{PathOf({{1, dInf}, {0, 0}}),
                   "Point 1 of the path: its y is not a finite number"},
             TCase{PathOf({{0, 0, 0}, {1, 1, dInf}}, true),
                   "Point 2 of the path: its time is not a finite number"},
             TCase{PathOf({{0, 0, 0}, {1, 1, 2}, {2, 2, 2}}, true),
                   "Point 3 of the path: its time 2 is not after the time before it, 2"},
             TCase{PathOf({{0, 0, 1}, {1, 1, 0.5}}, true),
                   "Point 2 of the path: its time 0.5 is not after the time before it, 1"},
             TCase{PathOf({{0, 0}, {0, 0}}), ""},
             TCase{PathOf({{0, 0, 5}, {0, 0, 3}}, false), ""}, // times are not read untimed
             TCase{PathOf({{0, 0, -1}, {1, 1, 0}}, true), ""},
         })
        EXPECT_EQ(CheckPath(c.path), c.pszMessage) << c.pszMessage;
}

TEST(ReadPathTextTest, ReadsPointsWithOrWithoutTimes)
{
    struct TCase
    {
        const char* pszText;
        std::vector<TPathPoint> points;
        bool bTimed;
    };
    for (const TCase& c : {
             TCase{"-2,1\n0,3\n2,1\n", {{-2, 1}, {0, 3}, {2, 1}}, false},
             TCase{"# a corner\n\n  1.5 , -2\t\r\n+3,4e-1  # end\n", {{1.5, -2}, {3, 0.4}}, false},
             TCase{"0,0,0\n1,0,0.5\n1,1,2", {{0, 0, 0}, {1, 0, 0.5}, {1, 1, 2}}, true},
             TCase{"0,0,-1\r\n#\r\n1,0,1\r\n", {{0, 0, -1}, {1, 0, 1}}, true},
         })
    {
        TPathSettings path;
        path.bSmooth = true;
        std::string error;
        ASSERT_TRUE(ReadPathText(c.pszText, path, error)) << c.pszText << ": " << error;
        EXPECT_EQ(path.bTimed, c.bTimed) << c.pszText;
        EXPECT_TRUE(path.bSmooth) << c.pszText;
        ASSERT_EQ(path.points.size(), c.points.size()) << c.pszText;
        for (std::size_t i = 0; i < c.points.size(); ++i)
        {
            EXPECT_EQ(path.points[i].dX, c.points[i].dX) << c.pszText << ", point " << i;
            EXPECT_EQ(path.points[i].dY, c.points[i].dY) << c.pszText << ", point " << i;
            EXPECT_EQ(path.points[i].dT, c.points[i].dT) << c.pszText << ", point " << i;
        }
        // What WritePathText writes reads back to the same path.
        TPathSettings again;
        ASSERT_TRUE(ReadPathText(WritePathText(path), again, error)) << error;
        EXPECT_EQ(again.bTimed, path.bTimed);
        ASSERT_EQ(again.points.size(), path.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(std::memcmp(&again.points[i], &path.points[i], sizeof(TPathPoint)), 0);
    }
}

TEST(ReadPathTextTest, NamesTheLineAndTheValueAtFaultAndKeepsThePath)
{
    struct TCase
    {
        const char* pszText;
        const char* pszMessage;
    };
    for (const TCase& c : {
             TCase{"", "A path needs at least two points; the text has 0"},
             TCase{"# only\n1,2\n", "A path needs at least two points; the text has 1"},
             TCase{"1,2\n3,x\n", "Line 2: 'x' is not a number"},
             TCase{"1,2\n\n3,4,\n", "Line 3: '' is not a number"},
             TCase{"1,2\n3\n", "Line 2: '3' is not x,y or x,y,t"},
             TCase{"1,2,3,4\n", "Line 1: '1,2,3,4' has more than x,y,t"},
             TCase{"1,2\n3,4\n5,1e999\n", "Line 3: '1e999' is not a number"},
             TCase{"1,2\ninf,4\n", "Line 2: 'inf' is not a finite number"},
             TCase{"1,2\n3 4,5\n", "Line 2: '3 4' is not a number"},
             TCase{"1,2\n3,4,5\n", "Line 2: '3,4,5' has a time, but line 1 has none"},
             TCase{"#\n1,2,0\n3,4\n", "Line 3: '3,4' has no time, but line 2 has one"},
             TCase{"0,0,1\n1,1,2\n2,2,2\n",
                   "Line 3: the time 2 is not after the time of line 2, 2"},
             TCase{"1,2\n+-3,4\n", "Line 2: '+-3' is not a number"},
             TCase{"1;2\n3,4\n", "Line 1: '1;2' is not a number"},
         })
    {
        TPathSettings path = TRouteSettings{}.path;
        std::string error;
        EXPECT_FALSE(ReadPathText(c.pszText, path, error)) << c.pszText;
        EXPECT_EQ(error, c.pszMessage) << c.pszText;
        EXPECT_EQ(path.points.size(), 3u) << c.pszText;
        EXPECT_EQ(path.points[1].dY, 3) << c.pszText;
    }
}
} // namespace
