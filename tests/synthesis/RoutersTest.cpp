#include "synthesis/Routers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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
} // namespace
