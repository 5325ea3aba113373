#pragma once

#include <memory>

// Where the sound source is at time t, in metres: x to the right, y forward. A router is made
// for one rendering pass or one repaint and discarded after it.
class TRouter
{
public:
    virtual ~TRouter() = default;
    virtual void GetPosition(double dT, double& dX, double& dY) const = 0;
    // Rescales time so that t from 0 to 1 covers the whole route, for drawing it.
    virtual void SetUnitTime() {}
    // Writes the route's centre and returns true if it has one; otherwise leaves both alone.
    virtual bool GetCentre(double& dX, double& dY) const
    {
        (void)dX;
        (void)dY;
        return false;
    }
    // Writes the start point and the velocity and returns true when the position at t is
    // exactly (t * velocity x + start x, t * velocity y + start y), so that a caller may compute
    // many positions at once; otherwise leaves all four alone.
    virtual bool GetLinearMotion(double& dStartX, double& dStartY, double& dVelocityX,
                                 double& dVelocityY) const
    {
        (void)dStartX;
        (void)dStartY;
        (void)dVelocityX;
        (void)dVelocityY;
        return false;
    }
};

// A straight line from the From point to the To point, travelled at constant speed in dDuration
// seconds; times outside 0..dDuration extrapolate along the line.
class TLineRouter : public TRouter
{
public:
    double m_dStartX;
    double m_dStartY;
    double m_dVelocityX; // metres per second
    double m_dVelocityY;

    // dDuration must not be 0.
    TLineRouter(double dDuration, double dFromX, double dFromY, double dToX, double dToY);
    ~TLineRouter() override = default;
    void GetPosition(double dT, double& dX, double& dY) const override;
    bool GetLinearMotion(double& dStartX, double& dStartY, double& dVelocityX,
                         double& dVelocityY) const override;
};

// A circle around a centre through a start point, travelled at a constant number of revolutions
// per minute; positive turns from +x towards +y. A start point on the centre gives a circle of
// 1e-8 m starting at angle 0.
class TCircRouter : public TRouter
{
public:
    double m_dCentreX;
    double m_dCentreY;
    double m_dRadius;
    double m_dAngularSpeed; // radians per second
    double m_dStartAngle;   // radians

    TCircRouter(double dCentreX, double dCentreY, double dStartX, double dStartY, double dRpm);
    ~TCircRouter() override = default;
    void GetPosition(double dT, double& dX, double& dY) const override;
    // One revolution per unit of t, whatever the speed was.
    void SetUnitTime() override;
    bool GetCentre(double& dX, double& dY) const override;
};

// Which page of the line/circle page control is active; rpNone makes no router.
enum TRoutePage
{
    rpLine,
    rpCircle,
    rpNone
};

// The route settings the main window keeps: the stored points in metres and the RPM.
struct TRouteSettings
{
    TRoutePage ePage = rpLine;
    double dFromX = -2, dFromY = 1, dToX = 2, dToY = 1;
    double dCentreX = 0.5, dCentreY = 1, dStartX = 2, dStartY = 1;
    double dRpm = 60;
};

// The router for the active page, owned by the caller, or null for rpNone. A line takes a
// dDuration of exactly 0 as 1.0 (the drawing passes 0).
std::unique_ptr<TRouter> MakeRouterFrom(const TRouteSettings& settings, double dDuration);
