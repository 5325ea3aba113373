/*
 * Renders a moving source as two receivers hear it, one frame at a time. SetUpRoutedPass turns the
 * settings into metres and radians and makes the router; for each frame the router gives a
 * position, and Receive turns it into a delayed value per receiver, with direction and fading if
 * set. The frame loop gathers the peak, the nearest distance and the delay curve; only then can a
 * second loop scale both channels and store 16-bit samples.
 */
#include "synthesis/RenderRouted.h"

#include "synthesis/Acoustics.h"
#include "synthesis/Lagrange.h"
#include "synthesis/Sample16.h"

#include <cmath>
#include <numbers>

namespace
{

// Everything one frame of a routed pass reads; fixed for the whole pass.
struct TRoutedPass
{
    const TRouter* pRouter;
    const LagrangeWeights* pWeights;
    const std::int16_t* pSamples;
    std::int32_t iCount;
    TRoutedGeometry geometry;
};

// One frame's values before the pass-wide scale.
struct TRoutedFrame
{
    double dLeft;
    double dRight;
    double dLeftDistance;  // limited by the minimum distance: what fading divides by
    double dRightDistance; // the same for the right receiver
    double dPathDifferenceCm;
};

// What one receiver hears at time dT of a source dRelX to its right and dY in front of it: the
// value, with the true distance and the distance fading uses.
struct TReceived
{
    double dValue;
    double dDistance;
    double dLimited;
};

// The travel time comes from the position at dT, the moment of hearing, not from where the source
// was when the sound left it.
TReceived Receive(const TRoutedPass& pass, double dT, double dY, double dRelX, double dAxis)
{
    TReceived r;
    r.dDistance = std::sqrt(dY * dY + dRelX * dRelX);
    double dValue = ReadFractional(*pass.pWeights, pass.pSamples, pass.iCount,
                                   (dT - r.dDistance / SpeedOfSound) * pass.geometry.dRate);
    // Only the divisor is limited, not the travel time: at 0.2 m with a minimum of 0.5 m, fading
    // divides by 0.5 while the delay is still that of 0.2 m.
    r.dLimited = r.dDistance < pass.geometry.dMinDist ? pass.geometry.dMinDist : r.dDistance;
    if (pass.geometry.bDirection)
        dValue = CardioidGain(dRelX, dY, dAxis) * dValue;
    r.dValue = pass.geometry.bFading ? dValue / r.dLimited : dValue;
    return r;
}

TRoutedFrame RenderRoutedFrame(const TRoutedPass& pass, std::int32_t j)
{
    const double dT = j / pass.geometry.dRate;
    double dX = 0.0;
    double dY = 0.0;
    pass.pRouter->GetPosition(dT, dX, dY);
    // The receivers sit at -dHalfBase and +dHalfBase: with a half base of 0.1 m, a source at dX 0
    // has dRelX 0.1 for the left one and -0.1 for the right.
    const TReceived left =
        Receive(pass, dT, dY, dX + pass.geometry.dHalfBase, pass.geometry.dLeftAxis);
    const TReceived right =
        Receive(pass, dT, dY, dX - pass.geometry.dHalfBase, pass.geometry.dRightAxis);
    // Positive when the right receiver is farther away and hears later: 1.00 m left and 1.05 m
    // right give 5.
    return {left.dValue, right.dValue, left.dLimited, right.dLimited,
            (right.dDistance - left.dDistance) * CentimetresPerMetre};
}
} // namespace

TRoutedSetup SetUpRoutedPass(const TWaveSound& source, const TRouteSettings& route,
                             const TRoutedSettings& settings, std::int32_t iCurvePoints)
{
    TRoutedSetup setup{};
    if (!source.m_pFirst)
        return setup;
    const std::int32_t iCount = source.m_iCount;
    setup.pRouter = MakeRouterFrom(route, static_cast<double>(iCount) / source.m_iRate);
    const double dAngle = settings.dAngleDeg * (1.0 / 360) * 2.0 * std::numbers::pi;
    TRoutedGeometry& geometry = setup.geometry;
    geometry.dRate = source.m_iRate;
    geometry.dHalfBase = settings.dBaseCm * MetresPerCentimetre / 2;
    geometry.dMinDist = settings.dMinDistCm * MetresPerCentimetre;
    // The axes mirror each other: 30 degrees gives pi / 6 on the right and 5 pi / 6 on the left.
    geometry.dLeftAxis = std::numbers::pi - dAngle;
    geometry.dRightAxis = dAngle;
    geometry.bDirection = settings.bDirection;
    geometry.bFading = settings.bFading;
    // The added 1 keeps j / iStep below iCurvePoints: 100 frames and 32 points give a step of 4,
    // so points 0 to 24 are written and the rest keep their values.
    setup.iStep = iCurvePoints > 0 ? iCount / iCurvePoints + 1 : 0;
    return setup;
}

TSampleBuffer RenderRoutedReference(const TWaveSound& source, const TRouteSettings& route,
                                    const TRoutedSettings& settings, Block& leftBlock,
                                    Block& rightBlock, Block& manualDelays,
                                    const TProgress& progress)
{
    const TRoutedSetup setup = SetUpRoutedPass(source, route, settings, manualDelays.GetSize());
    if (!setup.pRouter)
        return {};

    const std::int32_t iCount = source.m_iCount;
    TSampleBuffer result = NewSampleBuffer(iCount, 2, source.m_iRate);
    const LagrangeWeights weights;
    TRoutedPass pass;
    pass.pRouter = setup.pRouter.get();
    pass.pWeights = &weights;
    pass.pSamples = source.m_pFirst.get();
    pass.iCount = iCount;
    pass.geometry = setup.geometry;

    leftBlock.SetSize(iCount);
    rightBlock.SetSize(iCount);
    double* pLeft = leftBlock.Data();
    double* pRight = rightBlock.Data();
    double dPeak = 32767;
    double dNearest = 1e38;
    const std::int32_t iStep = setup.iStep;

    for (std::int32_t j = 0; j < iCount; ++j)
    {
        const TRoutedFrame frame = RenderRoutedFrame(pass, j);
        pLeft[j] = frame.dLeft;
        pRight[j] = frame.dRight;
        if (std::fabs(frame.dLeft) > dPeak)
            dPeak = std::fabs(frame.dLeft);
        if (std::fabs(frame.dRight) > dPeak)
            dPeak = std::fabs(frame.dRight);
        if (frame.dLeftDistance < dNearest)
            dNearest = frame.dLeftDistance;
        if (frame.dRightDistance < dNearest)
            dNearest = frame.dRightDistance;
        // The route's delay between the receivers becomes the Manual page's curve.
        if (iStep > 0 && j % iStep == 0)
            manualDelays[j / iStep] = frame.dPathDifferenceCm;
        ReportProgress(progress, j, iCount);
    }
    ReportProgressEnd(progress, iCount);

    // Fading divided each value by its distance, so multiplying by the nearest one restores the
    // unfaded level there: with 0.5 m nearest, a frame at 2 m keeps a quarter. The peak counts
    // only without fading.
    const double dScale = settings.bFading ? dNearest : ScaleDownToFullScale(dPeak);

    std::int16_t* pOut = result.pData.get();
    for (std::int32_t j = 0; j < iCount; ++j)
    {
        pLeft[j] = pLeft[j] * dScale;
        pOut[2 * j] = ToSample16(pLeft[j]);
        pRight[j] = pRight[j] * dScale;
        pOut[2 * j + 1] = ToSample16(pRight[j]);
    }
    return result;
}
