// The routed pass's frames in lanes: positions on a linear piece of the route (a line, a straight
// stretch of a path) in lanes, elsewhere the route asked lane by lane, both receivers' reads
// interleaved, fading, direction and the delay curve's points.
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

// The linear piece of the route the frames are on, and the first frame past it.
struct TPieceInHand
{
    TLinearPiece piece;
    std::int64_t iUntil = std::numeric_limits<std::int64_t>::min();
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

// Whether the frames j0 .. jLast all lie on one linear piece of the route, which is then in
// hand; the route is asked for the piece at j0 once the one in hand has ended before it.
HWY_INLINE bool OnOnePiece(const TFastRoutedPass& pass, std::int32_t j0, std::int32_t jLast,
                           TPieceInHand& hand)
{
    if (jLast < hand.iUntil)
        return true;
    if (j0 < hand.iUntil)
        return false; // the piece in hand ends within the frames
    const double dRate = pass.geometry.dRate;
    if (!pass.pRouter->GetLinearPiece(j0 / dRate, hand.piece))
        return false;
    hand.iUntil = FirstFrameFrom(hand.piece.dUntil, dRate);
    return jLast < hand.iUntil;
}

// The last frame of the group at j0.
HWY_INLINE std::int32_t LastOfGroup(std::int32_t j0, std::int32_t iTo)
{
    return j0 + static_cast<std::int32_t>(ValidFrames(j0, iTo)) - 1;
}

// The side work's fixed part for a run of frames from iFrom, and whether the first group lies
// on a linear piece; when it does not, its positions are asked here, the others' one group
// ahead.
HWY_INLINE bool StartSideWork(const TFastRoutedPass& pass, std::int32_t iFrom, std::int32_t iTo,
                              TRoutedSideWork& side, TPieceInHand& hand)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    side.pRouter = pass.pRouter;
    side.iLanes = static_cast<int>(iLanes);
    side.iPositionSteps = 0;
    side.iGainSteps = pass.geometry.bDirection ? 2 * side.iLanes : 0;
    side.adAxis[0] = pass.geometry.dLeftAxis;
    side.adAxis[1] = pass.geometry.dRightAxis;
    if (OnOnePiece(pass, iFrom, LastOfGroup(iFrom, iTo), hand))
        return true;
    hn::Store(hn::Div(FrameIndexes(iFrom, iTo), hn::Set(d, pass.geometry.dRate)), d, side.aNextT);
    for (std::size_t k = 0; k < iLanes; ++k)
        pass.pRouter->GetPosition(side.aNextT[k], side.aNextX[k], side.aNextY[k]);
    return false;
}

// The source's positions at the times t of the group at j0: on a linear piece computed here,
// elsewhere the ones the side work asked for. Then sets out the next group's: on a piece
// nothing, elsewhere the side work asks for them.
HWY_INLINE void GroupPositions(const TFastRoutedPass& pass, V t, std::int32_t j0, std::int32_t iTo,
                               TRoutedSideWork& side, TPieceInHand& hand, bool& bOnPiece, V& x,
                               V& y)
{
    const D d;
    if (bOnPiece)
    {
        x = hn::Add(hn::Mul(t, hn::Set(d, hand.piece.dVelocityX)), hn::Set(d, hand.piece.dStartX));
        y = hn::Add(hn::Mul(t, hn::Set(d, hand.piece.dVelocityY)), hn::Set(d, hand.piece.dStartY));
    }
    else
    {
        x = hn::Load(d, side.aNextX);
        y = hn::Load(d, side.aNextY);
    }
    const std::int32_t iNext = j0 + side.iLanes;
    bOnPiece = iNext >= iTo || OnOnePiece(pass, iNext, LastOfGroup(iNext, iTo), hand);
    side.iPositionSteps = bOnPiece ? 0 : side.iLanes;
    if (!bOnPiece)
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
        StoreValues(left.vValue, pass.pLeft + j0, iValid);
        StoreValues(right.vValue, pass.pRight + j0, iValid);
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
    bool bOnPiece = StartSideWork(pass, iFrom, iTo, side, hand);
    std::int64_t iMark = FirstDelayMark(pass, iFrom, iTo);

    for (std::int32_t j0 = iFrom; j0 < iTo; j0 += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid =
            std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - j0));
        const M valid = hn::FirstN(d, iValid);
        const V t = hn::Div(FrameIndexes(j0, iTo), vRate);
        V x;
        V y;
        GroupPositions(pass, t, j0, iTo, side, hand, bOnPiece, x, y);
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
