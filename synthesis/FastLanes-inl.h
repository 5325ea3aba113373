// The lane code the fast kernels share, compiled once per instruction set into each kernel's
// unit: reading the source through ReadFractional's interpolation in lanes, and the loads,
// stores and 16-bit conversion of groups of frames. Each kernel unit includes this after
// foreach_target.h, as Highway's own per-target headers are included.

// Per-target include guard: toggled for every target, so that each target's pass includes it.
#if defined(KV_SYNTHESIS_FAST_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KV_SYNTHESIS_FAST_LANES_INL_H_
#undef KV_SYNTHESIS_FAST_LANES_INL_H_
#else
#define KV_SYNTHESIS_FAST_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "synthesis/FastKernels.h"
#include "synthesis/Lagrange.h"

#include <algorithm>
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

constexpr int LastNode = LagrangeWeights::LastNode;
constexpr int HalfSpan = LagrangeWeights::HalfSpan;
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
inline HWY_NOINLINE V ReadEachLane(const TFastChannel& channel, V x)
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

    const M valid = hn::And(hn::Gt(x, hn::Set(d, ReadRangeLow)),
                            hn::Lt(x, hn::Set(d, iCount + ReadRangeBeyondEnd)));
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

// One channel's values i0 .. i0 + iValid - 1 as 16-bit samples; a whole vector in one store, as a
// call to copy a few bytes costs more than the rest of the step.
HWY_INLINE void StoreSamples(V v, std::int16_t* pOut, std::size_t iValid)
{
    const D16 d16;
    const auto vSamples = hn::DemoteTo(d16, ToSamples(v));
    if (iValid == hn::Lanes(d16))
    {
        hn::StoreU(vSamples, d16, pOut);
        return;
    }
    HWY_ALIGN std::int16_t aSamples[MaxLanes];
    hn::Store(vSamples, d16, aSamples);
    std::copy_n(aSamples, iValid, pOut);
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

// The number of frames of a group that starts at i0 and lies before iTo, up to a full group.
HWY_INLINE std::size_t ValidFrames(std::int32_t i0, std::int32_t iTo)
{
    return i0 >= iTo ? 0
                     : std::min<std::size_t>(hn::Lanes(D()), static_cast<std::size_t>(iTo - i0));
}

} // namespace HWY_NAMESPACE
} // namespace kv_fast
HWY_AFTER_NAMESPACE();

#endif // per-target include guard
