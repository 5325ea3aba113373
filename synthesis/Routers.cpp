#include "synthesis/Routers.h"

#include "signal/FloatText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

bool TRouter::GetLinearPiece(double dT, TLinearPiece& piece) const
{
    (void)dT;
    TLinearPiece line;
    if (!GetLinearMotion(line.dStartX, line.dStartY, line.dVelocityX, line.dVelocityY))
        return false;
    line.dUntil = std::numeric_limits<double>::infinity();
    piece = line;
    return true;
}

TLineRouter::TLineRouter(double dDuration, double dFromX, double dFromY, double dToX, double dToY)
    : m_dStartX(dFromX), m_dStartY(dFromY), m_dVelocityX((dToX - dFromX) / dDuration),
      m_dVelocityY((dToY - dFromY) / dDuration)
{
}

void TLineRouter::GetPosition(double dT, double& dX, double& dY) const
{
    dX = dT * m_dVelocityX + m_dStartX;
    dY = dT * m_dVelocityY + m_dStartY;
}

bool TLineRouter::GetLinearMotion(double& dStartX, double& dStartY, double& dVelocityX,
                                  double& dVelocityY) const
{
    dStartX = m_dStartX;
    dStartY = m_dStartY;
    dVelocityX = m_dVelocityX;
    dVelocityY = m_dVelocityY;
    return true;
}

TCircRouter::TCircRouter(double dCentreX, double dCentreY, double dStartX, double dStartY,
                         double dRpm)
    : m_dCentreX(dCentreX), m_dCentreY(dCentreY)
{
    double dx = dStartX - dCentreX;
    const double dy = dStartY - dCentreY;
    m_dRadius = std::sqrt(dx * dx + dy * dy);
    if (m_dRadius == 0.0)
    {
        // A start point on the centre still needs a direction: a tiny circle starting at angle 0.
        dx = 0.0001;
        m_dRadius = dx * dx;
    }
    m_dStartAngle = std::atan2(dy, dx);
    m_dAngularSpeed = dRpm * 2.0 * std::numbers::pi * (1.0 / 60);
}

void TCircRouter::GetPosition(double dT, double& dX, double& dY) const
{
    const double dAngle = dT * m_dAngularSpeed + m_dStartAngle;
    dX = std::cos(dAngle) * m_dRadius + m_dCentreX;
    dY = std::sin(dAngle) * m_dRadius + m_dCentreY;
}

void TCircRouter::SetUnitTime()
{
    m_dAngularSpeed = 2 * std::numbers::pi;
}

bool TCircRouter::GetCentre(double& dX, double& dY) const
{
    dX = m_dCentreX;
    dY = m_dCentreY;
    return true;
}

namespace
{
std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view Blanks = " \t\r\f\v";
    const std::size_t iFirst = text.find_first_not_of(Blanks);
    if (iFirst == std::string_view::npos)
        return {};
    return text.substr(iFirst, text.find_last_not_of(Blanks) - iFirst + 1);
}

// The fault of the first point of points that makes a path unusable, and the point's index,
// or an empty text.
std::string PointFault(const std::vector<TPathPoint>& points, bool bTimed, std::size_t& iAt)
{
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const TPathPoint& p = points[i];
        iAt = i;
        const char* pName = !std::isfinite(p.dX)             ? "x"
                            : !std::isfinite(p.dY)           ? "y"
                            : bTimed && !std::isfinite(p.dT) ? "time"
                                                             : nullptr;
        if (pName != nullptr)
            return std::string("its ") + pName + " is not a finite number";
        if (bTimed && i > 0 && !(p.dT > points[i - 1].dT))
            return "its time " + NumberText(p.dT) + " is not after the time before it, " +
                   NumberText(points[i - 1].dT);
    }
    return {};
}

struct TVector
{
    double dX;
    double dY;
};

TVector operator+(TVector a, TVector b)
{
    return {a.dX + b.dX, a.dY + b.dY};
}
TVector operator-(TVector a, TVector b)
{
    return {a.dX - b.dX, a.dY - b.dY};
}
TVector operator*(double d, TVector a)
{
    return {d * a.dX, d * a.dY};
}
double Length(TVector a)
{
    return std::sqrt(a.dX * a.dX + a.dY * a.dY);
}

// One segment of a curve as a cubic in u from 0 to 1: c0 + c1 u + c2 u^2 + c3 u^3.
struct TSegmentCurve
{
    TVector c[4];

    TVector At(double u) const { return u * (u * (u * c[3] + c[2]) + c[1]) + c[0]; }
    TVector Tangent(double u) const { return u * (3 * u * c[3] + 2 * c[2]) + c[1]; }
    double Speed(double u) const { return Length(Tangent(u)); }
    // The arc length from u = a to u = b, by five-point Gauss-Legendre.
    double Arc(double a, double b) const
    {
        static constexpr double Nodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831,
                                            -0.9061798459386640, 0.9061798459386640};
        static constexpr double Weights[5] = {0.5688888888888889, 0.4786286704993665,
                                              0.4786286704993665, 0.2369268850561891,
                                              0.2369268850561891};
        const double dMid = (a + b) / 2;
        const double dHalf = (b - a) / 2;
        double dSum = 0;
        for (int i = 0; i < 5; ++i)
            dSum += Weights[i] * Speed(dMid + dHalf * Nodes[i]);
        return dSum * dHalf;
    }
};

// The centripetal Catmull-Rom segment from q[1] to q[2] with its neighbours q[0] and q[3], in
// the Hermite form whose tangents are those of the curve through the four with knots spaced by
// the square root of the distance.
TSegmentCurve CatmullRom(const TVector (&q)[4])
{
    double adGap[3];
    for (int i = 0; i < 3; ++i)
        adGap[i] = std::sqrt(Length(q[i + 1] - q[i]));
    const auto Slope = [&](int i) // the curve's derivative at q[i] against its knots
    {
        const double d0 = adGap[i - 1];
        const double d1 = adGap[i];
        return (1 / d0) * (q[i] - q[i - 1]) - (1 / (d0 + d1)) * (q[i + 1] - q[i - 1]) +
               (1 / d1) * (q[i + 1] - q[i]);
    };
    const TVector m1 = adGap[1] * Slope(1);
    const TVector m2 = adGap[1] * Slope(2);
    TSegmentCurve curve;
    curve.c[0] = q[1];
    curve.c[1] = m1;
    curve.c[2] = 3 * (q[2] - q[1]) - 2 * m1 - m2;
    curve.c[3] = 2 * (q[1] - q[2]) + m1 + m2;
    return curve;
}

// The direction of travel at u, also where the curve stands still for an instant (a point that
// the path leaves the way it came): then the direction just before or after it.
TVector Direction(const TSegmentCurve& curve, double u)
{
    TVector t = curve.Tangent(u);
    double dLength = Length(t);
    if (!(dLength > 1e-12 * Length(curve.c[1]) + 1e-300))
    {
        constexpr double Nudge = 1e-6;
        t = u > 0.5 ? curve.At(u) - curve.At(u - Nudge) : curve.At(u + Nudge) - curve.At(u);
        dLength = Length(t);
    }
    return dLength > 0 ? (1 / dLength) * t : TVector{0, 0};
}

// The curve's parameter at which its arc length from 0 is dArc: located on a fine table of
// arc lengths (adTable[g] at u = g / iGrid) and settled by Newton's steps.
double ParameterAt(const TSegmentCurve& curve, const std::vector<double>& adTable, double dArc)
{
    const int iGrid = static_cast<int>(adTable.size()) - 1;
    const auto itUpper = std::upper_bound(adTable.begin(), adTable.end(), dArc);
    const int g = std::clamp(static_cast<int>(itUpper - adTable.begin()) - 1, 0, iGrid - 1);
    const double dLow = static_cast<double>(g) / iGrid;
    const double dHigh = static_cast<double>(g + 1) / iGrid;
    const double dSpan = adTable[g + 1] - adTable[g];
    double u = dSpan > 0 ? dLow + (dArc - adTable[g]) / dSpan * (dHigh - dLow) : dLow;
    for (int i = 0; i < 8; ++i)
    {
        const double dError = adTable[g] + curve.Arc(dLow, u) - dArc;
        const double dSpeed = curve.Speed(u);
        if (!(dSpeed > 0) || std::fabs(dError) <= 1e-14 * adTable.back())
            break;
        u = std::clamp(u - dError / dSpeed, dLow, dHigh);
    }
    return u;
}
// Where the curve is at u, the direction of travel and the curvature vector (the second
// derivative against the arc length); none where the curve stands still.
struct TCurveNode
{
    TVector at;
    TVector direction;
    TVector curvature;
};

TCurveNode NodeAt(const TSegmentCurve& curve, double u, TVector at)
{
    TCurveNode node{at, Direction(curve, u), {0, 0}};
    const TVector velocity = curve.Tangent(u);
    const double dSpeed = Length(velocity);
    if (dSpeed > 1e-9 * Length(curve.c[1]) + 1e-300)
    {
        const TVector second = u * (6 * curve.c[3]) + 2 * curve.c[2];
        const TVector along = (1 / dSpeed) * velocity;
        const double dAlong = second.dX * along.dX + second.dY * along.dY;
        node.curvature = (1 / (dSpeed * dSpeed)) * (second - dAlong * along);
    }
    return node;
}

// A stretch's polynomials and how far its speed strays from 1 inside it.
struct TStretchFit
{
    TPathStretch stretch;
    double dDeviation;
};

// The polynomials in arc length (of length h) that meet both nodes' points and directions,
// and their curvatures as well when bCurvature is set, in the form in f / h.
TStretchFit FitStretch(const TCurveNode& start, const TCurveNode& end, double h, bool bCurvature)
{
    const TVector d = end.at - start.at;
    const TVector v0 = h * start.direction;
    const TVector v1 = h * end.direction;
    const TVector a0 = bCurvature ? (h * h) * start.curvature : TVector{0, 0};
    const TVector a1 = bCurvature ? (h * h) * end.curvature : TVector{0, 0};
    TVector q[6] = {start.at, v0, 0.5 * a0, 3 * d - 2 * v0 - v1, -2 * d + v0 + v1, {0, 0}};
    if (bCurvature)
    {
        q[3] = 10 * d - 6 * v0 - 4 * v1 - 1.5 * a0 + 0.5 * a1;
        q[4] = -15 * d + 8 * v0 + 7 * v1 + 1.5 * a0 - a1;
        q[5] = 6 * d - 3 * v0 - 3 * v1 - 0.5 * a0 + 0.5 * a1;
    }
    // The same in f.
    double dPower = 1;
    for (int i = 1; i < 6; ++i)
    {
        dPower *= h;
        q[i] = (1 / dPower) * q[i];
    }
    TStretchFit fit{{}, 0};
    for (int i = 0; i < 6; ++i)
    {
        fit.stretch.adX[i] = q[i].dX;
        fit.stretch.adY[i] = q[i].dY;
    }
    // The speed is 1 at the ends; inside it is checked at the quarters.
    for (double dQuarter : {0.25, 0.5, 0.75})
    {
        const double f = dQuarter * h;
        TVector velocity = 5 * q[5];
        for (int i = 4; i >= 1; --i)
            velocity = f * velocity + static_cast<double>(i) * q[i];
        fit.dDeviation = std::max(fit.dDeviation, std::fabs(Length(velocity) - 1));
    }
    return fit;
}

// Of the two fits, the one whose speed strays less: the one with the curvatures but where the
// curve turns so sharply (it nearly doubles back) that they throw it off.
TStretchFit FitStretch(const TCurveNode& start, const TCurveNode& end, double h)
{
    const TStretchFit withCurvature = FitStretch(start, end, h, true);
    if (withCurvature.dDeviation <= TPathRouter::SpeedTolerance)
        return withCurvature;
    const TStretchFit without = FitStretch(start, end, h, false);
    return without.dDeviation < withCurvature.dDeviation ? without : withCurvature;
}

// Tabulates a curved segment from its curve and its arc lengths at equal steps of the curve's
// parameter: the fewest stretches that keep the speed within the tolerance, each fitted to the
// curve's points, directions and curvatures at both its ends, added to stretches. Returns their
// number.
int AddStretches(const TSegmentCurve& curve, const std::vector<double>& adTable, TVector from,
                 TVector to, std::vector<TPathStretch>& stretches)
{
    constexpr int MinStretches = TPathRouter::MinStretches;
    constexpr int MaxStretches = TPathRouter::MaxStretches;
    constexpr double SpeedTolerance = TPathRouter::SpeedTolerance;
    const double dLength = adTable.back();
    const std::size_t iFirst = stretches.size();
    for (int iCount = MinStretches;; iCount *= 2)
    {
        stretches.resize(iFirst);
        const double h = dLength / iCount;
        double dWorst = 0;
        TCurveNode start = NodeAt(curve, 0, from);
        for (int k = 0; k < iCount; ++k)
        {
            const bool bLast = k + 1 == iCount;
            const double u = bLast ? 1.0 : ParameterAt(curve, adTable, dLength * (k + 1) / iCount);
            const TCurveNode end = NodeAt(curve, u, bLast ? to : curve.At(u));
            const TStretchFit fit = FitStretch(start, end, h);
            stretches.push_back(fit.stretch);
            dWorst = std::max(dWorst, fit.dDeviation);
            start = end;
        }
        if (dWorst <= SpeedTolerance || iCount >= MaxStretches)
            return iCount;
        // The deviation falls about as the fourth power of the stretches' length: the next try
        // is the count that should meet the tolerance.
        while (iCount < MaxStretches / 2 && dWorst > 16 * SpeedTolerance)
        {
            iCount *= 2;
            dWorst /= 16;
        }
    }
}
} // namespace

std::string CheckPath(const TPathSettings& path)
{
    if (path.points.size() < 2)
        return "A path needs at least two points";
    std::size_t iAt = 0;
    const std::string fault = PointFault(path.points, path.bTimed, iAt);
    if (!fault.empty())
        return "Point " + std::to_string(iAt + 1) + " of the path: " + fault;
    return {};
}

bool ReadPathText(std::string_view text, TPathSettings& path, std::string& error)
{
    std::vector<TPathPoint> points;
    std::vector<int> lines; // the line of each point
    bool bTimed = false;
    int iLine = 0;
    while (!text.empty() || iLine == 0)
    {
        ++iLine;
        const std::size_t iEnd = text.find('\n');
        std::string_view line = text.substr(0, iEnd);
        text = iEnd == std::string_view::npos ? std::string_view() : text.substr(iEnd + 1);
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const std::string where = "Line " + std::to_string(iLine) + ": ";
        double adValues[3] = {0, 0, 0};
        int iCount = 0;
        for (std::string_view rest = line;; ++iCount)
        {
            const std::size_t iComma = rest.find(',');
            const std::string_view field = Trimmed(rest.substr(0, iComma));
            if (iCount == 3)
            {
                error = where + "'" + std::string(line) + "' has more than x,y,t";
                return false;
            }
            if (!ParsePlainNumber(field, adValues[iCount]))
            {
                error = where + "'" + std::string(field) + "' is not a number";
                return false;
            }
            if (!std::isfinite(adValues[iCount]))
            {
                error = where + "'" + std::string(field) + "' is not a finite number";
                return false;
            }
            if (iComma == std::string_view::npos)
                break;
            rest = rest.substr(iComma + 1);
        }
        ++iCount;
        if (iCount < 2)
        {
            error = where + "'" + std::string(line) + "' is not x,y or x,y,t";
            return false;
        }
        const bool bHasTime = iCount == 3;
        if (points.empty())
            bTimed = bHasTime;
        else if (bHasTime != bTimed)
        {
            error =
                where + "'" + std::string(line) + "' " +
                (bHasTime ? "has a time, but line " + std::to_string(lines.front()) + " has none"
                          : "has no time, but line " + std::to_string(lines.front()) + " has one");
            return false;
        }
        if (bTimed && !points.empty() && !(adValues[2] > points.back().dT))
        {
            error = where + "the time " + NumberText(adValues[2]) +
                    " is not after the time of line " + std::to_string(lines.back()) + ", " +
                    NumberText(points.back().dT);
            return false;
        }
        points.push_back({adValues[0], adValues[1], bTimed ? adValues[2] : 0.0});
        lines.push_back(iLine);
    }
    if (points.size() < 2)
    {
        error = "A path needs at least two points; the text has " + std::to_string(points.size());
        return false;
    }
    path.points = std::move(points);
    path.bTimed = bTimed;
    return true;
}

std::string WritePathText(const TPathSettings& path)
{
    std::string text;
    for (const TPathPoint& p : path.points)
    {
        text += NumberText(p.dX) + "," + NumberText(p.dY);
        if (path.bTimed)
            text += "," + NumberText(p.dT);
        text += '\n';
    }
    return text;
}

TPathRouter::TPathRouter(const TPathSettings& path, double dDuration)
    : m_Points(path.points), m_bTimed(path.bTimed)
{
    const std::size_t n = m_Points.size();
    const auto Point = [&](std::size_t i) { return TVector{m_Points[i].dX, m_Points[i].dY}; };
    // The curve's points: consecutive equal points are one.
    std::vector<TVector> distinct;
    std::vector<std::size_t> aiDistinct(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        if (distinct.empty() || Point(i).dX != distinct.back().dX ||
            Point(i).dY != distinct.back().dY)
            distinct.push_back(Point(i));
        aiDistinct[i] = distinct.size() - 1;
    }
    const std::size_t iDistinct = distinct.size();
    // Beyond the ends, phantom points mirror the neighbour through the end point.
    const auto Distinct = [&](std::ptrdiff_t j)
    {
        if (j < 0)
            return 2 * distinct[0] - distinct[1];
        if (j >= static_cast<std::ptrdiff_t>(iDistinct))
            return 2 * distinct[iDistinct - 1] - distinct[iDistinct - 2];
        return distinct[static_cast<std::size_t>(j)];
    };

    constexpr int Grid = 64;
    m_Lengths.assign(n - 1, 0.0);
    m_Tables.assign(n - 1, TCurveTable{});
    for (std::size_t i = 0; i + 1 < n; ++i)
    {
        const TVector from = Point(i);
        const TVector to = Point(i + 1);
        if (from.dX == to.dX && from.dY == to.dY)
            continue;
        if (!path.bSmooth)
        {
            m_Lengths[i] = std::hypot(to.dX - from.dX, to.dY - from.dY);
            continue;
        }
        const auto a = static_cast<std::ptrdiff_t>(aiDistinct[i]);
        const TSegmentCurve curve = CatmullRom({Distinct(a - 1), from, to, Distinct(a + 2)});
        std::vector<double> adTable(Grid + 1, 0.0);
        for (int g = 0; g < Grid; ++g)
            adTable[g + 1] = adTable[g] + curve.Arc(static_cast<double>(g) / Grid,
                                                    static_cast<double>(g + 1) / Grid);
        const double dLength = adTable[Grid];
        m_Lengths[i] = dLength;
        m_Tables[i].iFirst = static_cast<std::int32_t>(m_Stretches.size());
        m_Tables[i].iCount = AddStretches(curve, adTable, from, to, m_Stretches);
    }
    if (m_bTimed)
    {
        std::vector<double> times(n);
        for (std::size_t i = 0; i < n; ++i)
            times[i] = m_Points[i].dT;
        SetTimes(times);
    }
    else
        SetUntimed(dDuration);
}

void TPathRouter::SetUntimed(double dDuration)
{
    const std::size_t n = m_Points.size();
    double dTotal = 0;
    for (double dLength : m_Lengths)
        dTotal += dLength;
    // One constant speed: each point is reached at its share of the whole length. A path that
    // does not move spends equal times at its points.
    std::vector<double> times(n);
    double dSoFar = 0;
    times[0] = 0;
    for (std::size_t i = 1; i + 1 < n; ++i)
    {
        dSoFar += m_Lengths[i - 1];
        times[i] = dTotal > 0 ? dDuration * (dSoFar / dTotal)
                              : dDuration * (static_cast<double>(i) / static_cast<double>(n - 1));
    }
    times[n - 1] = dDuration;
    SetTimes(times);
}

void TPathRouter::SetTimes(const std::vector<double>& times)
{
    const std::size_t n = m_Points.size();
    m_Times = times;
    m_Segments.assign(n + 1, TSegment{});
    const TPathPoint& first = m_Points.front();
    const TPathPoint& last = m_Points.back();
    m_Segments[0].line = {first.dX, first.dY, 0, 0, m_Times[0]};
    m_Segments[n].line = {last.dX, last.dY, 0, 0, std::numeric_limits<double>::infinity()};
    for (std::size_t k = 1; k < n; ++k)
    {
        const TPathPoint& from = m_Points[k - 1];
        const TPathPoint& to = m_Points[k];
        const double dFrom = m_Times[k - 1];
        const double dDuration = m_Times[k] - dFrom;
        TSegment& segment = m_Segments[k];
        segment.line.dUntil = m_Times[k];
        const TCurveTable& table = m_Tables[k - 1];
        if (table.iFirst >= 0 && dDuration > 0)
        {
            TCurvePiece& curve = segment.curve;
            curve.pStretches = m_Stretches.data() + table.iFirst;
            curve.dFromT = dFrom;
            curve.dSpeed = m_Lengths[k - 1] / dDuration;
            curve.dStep = m_Lengths[k - 1] / table.iCount;
            curve.dInvStep = table.iCount / m_Lengths[k - 1];
            curve.iLast = table.iCount - 1;
            curve.dUntil = m_Times[k];
            continue;
        }
        // A straight segment is a line through its start at its own time: at time 0 the
        // start is the point itself, as the line's is.
        TLinearPiece& line = segment.line;
        line.dVelocityX = dDuration > 0 ? (to.dX - from.dX) / dDuration : 0.0;
        line.dVelocityY = dDuration > 0 ? (to.dY - from.dY) / dDuration : 0.0;
        line.dStartX = dFrom == 0.0 ? from.dX : from.dX - dFrom * line.dVelocityX;
        line.dStartY = dFrom == 0.0 ? from.dY : from.dY - dFrom * line.dVelocityY;
    }
}

void TPathRouter::GetPosition(double dT, double& dX, double& dY) const
{
    const TSegment& segment = SegmentAt(dT);
    if (segment.curve.pStretches != nullptr)
    {
        CurvePosition(segment.curve, dT, dX, dY);
        return;
    }
    dX = dT * segment.line.dVelocityX + segment.line.dStartX;
    dY = dT * segment.line.dVelocityY + segment.line.dStartY;
}

void TPathRouter::SetUnitTime()
{
    if (!m_bTimed)
    {
        SetUntimed(1.0);
        return;
    }
    const std::size_t n = m_Points.size();
    const double dFirst = m_Points.front().dT;
    const double dSpan = m_Points.back().dT - dFirst;
    std::vector<double> times(n);
    for (std::size_t i = 0; i < n; ++i)
        times[i] = (m_Points[i].dT - dFirst) / dSpan;
    times.front() = 0;
    times.back() = 1;
    SetTimes(times);
}

const TPathRouter::TSegment& TPathRouter::SegmentAt(double dT) const
{
    const auto k = std::upper_bound(m_Times.begin(), m_Times.end(), dT) - m_Times.begin();
    return m_Segments[static_cast<std::size_t>(k)];
}

bool TPathRouter::GetLinearPiece(double dT, TLinearPiece& piece) const
{
    const TSegment& segment = SegmentAt(dT);
    if (segment.curve.pStretches != nullptr)
        return false;
    piece = segment.line;
    return true;
}

bool TPathRouter::GetCurvePiece(double dT, TCurvePiece& piece) const
{
    const TSegment& segment = SegmentAt(dT);
    if (segment.curve.pStretches == nullptr)
        return false;
    piece = segment.curve;
    return true;
}

std::unique_ptr<TRouter> MakeRouterFrom(const TRouteSettings& settings, double dDuration)
{
    switch (settings.ePage)
    {
    case rpLine:
        return std::make_unique<TLineRouter>(dDuration == 0.0 ? 1.0 : dDuration, settings.dFromX,
                                             settings.dFromY, settings.dToX, settings.dToY);
    case rpCircle:
        return std::make_unique<TCircRouter>(settings.dCentreX, settings.dCentreY, settings.dStartX,
                                             settings.dStartY, settings.dRpm);
    case rpPath:
        if (!CheckPath(settings.path).empty())
            return nullptr;
        return std::make_unique<TPathRouter>(settings.path, dDuration == 0.0 ? 1.0 : dDuration);
    case rpNone:
        break;
    }
    return nullptr;
}
