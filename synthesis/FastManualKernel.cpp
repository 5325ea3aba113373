// The manual pass's frames in lanes: the left channel copied, the right one read at the curve's
// delay, two groups at a time.
// Highway compiles this unit once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synthesis/FastManualKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "synthesis/FastLanes-inl.h"

#include "synthesis/Acoustics.h"

HWY_BEFORE_NAMESPACE();
namespace kv_fast
{
namespace HWY_NAMESPACE
{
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
    const V vDelay =
        hn::Mul(hn::Div(vDelayCm, hn::Set(d, SpeedOfSound)), hn::Set(d, MetresPerCentimetre));
    const V vRate = hn::Set(d, pass.dRate);
    return hn::Mul(hn::Sub(hn::Div(vI, vRate), vDelay), vRate);
}

// Stores a manual group's frames and keeps its peak.
HWY_INLINE void FinishManualGroup(const TFastManualPass& pass, std::int32_t i0, std::size_t iValid,
                                  V vRight, V& vPeak)
{
    const V vLeft = LoadSamples(pass.pFirst + i0, iValid);
    StoreValues(vLeft, pass.pLeft + (i0 - pass.iValuesFirst), iValid);
    StoreValues(vRight, pass.pRight + (i0 - pass.iValuesFirst), iValid);
    if (pass.pOut)
        StoreFrames(vLeft, vRight, pass.pOut + 2 * static_cast<std::size_t>(i0), iValid);
    const M valid = hn::FirstN(D(), iValid);
    vPeak = KeepPeak(KeepPeak(vPeak, vLeft, valid), vRight, valid);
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

} // namespace HWY_NAMESPACE
} // namespace kv_fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv_fast
{
HWY_EXPORT(ManualFramesImpl);
} // namespace kv_fast

void ManualFrames(const TFastManualPass& pass, std::int32_t iFrom, std::int32_t iTo, double& dPeak)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::ManualFramesImpl)(pass, iFrom, iTo, dPeak);
}

#endif // HWY_ONCE
