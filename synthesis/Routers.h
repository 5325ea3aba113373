#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One point a path passes through, in metres (x to the right, y forward), and the time in
// seconds the source is there (read only when the path is timed).
struct TPathPoint
{
    double dX = 0;
    double dY = 0;
    double dT = 0;
};

// A piece of a route on which the position at t is exactly (t * velocity x + start x,
// t * velocity y + start y), for every t from where it was asked up to but not including dUntil
// (infinite for a route that is one line).
struct TLinearPiece
{
    double dStartX = 0;
    double dStartY = 0;
    double dVelocityX = 0; // metres per second
    double dVelocityY = 0;
    double dUntil = 0; // seconds
};

// x and y along one stretch of a smooth path, as polynomials of the fifth degree in the arc
// length f from the stretch's start: ((((a5 f + a4) f + a3) f + a2) f + a1) f + a0, the
// coefficients a0 .. a5.
struct TPathStretch
{
    double adX[6];
    double adY[6];
};

// A piece of a route made of stretches of polynomials in the arc length (a segment of a smooth
// path), for every t from where it was asked up to but not including dUntil: the arc length
// a = (t - dFromT) * dSpeed lies on the stretch i = int(a * dInvStep) held to 0 .. iLast,
// f = a - i * dStep from its start, and the position is that stretch's at f. StretchIndex and
// CurvePosition compute it, so that whoever computes it otherwise (the fast pass, in lanes) can
// do the very same operations.
struct TCurvePiece
{
    const TPathStretch* pStretches = nullptr; // iLast + 1 of them
    double dFromT = 0;                        // seconds
    double dSpeed = 0;                        // metres per second along the arc
    double dStep = 0;                         // metres of arc per stretch
    double dInvStep = 0;
    std::int32_t iLast = 0;
    double dUntil = 0; // seconds
};

inline std::int32_t StretchIndex(const TCurvePiece& piece, double dT)
{
    const double dArc = (dT - piece.dFromT) * piece.dSpeed;
    const auto i = static_cast<std::int32_t>(dArc * piece.dInvStep);
    return i < 0 ? 0 : i > piece.iLast ? piece.iLast : i;
}

inline double StretchValue(const double (&adA)[6], double f)
{
    return ((((adA[5] * f + adA[4]) * f + adA[3]) * f + adA[2]) * f + adA[1]) * f + adA[0];
}

inline void CurvePosition(const TCurvePiece& piece, double dT, double& dX, double& dY)
{
    const std::int32_t i = StretchIndex(piece, dT);
    const double f = (dT - piece.dFromT) * piece.dSpeed - i * piece.dStep;
    const TPathStretch& stretch = piece.pStretches[i];
    dX = StretchValue(stretch.adX, f);
    dY = StretchValue(stretch.adY, f);
}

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
    // Writes the linear piece in force at dT and returns true when there is one, so that a
    // caller may compute the positions up to its end many at once; otherwise leaves piece alone.
    // A route with a linear motion is one piece without end.
    virtual bool GetLinearPiece(double dT, TLinearPiece& piece) const;
    // The same for a piece made of polynomials in the arc length; none but a smooth path has one.
    virtual bool GetCurvePiece(double dT, TCurvePiece& piece) const
    {
        (void)dT;
        (void)piece;
        return false;
    }
    // The points the route passes through, which the drawing marks; none for a line or a circle.
    virtual std::span<const TPathPoint> GetPoints() const { return {}; }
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

// The points a path passes through and how the source moves along them.
struct TPathSettings
{
    std::vector<TPathPoint> points;
    bool bTimed = false;  // each point's dT says when the source is there; otherwise constant
                          // speed along the whole path over the sound's length
    bool bSmooth = false; // a centripetal Catmull-Rom curve through the points, parametrised by
                          // arc length; otherwise straight segments
};

// Empty when the path can be rendered; otherwise the message a user sees (fewer than two
// points; times that do not increase; a value that is not finite).
std::string CheckPath(const TPathSettings& path);

// Reads a path's points from text: one point per line, "x,y" or "x,y,t" (spaces allowed
// around values), '#' starts a comment, blank lines are skipped; either every point has a
// time or none has. A path read with times is timed, one without is not; bSmooth is kept. On a
// fault (also any that CheckPath finds) returns false, leaves path alone and writes a message
// that names the line number and the value at fault.
bool ReadPathText(std::string_view text, TPathSettings& path, std::string& error);

// The path's points as ReadPathText reads them, one "x,y" or "x,y,t" line each, every number in
// the shortest form that reads back to the same value.
std::string WritePathText(const TPathSettings& path);

// A source moving through the points of a path (which CheckPath accepts). Untimed, it moves at
// one constant speed along the whole path in dDuration seconds, from P0 at 0 to Pn-1 at
// dDuration; timed, it is at each point at the point's time and moves at a constant speed along
// each segment between. Before the first time it rests at P0, after the last at Pn-1.
// A straight segment from time Ti to Ti+1 is computed as a line is, t * velocity + start, with
// the start P0 itself for a segment that starts at time 0: an untimed path of two points is the
// line between them, bit for bit. A smooth segment is a centripetal Catmull-Rom curve (the
// phantom points beyond the ends mirror the neighbour, so the curve leaves P0 towards P1 and
// reaches Pn-1 from Pn-2), tabulated at equal steps of arc length as polynomials in the arc
// length (ends, directions and curvatures on the curve), so that the speed keeps within about
// 1e-5 of its value;
// only where the curve turns round within millimetres (a path that nearly doubles back on
// itself) the cap on the stretches lets it stray further.
// Consecutive equal points are one point of the curve; a segment between them is a rest.
// Allocates its tables once, at construction; positions are then read from any thread.
class TPathRouter : public TRouter
{
public:
    // A curved segment is cut into the fewest of MinStretches, twice as many, ... up to
    // MaxStretches stretches of equal arc length whose polynomials keep the speed within
    // SpeedTolerance of constant.
    static constexpr int MinStretches = 8;
    static constexpr int MaxStretches = 1 << 14;
    static constexpr double SpeedTolerance = 1e-5;

    TPathRouter(const TPathSettings& path, double dDuration);
    ~TPathRouter() override = default;
    TPathRouter(const TPathRouter&) = delete; // its segments point into its own tables
    TPathRouter& operator=(const TPathRouter&) = delete;
    void GetPosition(double dT, double& dX, double& dY) const override;
    // Untimed: the whole path in one unit of t; timed: the first time at 0 and the last at 1.
    void SetUnitTime() override;
    bool GetLinearPiece(double dT, TLinearPiece& piece) const override;
    bool GetCurvePiece(double dT, TCurvePiece& piece) const override;
    std::span<const TPathPoint> GetPoints() const override { return m_Points; }

    // The times at which the source is at each point (the points' own when timed).
    const std::vector<double>& Times() const { return m_Times; }

private:
    // What the source does between two times: straight (and a rest, at no velocity), or along
    // a curve at dSpeed from the arc length 0 at dFromT.
    struct TSegment
    {
        TLinearPiece line;
        TCurvePiece curve; // curve.pStretches null: straight
    };
    // Where a curved segment's stretches are in m_Stretches; iFirst -1 for a straight one.
    struct TCurveTable
    {
        std::int32_t iFirst = -1;
        std::int32_t iCount = 0;
    };

    const TSegment& SegmentAt(double dT) const;
    // The times at constant speed over dDuration.
    void SetUntimed(double dDuration);
    // The segments for the times at which the source is at each point.
    void SetTimes(const std::vector<double>& times);

    std::vector<TPathPoint> m_Points;
    bool m_bTimed;
    std::vector<double> m_Lengths;     // each segment's length along the path
    std::vector<TCurveTable> m_Tables; // each segment's stretches
    std::vector<TPathStretch> m_Stretches;
    std::vector<double> m_Times;
    // Before the first time, each segment, after the last time: m_Times.size() + 1 of them,
    // segment k from m_Times[k - 1] up to m_Times[k].
    std::vector<TSegment> m_Segments;
};

// Which page of the line/circle/path page control is active; rpNone makes no router.
enum TRoutePage
{
    rpLine,
    rpCircle,
    rpPath,
    rpNone
};

// The route settings the main window keeps: the stored points in metres, the RPM, the path.
struct TRouteSettings
{
    TRoutePage ePage = rpLine;
    double dFromX = -2, dFromY = 1, dToX = 2, dToY = 1;
    double dCentreX = 0.5, dCentreY = 1, dStartX = 2, dStartY = 1;
    double dRpm = 60;
    TPathSettings path{{{-2, 1, 0}, {0, 3, 0}, {2, 1, 0}}};
};

// The router for the active page, owned by the caller, or null for rpNone and for a path that
// CheckPath refuses. A line and an untimed path take a dDuration of exactly 0 as 1.0 (the
// drawing passes 0).
std::unique_ptr<TRouter> MakeRouterFrom(const TRouteSettings& settings, double dDuration);
