// The routed pass's frames in lanes: positions on a piece of the route (a line, a straight or a
// smooth segment of a path) in lanes, elsewhere the route asked lane by lane, both receivers'
// reads interleaved, fading, direction and the delay curve's points.
// Highway compiles this unit once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synthesis/FastRoutedKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "synthesis/FastLanes-inl.h"

#include "synthesis/Acoustics.h"
#include "synthesis/RenderRouted.h"

#include <cmath>
#include <cstdint>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace kv_fast
{
namespace HWY_NAMESPACE
{
// One receiver of a routed group: what it hears and its true and limited distances.
struct TReceivedLanes
{
    V vValue;
    V vDistance;
    V vLimited;
};

// The receiver's distance and the instant, in samples, it hears at time t.
HWY_INLINE V HeardInstant(const TFastRoutedPass& pass, V t, V y, V vRelX, TReceivedLanes& r)
{
    const D d;
    r.vDistance = hn::Sqrt(hn::Add(hn::Mul(y, y), hn::Mul(vRelX, vRelX)));
    return hn::Mul(hn::Sub(t, hn::Div(r.vDistance, hn::Set(d, SpeedOfSound))),
                   hn::Set(d, pass.geometry.dRate));
}

// The scalar work of a routed group that does not depend on its reads, done one call per step
// between the reads' nodes so that the calls run while the divider works: the route's
// positions for the next group (a route other than a line is asked lane by lane) and the
// directional gains of both receivers through the scalar CardioidGain.
struct TRoutedSideWork
{
    const TRouter* pRouter;
    int iLanes;
    int iPositionSteps; // iLanes when the next group's positions are wanted, else 0
    int iGainSteps;     // 2 * iLanes with direction, else 0
    HWY_ALIGN double aNextT[MaxLanes];
    HWY_ALIGN double aNextX[MaxLanes];
    HWY_ALIGN double aNextY[MaxLanes];
    HWY_ALIGN double aRelX[2][MaxLanes];
    HWY_ALIGN double aY[MaxLanes];
    HWY_ALIGN double aGain[2][MaxLanes];
    double adAxis[2];

    void operator()(int iStep)
    {
        if (iStep < iPositionSteps)
        {
            pRouter->GetPosition(aNextT[iStep], aNextX[iStep], aNextY[iStep]);
            return;
        }
        iStep -= iPositionSteps;
        if (iStep < iGainSteps)
        {
            const int r = iStep / iLanes;
            const int k = iStep % iLanes;
            aGain[r][k] = CardioidGain(aRelX[r][k], aY[k], adAxis[r]);
        }
    }
    // The steps not taken yet, from iStep on.
    void Finish(int iStep)
    {
        for (; iStep < iPositionSteps + iGainSteps; ++iStep)
            (*this)(iStep);
    }
};

// The directional gain (when there is one) and the fading applied to what the receiver read.
HWY_INLINE void FinishReceiver(const TFastRoutedPass& pass, const double* pGain, V vRead,
                               TReceivedLanes& r)
{
    const D d;
    const V vMinDist = hn::Set(d, pass.geometry.dMinDist);
    r.vLimited = hn::IfThenElse(hn::Lt(r.vDistance, vMinDist), vMinDist, r.vDistance);
    const V vValue = pGain ? hn::Mul(hn::Load(d, pGain), vRead) : vRead;
    r.vValue = pass.geometry.bFading ? hn::Div(vValue, r.vLimited) : vValue;
}

// The piece of the route the frames are on (linear, or of polynomials in the arc length), the
// first frame past it, and for a group on a curve the one stretch it lies on.
struct TPieceInHand
{
    bool bNone = false; // the route had no piece where it was asked
    bool bCurve = false;
    TLinearPiece line;
    TCurvePiece curve;
    std::int64_t iUntil = std::numeric_limits<std::int64_t>::min();
    std::int32_t iStretch = 0;
};

// How a group's positions are computed: on a linear piece, on one stretch, or asked frame by
// frame.
enum TGroupKind
{
    gkLinear,
    gkCurve,
    gkFrames
};

// The first frame j whose time j / rate, computed as the lanes compute it, is dTime or later.
HWY_INLINE std::int64_t FirstFrameFrom(double dTime, double dRate)
{
    // Far beyond any pass (and infinite for a piece without end).
    if (!(dTime * dRate < 0x1p52))
        return std::numeric_limits<std::int64_t>::max();
    auto j = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(dTime * dRate)));
    while (j > 0 && static_cast<double>(j - 1) / dRate >= dTime)
        --j;
    while (static_cast<double>(j) / dRate < dTime)
        ++j;
    return j;
}

// How the frames j0 .. jLast are computed: on the piece in hand, or on the route's piece at j0
// once the one in hand has ended before it, when they all lie on it (and on a curve, all on one
// stretch); otherwise frame by frame. The times are those of the lanes: an arc length grows with
// t, so a group whose first and last frames lie on one stretch lies on it whole.
HWY_INLINE TGroupKind GroupKind(const TFastRoutedPass& pass, std::int32_t j0, std::int32_t jLast,
                                TPieceInHand& hand)
{
    const double dRate = pass.geometry.dRate;
    if (hand.bNone)
        return gkFrames;
    if (!(jLast < hand.iUntil))
    {
        if (j0 < hand.iUntil)
            return gkFrames; // the piece in hand ends within the frames
        const double dT = j0 / dRate;
        if (pass.pRouter->GetLinearPiece(dT, hand.line))
        {
            hand.bCurve = false;
            hand.iUntil = FirstFrameFrom(hand.line.dUntil, dRate);
        }
        else if (pass.pRouter->GetCurvePiece(dT, hand.curve))
        {
            hand.bCurve = true;
            hand.iUntil = FirstFrameFrom(hand.curve.dUntil, dRate);
        }
        else
        {
            // A route without a piece here (a circle) is asked frame by frame for the rest of
            // the run: that gives the same positions, and spares the asking.
            hand.bNone = true;
            return gkFrames;
        }
        if (!(jLast < hand.iUntil))
            return gkFrames;
    }
    if (!hand.bCurve)
        return gkLinear;
    hand.iStretch = StretchIndex(hand.curve, j0 / dRate);
    return StretchIndex(hand.curve, jLast / dRate) == hand.iStretch ? gkCurve : gkFrames;
}

// StretchValue in lanes.
HWY_INLINE V PolynomialLanes(const double (&adA)[6], V f)
{
    const D d;
    V v = hn::Add(hn::Mul(hn::Set(d, adA[5]), f), hn::Set(d, adA[4]));
    for (int i = 3; i >= 0; --i)
        v = hn::Add(hn::Mul(v, f), hn::Set(d, adA[i]));
    return v;
}

// The last frame of the group at j0.
HWY_INLINE std::int32_t LastOfGroup(std::int32_t j0, std::int32_t iTo)
{
    return j0 + static_cast<std::int32_t>(ValidFrames(j0, iTo)) - 1;
}

// The side work's fixed part for a run of frames from iFrom, and how the first group's
// positions are computed; when frame by frame, they are asked here, the others' one group
// ahead.
HWY_INLINE TGroupKind StartSideWork(const TFastRoutedPass& pass, std::int32_t iFrom,
                                    std::int32_t iTo, TRoutedSideWork& side, TPieceInHand& hand)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    side.pRouter = pass.pRouter;
    side.iLanes = static_cast<int>(iLanes);
    side.iPositionSteps = 0;
    side.iGainSteps = pass.geometry.bDirection ? 2 * side.iLanes : 0;
    side.adAxis[0] = pass.geometry.dLeftAxis;
    side.adAxis[1] = pass.geometry.dRightAxis;
    const TGroupKind eKind = GroupKind(pass, iFrom, LastOfGroup(iFrom, iTo), hand);
    if (eKind != gkFrames)
        return eKind;
    hn::Store(hn::Div(FrameIndexes(iFrom, iTo), hn::Set(d, pass.geometry.dRate)), d, side.aNextT);
    for (std::size_t k = 0; k < iLanes; ++k)
        pass.pRouter->GetPosition(side.aNextT[k], side.aNextX[k], side.aNextY[k]);
    return gkFrames;
}

// The source's positions at the times t of the group at j0: on a piece computed here with the
// route's own operations, frame by frame the ones the side work asked for. Then sets out the
// next group's: frame by frame, the side work asks for them.
HWY_INLINE void GroupPositions(const TFastRoutedPass& pass, V t, std::int32_t j0, std::int32_t iTo,
                               TRoutedSideWork& side, TPieceInHand& hand, TGroupKind& eKind, V& x,
                               V& y)
{
    const D d;
    if (eKind == gkLinear)
    {
        x = hn::Add(hn::Mul(t, hn::Set(d, hand.line.dVelocityX)), hn::Set(d, hand.line.dStartX));
        y = hn::Add(hn::Mul(t, hn::Set(d, hand.line.dVelocityY)), hn::Set(d, hand.line.dStartY));
    }
    else if (eKind == gkCurve)
    {
        const TCurvePiece& curve = hand.curve;
        const V vArc = hn::Mul(hn::Sub(t, hn::Set(d, curve.dFromT)), hn::Set(d, curve.dSpeed));
        const V f = hn::Sub(vArc, hn::Set(d, hand.iStretch * curve.dStep));
        const TPathStretch& stretch = curve.pStretches[hand.iStretch];
        x = PolynomialLanes(stretch.adX, f);
        y = PolynomialLanes(stretch.adY, f);
    }
    else
    {
        x = hn::Load(d, side.aNextX);
        y = hn::Load(d, side.aNextY);
    }
    const std::int32_t iNext = j0 + side.iLanes;
    eKind = iNext >= iTo ? gkLinear : GroupKind(pass, iNext, LastOfGroup(iNext, iTo), hand);
    side.iPositionSteps = eKind == gkFrames ? side.iLanes : 0;
    if (eKind == gkFrames)
        hn::Store(hn::Div(FrameIndexes(iNext, iTo), hn::Set(d, pass.geometry.dRate)), d,
                  side.aNextT);
}

// What both receivers hear of a source at (x, y) at the times t: both reads interleaved, with
// the side work run between their nodes, then direction and fading.
HWY_INLINE void ReceiveGroup(const TFastRoutedPass& pass, V t, V x, V y, TRoutedSideWork& side,
                             TReceivedLanes& left, TReceivedLanes& right)
{
    const D d;
    const V vHalfBase = hn::Set(d, pass.geometry.dHalfBase);
    const V vLeftX = hn::Add(x, vHalfBase);
    const V vRightX = hn::Sub(x, vHalfBase);
    const V vLeftInstant = HeardInstant(pass, t, y, vLeftX, left);
    const V vRightInstant = HeardInstant(pass, t, y, vRightX, right);
    V vLeftRead;
    V vRightRead;
    if (pass.geometry.bDirection)
    {
        hn::Store(vLeftX, d, side.aRelX[0]);
        hn::Store(vRightX, d, side.aRelX[1]);
        hn::Store(y, d, side.aY);
    }
    if (side.iPositionSteps + side.iGainSteps > 0)
        ReadLanesTwice(pass.channel, vLeftInstant, pass.channel, vRightInstant, vLeftRead,
                       vRightRead, side);
    else
        ReadLanesTwice(pass.channel, vLeftInstant, pass.channel, vRightInstant, vLeftRead,
                       vRightRead);
    FinishReceiver(pass, pass.geometry.bDirection ? side.aGain[0] : nullptr, vLeftRead, left);
    FinishReceiver(pass, pass.geometry.bDirection ? side.aGain[1] : nullptr, vRightRead, right);
}

// The group's iValid frames from j0 to where the pass keeps them: the values before the scale,
// the 16-bit frames at dOutScale, or both.
HWY_INLINE void StoreGroup(const TFastRoutedPass& pass, const TReceivedLanes& left,
                           const TReceivedLanes& right, std::int32_t j0, std::size_t iValid)
{
    if (pass.pLeft)
    {
        StoreValues(left.vValue, pass.pLeft + (j0 - pass.iValuesFirst), iValid);
        StoreValues(right.vValue, pass.pRight + (j0 - pass.iValuesFirst), iValid);
    }
    if (pass.pOut)
    {
        const V vOutScale = hn::Set(D(), pass.dOutScale);
        StoreFrames(hn::Mul(left.vValue, vOutScale), hn::Mul(right.vValue, vOutScale),
                    pass.pOut + 2 * static_cast<std::size_t>(j0), iValid);
    }
}

// The first frame from iFrom on that writes a point of the delay curve; iTo when none does.
HWY_INLINE std::int64_t FirstDelayMark(const TFastRoutedPass& pass, std::int32_t iFrom,
                                       std::int32_t iTo)
{
    return pass.iStep > 0
               ? (static_cast<std::int64_t>(iFrom) + pass.iStep - 1) / pass.iStep * pass.iStep
               : std::int64_t{iTo};
}

// The delay curve's points that fall in the group of frames j0 .. iGroupEnd - 1, the path
// difference in centimetres; iMark moves on to the next point's frame.
HWY_INLINE void WriteDelayPoints(const TFastRoutedPass& pass, const TReceivedLanes& left,
                                 const TReceivedLanes& right, std::int32_t j0,
                                 std::int64_t iGroupEnd, std::int64_t& iMark)
{
    const D d;
    HWY_ALIGN double aLeftDistance[MaxLanes];
    HWY_ALIGN double aRightDistance[MaxLanes];
    hn::Store(left.vDistance, d, aLeftDistance);
    hn::Store(right.vDistance, d, aRightDistance);
    for (; iMark < iGroupEnd; iMark += pass.iStep)
    {
        const std::size_t k = static_cast<std::size_t>(iMark - j0);
        pass.pDelays[iMark / pass.iStep] =
            (aRightDistance[k] - aLeftDistance[k]) * CentimetresPerMetre;
    }
}

void RoutedFramesImpl(const TFastRoutedPass& pass, std::int32_t iFrom, std::int32_t iTo,
                      TFastExtremes& extremes)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    V vPeak = hn::Set(d, extremes.dPeak);
    V vNearest = hn::Set(d, extremes.dNearest);
    const V vRate = hn::Set(d, pass.geometry.dRate);
    TRoutedSideWork side;
    TPieceInHand hand;
    TGroupKind eKind = StartSideWork(pass, iFrom, iTo, side, hand);
    std::int64_t iMark = FirstDelayMark(pass, iFrom, iTo);

    for (std::int32_t j0 = iFrom; j0 < iTo; j0 += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid =
            std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - j0));
        const M valid = hn::FirstN(d, iValid);
        const V t = hn::Div(FrameIndexes(j0, iTo), vRate);
        V x;
        V y;
        GroupPositions(pass, t, j0, iTo, side, hand, eKind, x, y);
        TReceivedLanes left;
        TReceivedLanes right;
        ReceiveGroup(pass, t, x, y, side, left, right);
        StoreGroup(pass, left, right, j0, iValid);
        vPeak = KeepPeak(KeepPeak(vPeak, left.vValue, valid), right.vValue, valid);
        vNearest = KeepNearest(KeepNearest(vNearest, left.vLimited, valid), right.vLimited, valid);
        const std::int64_t iGroupEnd = j0 + static_cast<std::int64_t>(iValid);
        if (iMark < iGroupEnd)
            WriteDelayPoints(pass, left, right, j0, iGroupEnd, iMark);
    }
    MergeLanes(vPeak, true, extremes.dPeak);
    MergeLanes(vNearest, false, extremes.dNearest);
}

} // namespace HWY_NAMESPACE
} // namespace kv_fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv_fast
{
HWY_EXPORT(RoutedFramesImpl);
} // namespace kv_fast

void RoutedFrames(const TFastRoutedPass& pass, std::int32_t iFrom, std::int32_t iTo,
                  TFastExtremes& extremes)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::RoutedFramesImpl)(pass, iFrom, iTo, extremes);
}

#endif // HWY_ONCE
