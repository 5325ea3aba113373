// The up-and-down pass's samples in lanes: the late copy read at the lag and mixed with the
// direct sample by the level curve.
// Highway compiles this unit once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synthesis/FastUpDownKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "synthesis/FastLanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kv_fast
{
namespace HWY_NAMESPACE
{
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
    StoreValues(y, pass.pOut + (i0 - pass.iOutFirst), iValid);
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

} // namespace HWY_NAMESPACE
} // namespace kv_fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv_fast
{
HWY_EXPORT(UpDownFramesImpl);
} // namespace kv_fast

void UpDownFrames(const TFastUpDownPass& pass, std::int32_t iFrom, std::int32_t iTo, double& dPeak)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::UpDownFramesImpl)(pass, iFrom, iTo, dPeak);
}

#endif // HWY_ONCE
