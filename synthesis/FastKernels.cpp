// Highway compiles this file once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synthesis/FastKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "synthesis/FastKernels.h"
#include "synthesis/RenderRouted.h"

#include <algorithm>
#include <cmath>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace kv_fast
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI = hn::Rebind<std::int32_t, D>;
using D16 = hn::Rebind<std::int16_t, D>;
using D64 = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;
using M = hn::Mask<D>;

constexpr double SpeedOfSound = 330.0; // metres per second
constexpr int LastNode = LagrangeWeights::NodeCount - 1;
constexpr int HalfSpan = LastNode / 2;
// The largest number of lanes of any target, for arrays that hold one value per lane.
constexpr std::size_t MaxLanes = HWY_MAX_BYTES / sizeof(double);

HWY_INLINE V ToDouble(hn::Vec<D16> v)
{
    return hn::PromoteTo(D(), hn::PromoteTo(DI(), v));
}

// The lanes' samples at n - 1 and n in one 32-bit read each, so that a gather of 32-bit lanes
// serves 16-bit data; the upper half is the sample at n (little-endian). Every n must be at
// least 1 and below the channel's count.
HWY_INLINE V GatherSamples(const std::int16_t* pSamples, VI vByteOffsets)
{
    const VI v =
        hn::GatherOffset(DI(), reinterpret_cast<const std::int32_t*>(pSamples), vByteOffsets);
    return hn::PromoteTo(D(), hn::ShiftRight<16>(v));
}

// The reads of a group that touches the ends of the source or lies partly outside it: lane by
// lane through the scalar reader. Such groups are a few dozen frames at each end.
HWY_NOINLINE V ReadEachLane(const TFastChannel& channel, V x)
{
    const D d;
    HWY_ALIGN double aX[MaxLanes];
    hn::Store(x, d, aX);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k)
        aX[k] = ReadFractional(*channel.pWeights, channel.pSamples, channel.iCount, aX[k]);
    return hn::Load(d, aX);
}

// A group of lanes as ReadFractional sees it: where each lane falls and whether the group can
// be read in lanes at all.
struct TGroupRead
{
    enum TKind
    {
        grSilent,   // every lane outside the reader's range: 0
        grEachLane, // touching an end of the source: read lane by lane
        grNearest,  // every lane within the shortcut of a whole sample
        grRun,      // interpolation over consecutive samples in consecutive lanes
        grGather    // interpolation over samples scattered across the lanes
    };
    TKind eKind;
    V x;           // the positions, 0 in lanes outside the reader's range
    V t;           // the local coordinate: node j at t = j
    V vAtN;        // the sample each lane's exact shortcut returns
    M shortcut;    // the lanes that take it
    VI vFirstNode; // grGather: the byte offset of each lane's 32-bit read before node 0
    const std::int16_t* pFirstNode; // grRun: lane 0's node 0
    const std::int16_t* pSamples;   // the channel
    const double* pWeights;
};

// Classifies a group for ReadFractional. Inside the source every lane either takes the exact
// shortcut or interpolates over 25 nodes that all lie in the source, so no node is skipped and
// the sum takes every term; a group whose nodes reach past either end is read lane by lane.
HWY_INLINE TGroupRead ClassifyGroup(const TFastChannel& channel, V x)
{
    const D d;
    const DI di;
    const D16 d16;
    const std::int32_t iCount = channel.iCount;
    const std::int16_t* pSamples = channel.pSamples;
    TGroupRead g;
    g.x = x;
    g.pSamples = pSamples;
    g.pWeights = channel.pWeights->w;

    const M valid = hn::And(hn::Gt(x, hn::Set(d, -13.5)), hn::Lt(x, hn::Set(d, iCount + 11.5)));
    if (hn::AllFalse(d, valid))
    {
        g.eKind = TGroupRead::grSilent;
        return g;
    }
    // Lanes outside the reader's range go to 0 so that their conversion below stays in range.
    const V xs = hn::IfThenElseZero(valid, x);
    const VI n = hn::DemoteTo(di, hn::Add(xs, hn::Set(d, 0.5)));
    const V dn = hn::PromoteTo(d, n);
    // Nodes n - 12 .. n + 12 of every lane inside the source, with one sample before them for
    // the 32-bit reads of GatherSamples.
    const M inside = hn::And(hn::Ge(dn, hn::Set(d, HalfSpan + 1.0)),
                             hn::Le(dn, hn::Set(d, iCount - (HalfSpan + 1.0))));
    if (!hn::AllTrue(d, hn::And(valid, inside)))
    {
        g.eKind = TGroupRead::grEachLane;
        return g;
    }

    g.shortcut = hn::Lt(hn::Abs(hn::Sub(xs, dn)), hn::Set(d, 0.0001));
    // Consecutive lanes at consecutive samples, the usual case: plain loads instead of gathers.
    const std::int32_t n0 = hn::GetLane(n);
    const bool bRun = hn::AllTrue(di, hn::Eq(n, hn::Add(hn::Iota(di, 0), hn::Set(di, n0))));
    const VI vOffsets = hn::Sub(hn::ShiftLeft<1>(n), hn::Set(di, 2));
    g.vAtN = bRun ? ToDouble(hn::LoadU(d16, pSamples + n0)) : GatherSamples(pSamples, vOffsets);
    if (hn::AllTrue(d, g.shortcut))
    {
        g.eKind = TGroupRead::grNearest;
        return g;
    }
    g.eKind = bRun ? TGroupRead::grRun : TGroupRead::grGather;
    g.t = hn::Sub(hn::Sub(xs, hn::PromoteTo(d, hn::Sub(n, hn::Set(di, HalfSpan + 1)))),
                  hn::Set(d, 1.0));
    g.pFirstNode = pSamples + (n0 - HalfSpan);
    g.vFirstNode = hn::Sub(vOffsets, hn::Set(di, 2 * HalfSpan));
    return g;
}

// Node j's samples of an interpolating group.
template <bool bRun> HWY_INLINE V NodeSamples(const TGroupRead& g, int j)
{
    if constexpr (bRun)
        return ToDouble(hn::LoadU(D16(), g.pFirstNode + j));
    else
        return GatherSamples(g.pSamples, hn::Add(g.vFirstNode, hn::Set(DI(), 2 * j)));
}

// Node j of ReadFractional's two loops: the product L and the weighted sum S.
template <bool bRun> HWY_INLINE void AddNode(const TGroupRead& g, int j, V& vL, V& vS)
{
    const D d;
    const V vDiff = hn::Sub(g.t, hn::Set(d, static_cast<double>(j)));
    vL = hn::Mul(vL, vDiff);
    vS = hn::Add(vS, hn::Div(hn::Mul(NodeSamples<bRun>(g, j), hn::Set(d, g.pWeights[j])), vDiff));
}

HWY_INLINE V Interpolated(const TGroupRead& g, V vL, V vS)
{
    return hn::IfThenElse(g.shortcut, g.vAtN, hn::Mul(vL, vS));
}

template <bool bRun> HWY_INLINE V Interpolate(const TGroupRead& g)
{
    const D d;
    V vL = hn::Set(d, 1.0);
    V vS = hn::Zero(d);
    for (int j = 0; j <= LastNode; ++j)
        AddNode<bRun>(g, j, vL, vS);
    return Interpolated(g, vL, vS);
}

// Work of the group that does not depend on its reads, done step by step between them.
struct TNoSideWork
{
    void operator()(int) const {}
    void Finish(int) const {}
};

// Two interpolating groups with their nodes interleaved, so that the processor always has a
// second chain of divisions to work on; side(j) runs after node j.
template <bool bRunA, bool bRunB, class TSide>
HWY_INLINE void InterpolateTwo(const TGroupRead& a, const TGroupRead& b, V& vA, V& vB, TSide& side)
{
    const D d;
    V vLA = hn::Set(d, 1.0);
    V vSA = hn::Zero(d);
    V vLB = vLA;
    V vSB = vSA;
    for (int j = 0; j <= LastNode; ++j)
    {
        AddNode<bRunA>(a, j, vLA, vSA);
        AddNode<bRunB>(b, j, vLB, vSB);
        side(j);
    }
    side.Finish(LastNode + 1);
    vA = Interpolated(a, vLA, vSA);
    vB = Interpolated(b, vLB, vSB);
}

// The value of a classified group, one group at a time.
HWY_INLINE V ReadGroup(const TFastChannel& channel, const TGroupRead& g)
{
    switch (g.eKind)
    {
    case TGroupRead::grSilent:
        return hn::Zero(D());
    case TGroupRead::grEachLane:
        return ReadEachLane(channel, g.x);
    case TGroupRead::grNearest:
        return g.vAtN;
    case TGroupRead::grRun:
        return Interpolate<true>(g);
    case TGroupRead::grGather:
        break;
    }
    return Interpolate<false>(g);
}

// ReadFractional for every lane's position.
HWY_INLINE V ReadLanes(const TFastChannel& channel, V x)
{
    return ReadGroup(channel, ClassifyGroup(channel, x));
}

// Two groups of positions, possibly in two channels, as two calls of ReadLanes would give them,
// and the side work, woven in between the nodes where there are any.
template <class TSide = TNoSideWork>
HWY_INLINE void ReadLanesTwice(const TFastChannel& channelA, V xA, const TFastChannel& channelB,
                               V xB, V& vA, V& vB, TSide&& side = TSide())
{
    const TGroupRead a = ClassifyGroup(channelA, xA);
    const TGroupRead b = ClassifyGroup(channelB, xB);
    const bool bRunA = a.eKind == TGroupRead::grRun;
    const bool bRunB = b.eKind == TGroupRead::grRun;
    const bool bGatherA = a.eKind == TGroupRead::grGather;
    const bool bGatherB = b.eKind == TGroupRead::grGather;
    if (bRunA && bRunB)
        InterpolateTwo<true, true>(a, b, vA, vB, side);
    else if (bRunA && bGatherB)
        InterpolateTwo<true, false>(a, b, vA, vB, side);
    else if (bGatherA && bRunB)
        InterpolateTwo<false, true>(a, b, vA, vB, side);
    else if (bGatherA && bGatherB)
        InterpolateTwo<false, false>(a, b, vA, vB, side);
    else
    {
        vA = ReadGroup(channelA, a);
        vB = ReadGroup(channelB, b);
        side.Finish(0);
    }
}

// ToSample16 in lanes: truncated toward zero, saturated to the 16-bit range, 0 for a NaN.
HWY_INLINE VI ToSamples(V v)
{
    const D d;
    const V vNumber = hn::IfThenElseZero(hn::Eq(v, v), v);
    return hn::DemoteTo(DI(), hn::Min(hn::Max(vNumber, hn::Set(d, -32768.0)), hn::Set(d, 32767.0)));
}

// Two channels' frames j0 .. j0 + iValid - 1 as interleaved 16-bit values: each 32-bit lane holds
// the left value in its lower half and the right one in its upper half, little-endian.
HWY_INLINE void StoreFrames(V vLeft, V vRight, std::int16_t* pOut, std::size_t iValid)
{
    const DI di;
    const hn::RebindToUnsigned<DI> du;
    const auto vLow = hn::And(hn::BitCast(du, ToSamples(vLeft)), hn::Set(du, 0xFFFFu));
    const auto vHigh = hn::ShiftLeft<16>(hn::BitCast(du, ToSamples(vRight)));
    const VI vFrames = hn::BitCast(di, hn::Or(vLow, vHigh));
    if (iValid == hn::Lanes(di))
    {
        hn::StoreU(vFrames, di, reinterpret_cast<std::int32_t*>(pOut));
        return;
    }
    HWY_ALIGN std::int32_t aFrames[MaxLanes];
    hn::Store(vFrames, di, aFrames);
    std::memcpy(pOut, aFrames, iValid * sizeof(std::int32_t));
}

// iValid doubles of v to p.
HWY_INLINE void StoreValues(V v, double* p, std::size_t iValid)
{
    const D d;
    if (iValid == hn::Lanes(d))
    {
        hn::StoreU(v, d, p);
        return;
    }
    HWY_ALIGN double aValues[MaxLanes];
    hn::Store(v, d, aValues);
    std::copy_n(aValues, iValid, p);
}

// iValid doubles from p, the rest of the lanes 0, without reading past them.
HWY_INLINE V LoadValues(const double* p, std::size_t iValid)
{
    const D d;
    if (iValid == hn::Lanes(d))
        return hn::LoadU(d, p);
    HWY_ALIGN double aValues[MaxLanes] = {};
    std::copy_n(p, iValid, aValues);
    return hn::Load(d, aValues);
}

// Keeps the larger magnitude per lane, in the lanes of mask only.
HWY_INLINE V KeepPeak(V vPeak, V v, M mask)
{
    const V vMagnitude = hn::Abs(v);
    return hn::IfThenElse(hn::And(mask, hn::Gt(vMagnitude, vPeak)), vMagnitude, vPeak);
}

HWY_INLINE V KeepNearest(V vNearest, V v, M mask)
{
    return hn::IfThenElse(hn::And(mask, hn::Lt(v, vNearest)), v, vNearest);
}

// The lanes' largest (bLargest) or smallest value merged into dValue by strict comparison.
HWY_INLINE void MergeLanes(V v, bool bLargest, double& dValue)
{
    const D d;
    HWY_ALIGN double aLanes[MaxLanes];
    hn::Store(v, d, aLanes);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k)
        if (bLargest ? aLanes[k] > dValue : aLanes[k] < dValue)
            dValue = aLanes[k];
}

// iValid samples from p (the rest of the lanes 0), without reading past them.
HWY_INLINE V LoadSamples(const std::int16_t* p, std::size_t iValid)
{
    const D16 d16;
    if (iValid == hn::Lanes(d16))
        return ToDouble(hn::LoadU(d16, p));
    HWY_ALIGN std::int16_t aSamples[MaxLanes] = {};
    std::memcpy(aSamples, p, iValid * sizeof(std::int16_t));
    return ToDouble(hn::Load(d16, aSamples));
}

// The frames' indexes j0, j0 + 1, ... as doubles, the lanes at or past iEnd held at iEnd - 1
// so that no lane looks beyond the pass.
HWY_INLINE V FrameIndexes(std::int32_t j0, std::int32_t iEnd)
{
    const D d;
    const V v = hn::Add(hn::Iota(d, 0), hn::Set(d, static_cast<double>(j0)));
    return hn::Min(v, hn::Set(d, static_cast<double>(iEnd - 1)));
}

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
                   hn::Set(d, pass.dRate));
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
    const V vMinDist = hn::Set(d, pass.dMinDist);
    r.vLimited = hn::IfThenElse(hn::Lt(r.vDistance, vMinDist), vMinDist, r.vDistance);
    const V vValue = pGain ? hn::Mul(hn::Load(d, pGain), vRead) : vRead;
    r.vValue = pass.bFading ? hn::Div(vValue, r.vLimited) : vValue;
}

void RoutedFramesImpl(const TFastRoutedPass& pass, std::int32_t iFrom, std::int32_t iTo,
                      TFastExtremes& extremes)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    V vPeak = hn::Set(d, extremes.dPeak);
    V vNearest = hn::Set(d, extremes.dNearest);
    const V vRate = hn::Set(d, pass.dRate);
    const V vHalfBase = hn::Set(d, pass.dHalfBase);
    TRoutedSideWork side;
    side.pRouter = pass.pRouter;
    side.iLanes = static_cast<int>(iLanes);
    side.iPositionSteps = 0;
    side.iGainSteps = pass.bDirection ? 2 * side.iLanes : 0;
    side.adAxis[0] = pass.dLeftAxis;
    side.adAxis[1] = pass.dRightAxis;
    // A route other than a line: the first group's positions now, the others' one group ahead.
    if (!pass.pLine)
    {
        hn::Store(hn::Div(FrameIndexes(iFrom, iTo), vRate), d, side.aNextT);
        for (std::size_t k = 0; k < iLanes; ++k)
            pass.pRouter->GetPosition(side.aNextT[k], side.aNextX[k], side.aNextY[k]);
    }
    // The next frame that writes a point of the delay curve.
    std::int64_t iMark = pass.iStep > 0 ? (static_cast<std::int64_t>(iFrom) + pass.iStep - 1) /
                                              pass.iStep * pass.iStep
                                        : std::int64_t{iTo};

    for (std::int32_t j0 = iFrom; j0 < iTo; j0 += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid =
            std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - j0));
        const M valid = hn::FirstN(d, iValid);
        const V t = hn::Div(FrameIndexes(j0, iTo), vRate);
        V x;
        V y;
        if (pass.pLine)
        {
            x = hn::Add(hn::Mul(t, hn::Set(d, pass.pLine->m_dVelocityX)),
                        hn::Set(d, pass.pLine->m_dStartX));
            y = hn::Add(hn::Mul(t, hn::Set(d, pass.pLine->m_dVelocityY)),
                        hn::Set(d, pass.pLine->m_dStartY));
        }
        else
        {
            x = hn::Load(d, side.aNextX);
            y = hn::Load(d, side.aNextY);
            const std::int32_t iNext = j0 + static_cast<std::int32_t>(iLanes);
            side.iPositionSteps = iNext < iTo ? side.iLanes : 0;
            if (iNext < iTo)
                hn::Store(hn::Div(FrameIndexes(iNext, iTo), vRate), d, side.aNextT);
        }
        const V vLeftX = hn::Add(x, vHalfBase);
        const V vRightX = hn::Sub(x, vHalfBase);
        TReceivedLanes left;
        TReceivedLanes right;
        const V vLeftInstant = HeardInstant(pass, t, y, vLeftX, left);
        const V vRightInstant = HeardInstant(pass, t, y, vRightX, right);
        V vLeftRead;
        V vRightRead;
        if (pass.bDirection)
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
        FinishReceiver(pass, pass.bDirection ? side.aGain[0] : nullptr, vLeftRead, left);
        FinishReceiver(pass, pass.bDirection ? side.aGain[1] : nullptr, vRightRead, right);

        StoreValues(left.vValue, pass.pLeft + j0, iValid);
        StoreValues(right.vValue, pass.pRight + j0, iValid);
        if (pass.pOut)
            StoreFrames(left.vValue, right.vValue, pass.pOut + 2 * static_cast<std::size_t>(j0),
                        iValid);
        vPeak = KeepPeak(KeepPeak(vPeak, left.vValue, valid), right.vValue, valid);
        vNearest = KeepNearest(KeepNearest(vNearest, left.vLimited, valid), right.vLimited, valid);

        const std::int64_t iGroupEnd = j0 + static_cast<std::int64_t>(iValid);
        if (iMark < iGroupEnd)
        {
            HWY_ALIGN double aLeftDistance[MaxLanes];
            HWY_ALIGN double aRightDistance[MaxLanes];
            hn::Store(left.vDistance, d, aLeftDistance);
            hn::Store(right.vDistance, d, aRightDistance);
            for (; iMark < iGroupEnd; iMark += pass.iStep)
            {
                const std::size_t k = static_cast<std::size_t>(iMark - j0);
                pass.pDelays[iMark / pass.iStep] = (aRightDistance[k] - aLeftDistance[k]) * 100;
            }
        }
    }
    MergeLanes(vPeak, true, extremes.dPeak);
    MergeLanes(vNearest, false, extremes.dNearest);
}

// The instants, in samples, at which the right receiver hears the frames vI: the curve's delay
// at i / N, linear between its points k and k + 1. For frames of the pass k stays within
// 0 .. points - 2; the clamp only keeps the reads of the table inside it.
HWY_INLINE V ManualInstants(const TFastManualPass& pass, V vI)
{
    const D d;
    const D64 d64;
    const V x = hn::Mul(hn::Set(d, static_cast<double>(pass.iCurvePoints - 1)),
                        hn::Div(vI, hn::Set(d, static_cast<double>(pass.delayed.iCount))));
    const V vFloor = hn::Floor(x);
    const auto k =
        hn::ConvertTo(d64, hn::Min(hn::Max(vFloor, hn::Zero(d)),
                                   hn::Set(d, static_cast<double>(pass.iCurvePoints - 2))));
    const V vAtK = hn::GatherIndex(d, pass.pCurve, k);
    const V vAfterK = hn::GatherIndex(d, pass.pCurve + 1, k);
    const V vDelayCm = hn::Add(vAtK, hn::Mul(hn::Sub(vAfterK, vAtK), hn::Sub(x, vFloor)));
    const V vDelay = hn::Mul(hn::Div(vDelayCm, hn::Set(d, SpeedOfSound)), hn::Set(d, 0.01));
    const V vRate = hn::Set(d, pass.dRate);
    return hn::Mul(hn::Sub(hn::Div(vI, vRate), vDelay), vRate);
}

// Stores a manual group's frames and keeps its peak.
HWY_INLINE void FinishManualGroup(const TFastManualPass& pass, std::int32_t i0, std::size_t iValid,
                                  V vRight, V& vPeak)
{
    const V vLeft = LoadSamples(pass.pFirst + i0, iValid);
    StoreValues(vLeft, pass.pLeft + i0, iValid);
    StoreValues(vRight, pass.pRight + i0, iValid);
    if (pass.pOut)
        StoreFrames(vLeft, vRight, pass.pOut + 2 * static_cast<std::size_t>(i0), iValid);
    const M valid = hn::FirstN(D(), iValid);
    vPeak = KeepPeak(KeepPeak(vPeak, vLeft, valid), vRight, valid);
}

// The number of frames of a group that starts at i0 and lies before iTo, up to a full group.
HWY_INLINE std::size_t ValidFrames(std::int32_t i0, std::int32_t iTo)
{
    return i0 >= iTo ? 0
                     : std::min<std::size_t>(hn::Lanes(D()), static_cast<std::size_t>(iTo - i0));
}

void ManualFramesImpl(const TFastManualPass& pass, std::int32_t iFrom, std::int32_t iTo,
                      double& dPeak)
{
    const D d;
    const auto iLanes = static_cast<std::int32_t>(hn::Lanes(d));
    V vPeak = hn::Set(d, dPeak);
    // Two groups at a time, so that their divisions interleave.
    for (std::int32_t i0 = iFrom; i0 < iTo; i0 += 2 * iLanes)
    {
        const std::int32_t i1 = i0 + iLanes;
        const V xA = ManualInstants(pass, FrameIndexes(i0, iTo));
        if (i1 >= iTo)
        {
            FinishManualGroup(pass, i0, ValidFrames(i0, iTo), ReadLanes(pass.delayed, xA), vPeak);
            break;
        }
        const V xB = ManualInstants(pass, FrameIndexes(i1, iTo));
        V vA;
        V vB;
        ReadLanesTwice(pass.delayed, xA, pass.delayed, xB, vA, vB);
        FinishManualGroup(pass, i0, ValidFrames(i0, iTo), vA, vPeak);
        FinishManualGroup(pass, i1, ValidFrames(i1, iTo), vB, vPeak);
    }
    MergeLanes(vPeak, true, dPeak);
}

// The late copy's instants and the direct sound's weights of the output samples vI.
HWY_INLINE void UpDownWeights(const TFastUpDownPass& pass, V vI, V& vInstant, V& vDirect)
{
    const D d;
    const D64 d64;
    const std::int32_t iPoints = pass.iCurvePoints;
    const V vOne = hn::Set(d, 1.0);
    // The level at i / M: the first point before the start, the last from its own moment on,
    // linear in between (where a + 1 is a point of the curve).
    const V x = hn::Mul(hn::Set(d, static_cast<double>(iPoints)),
                        hn::Div(vI, hn::Set(d, static_cast<double>(pass.iOutput))));
    const V vFloor = hn::Floor(x);
    const auto a = hn::ConvertTo(
        d64, hn::Min(hn::Max(vFloor, hn::Zero(d)), hn::Set(d, static_cast<double>(iPoints - 2))));
    const V u = hn::Sub(x, vFloor);
    const V vBetween = hn::Add(hn::Mul(hn::GatherIndex(d, pass.pCurve, a), hn::Sub(vOne, u)),
                               hn::Mul(hn::GatherIndex(d, pass.pCurve + 1, a), u));
    const V vLevel = hn::IfThenElse(
        hn::Ge(vFloor, hn::Set(d, static_cast<double>(iPoints - 1))),
        hn::Set(d, pass.pCurve[iPoints - 1]),
        hn::IfThenElse(hn::Lt(vFloor, hn::Zero(d)), hn::Set(d, pass.pCurve[0]), vBetween));
    vDirect = hn::Sub(vOne, hn::Mul(vLevel, hn::Set(d, 0.5)));
    const V vRate = hn::Set(d, pass.dRate);
    vInstant = hn::Mul(hn::Sub(hn::Div(vI, vRate), hn::Set(d, pass.dLag)), vRate);
}

// Mixes an up-and-down group's late copy with its direct samples, stores it and keeps its peak.
HWY_INLINE void FinishUpDownGroup(const TFastUpDownPass& pass, std::int32_t i0, std::size_t iValid,
                                  V vLate, V vDirect, V& vPeak)
{
    const D d;
    const V vSample = LoadSamples(pass.channel.pSamples + i0, iValid);
    const V y =
        hn::Add(hn::Mul(vLate, hn::Sub(hn::Set(d, 1.0), vDirect)), hn::Mul(vDirect, vSample));
    StoreValues(y, pass.pOut + i0, iValid);
    vPeak = KeepPeak(vPeak, y, hn::FirstN(d, iValid));
}

void UpDownFramesImpl(const TFastUpDownPass& pass, std::int32_t iFrom, std::int32_t iTo,
                      double& dPeak)
{
    const D d;
    const auto iLanes = static_cast<std::int32_t>(hn::Lanes(d));
    V vPeak = hn::Set(d, dPeak);
    // Two groups at a time, so that their divisions interleave.
    for (std::int32_t i0 = iFrom; i0 < iTo; i0 += 2 * iLanes)
    {
        const std::int32_t i1 = i0 + iLanes;
        V xA;
        V vDirectA;
        UpDownWeights(pass, FrameIndexes(i0, iTo), xA, vDirectA);
        if (i1 >= iTo)
        {
            FinishUpDownGroup(pass, i0, ValidFrames(i0, iTo), ReadLanes(pass.channel, xA), vDirectA,
                              vPeak);
            break;
        }
        V xB;
        V vDirectB;
        UpDownWeights(pass, FrameIndexes(i1, iTo), xB, vDirectB);
        V vA;
        V vB;
        ReadLanesTwice(pass.channel, xA, pass.channel, xB, vA, vB);
        FinishUpDownGroup(pass, i0, ValidFrames(i0, iTo), vA, vDirectA, vPeak);
        FinishUpDownGroup(pass, i1, ValidFrames(i1, iTo), vB, vDirectB, vPeak);
    }
    MergeLanes(vPeak, true, dPeak);
}

void ScaleStereoFramesImpl(double* pLeft, double* pRight, std::int16_t* pOut, std::int32_t iFrom,
                           std::int32_t iTo, double dScale)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    const V vScale = hn::Set(d, dScale);
    for (std::int32_t j = iFrom; j < iTo; j += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid = std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - j));
        const V vLeft = hn::Mul(LoadValues(pLeft + j, iValid), vScale);
        const V vRight = hn::Mul(LoadValues(pRight + j, iValid), vScale);
        StoreValues(vLeft, pLeft + j, iValid);
        StoreValues(vRight, pRight + j, iValid);
        StoreFrames(vLeft, vRight, pOut + 2 * static_cast<std::size_t>(j), iValid);
    }
}

void ScaleMonoFramesImpl(double* pValues, std::int16_t* pOut, std::int32_t iFrom, std::int32_t iTo,
                         double dScale)
{
    const D d;
    const D16 d16;
    const std::size_t iLanes = hn::Lanes(d);
    const V vScale = hn::Set(d, dScale);
    for (std::int32_t i = iFrom; i < iTo; i += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid = std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - i));
        const V v = hn::Mul(LoadValues(pValues + i, iValid), vScale);
        StoreValues(v, pValues + i, iValid);
        HWY_ALIGN std::int16_t aSamples[MaxLanes];
        hn::Store(hn::DemoteTo(d16, ToSamples(v)), d16, aSamples);
        std::copy_n(aSamples, iValid, pOut + i);
    }
}

void ReadFractionalManyImpl(const TFastChannel& channel, const double* pX, double* pOut,
                            std::size_t iSize)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    std::size_t k = 0;
    for (; k + iLanes <= iSize; k += iLanes)
        hn::StoreU(ReadLanes(channel, hn::LoadU(d, pX + k)), d, pOut + k);
    if (k < iSize)
    {
        HWY_ALIGN double aX[MaxLanes] = {};
        std::copy(pX + k, pX + iSize, aX);
        hn::Store(ReadLanes(channel, hn::Load(d, aX)), d, aX);
        std::copy_n(aX, iSize - k, pOut + k);
    }
}

std::size_t LanesImpl()
{
    return hn::Lanes(D());
}

} // namespace HWY_NAMESPACE
} // namespace kv_fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv_fast
{
HWY_EXPORT(ReadFractionalManyImpl);
HWY_EXPORT(RoutedFramesImpl);
HWY_EXPORT(ManualFramesImpl);
HWY_EXPORT(UpDownFramesImpl);
HWY_EXPORT(LanesImpl);
HWY_EXPORT(ScaleStereoFramesImpl);
HWY_EXPORT(ScaleMonoFramesImpl);
} // namespace kv_fast

void ReadFractionalMany(const TFastChannel& channel, const double* pX, double* pOut,
                        std::size_t iSize)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::ReadFractionalManyImpl)(channel, pX, pOut, iSize);
}

void RoutedFrames(const TFastRoutedPass& pass, std::int32_t iFrom, std::int32_t iTo,
                  TFastExtremes& extremes)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::RoutedFramesImpl)(pass, iFrom, iTo, extremes);
}

void ManualFrames(const TFastManualPass& pass, std::int32_t iFrom, std::int32_t iTo, double& dPeak)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::ManualFramesImpl)(pass, iFrom, iTo, dPeak);
}

void UpDownFrames(const TFastUpDownPass& pass, std::int32_t iFrom, std::int32_t iTo, double& dPeak)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::UpDownFramesImpl)(pass, iFrom, iTo, dPeak);
}

void ScaleStereoFrames(double* pLeft, double* pRight, std::int16_t* pOut, std::int32_t iFrom,
                       std::int32_t iTo, double dScale)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::ScaleStereoFramesImpl)(pLeft, pRight, pOut, iFrom, iTo, dScale);
}

void ScaleMonoFrames(double* pValues, std::int16_t* pOut, std::int32_t iFrom, std::int32_t iTo,
                     double dScale)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::ScaleMonoFramesImpl)(pValues, pOut, iFrom, iTo, dScale);
}

std::size_t FastKernelLanes()
{
    return HWY_DYNAMIC_DISPATCH(kv_fast::LanesImpl)();
}

std::vector<std::int64_t> FastKernelTargets()
{
    std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    // The bits run from the best instruction set (lowest) to the plainest.
    std::sort(targets.begin(), targets.end());
    return targets;
}

std::string FastKernelTargetName(std::int64_t iTarget)
{
    return hwy::TargetName(iTarget);
}

void RestrictFastKernels(std::int64_t iTarget)
{
    hwy::SetSupportedTargetsForTest(iTarget);
}
#endif // HWY_ONCE
