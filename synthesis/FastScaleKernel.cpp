// The last step of the passes in lanes: values scaled and written as 16-bit samples.
// Highway compiles this unit once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
// The foreach_target.h header includes this file again under this name for each target, so the
// string has to follow the file if it is moved or renamed.
#define HWY_TARGET_INCLUDE "synthesis/FastScaleKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "synthesis/FastLanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kv_fast
{
namespace HWY_NAMESPACE
{
// The products go back into pLeft and pRight as well as to pOut, so a second call over the same
// frames would scale them twice. Indexes count from the start of the arrays, not from iFrom, which
// lets threads with disjoint ranges share the same pointers.
void ScaleStereoFramesImpl(double* pLeft, double* pRight, std::int16_t* pOut, std::int32_t iFrom,
                           std::int32_t iTo, double dScale)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    const V vScale = hn::Set(d, dScale);
    for (std::int32_t j = iFrom; j < iTo; j += static_cast<std::int32_t>(iLanes))
    {
        // The last group may be short: with 4 lanes and 3 frames left, iValid is 3, and the loads
        // and stores are limited to those 3.
        const std::size_t iValid = std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - j));
        const V vLeft = hn::Mul(LoadValues(pLeft + j, iValid), vScale);
        const V vRight = hn::Mul(LoadValues(pRight + j, iValid), vScale);
        StoreValues(vLeft, pLeft + j, iValid);
        StoreValues(vRight, pRight + j, iValid);
        // The index is widened before it is doubled, since 2 * j would overflow 32 bits from frame
        // 2^30 on.
        StoreFrames(vLeft, vRight, pOut + 2 * static_cast<std::size_t>(j), iValid);
    }
}

void ScaleMonoFramesImpl(double* pValues, std::int16_t* pOut, std::int32_t iFrom, std::int32_t iTo,
                         double dScale)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    const V vScale = hn::Set(d, dScale);
    for (std::int32_t i = iFrom; i < iTo; i += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid = std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - i));
        const V v = hn::Mul(LoadValues(pValues + i, iValid), vScale);
        StoreValues(v, pValues + i, iValid);
        StoreSamples(v, pOut + i, iValid);
    }
}

// The same products as in ScaleStereoFramesImpl, but the values are left as they were, so they can
// be packed again at another scale.
void PackStereoFramesImpl(const double* pLeft, const double* pRight, std::int16_t* pOut,
                          std::int32_t iFrom, std::int32_t iTo, double dScale)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    const V vScale = hn::Set(d, dScale);
    for (std::int32_t j = iFrom; j < iTo; j += static_cast<std::int32_t>(iLanes))
    {
        const std::size_t iValid = std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - j));
        StoreFrames(hn::Mul(LoadValues(pLeft + j, iValid), vScale),
                    hn::Mul(LoadValues(pRight + j, iValid), vScale),
                    pOut + 2 * static_cast<std::size_t>(j), iValid);
    }
}

// The caller sets both results beforehand: bNaN is only ever raised here, and dPeak is handed to
// MergeLanes together with the peak of this range.
void PeakMagnitudeImpl(const double* pValues, std::int32_t iFrom, std::int32_t iTo, double& dPeak,
                       bool& bNaN)
{
    const D d;
    const std::size_t iLanes = hn::Lanes(d);
    V vPeak = hn::Zero(d);
    // A mask of no lanes, to which the comparisons below add.
    M nan = hn::FirstN(d, 0);
    std::int32_t i = iFrom;
    // Four groups at a time, each with a maximum of its own, so that the comparisons of one
    // group need not wait for the last.
    if (iTo - iFrom >= static_cast<std::int32_t>(4 * iLanes))
    {
        V aPeak[4] = {vPeak, vPeak, vPeak, vPeak};
        // With 4 lanes a round takes 16 values: of 37, two rounds take 32, and the loop below
        // takes 4 and then 1.
        for (; i + static_cast<std::int32_t>(4 * iLanes) <= iTo;
             i += static_cast<std::int32_t>(4 * iLanes))
            for (std::size_t k = 0; k < 4; ++k)
            {
                const V v = hn::LoadU(d, pValues + i + k * iLanes);
                // Only a NaN differs from itself. It is recorded apart from the peak because a
                // maximum does not reliably carry a NaN through on every instruction set.
                nan = hn::Or(nan, hn::Ne(v, v));
                aPeak[k] = hn::Max(aPeak[k], hn::Abs(v));
            }
        vPeak = hn::Max(hn::Max(aPeak[0], aPeak[1]), hn::Max(aPeak[2], aPeak[3]));
    }
    for (; i < iTo; i += static_cast<std::int32_t>(iLanes))
    {
        // No mask is applied to a short last group, so the peak relies on LoadValues filling the
        // spare lanes with nothing larger than the real values.
        const V v = LoadValues(pValues + i,
                               std::min<std::size_t>(iLanes, static_cast<std::size_t>(iTo - i)));
        nan = hn::Or(nan, hn::Ne(v, v));
        vPeak = hn::Max(vPeak, hn::Abs(v));
    }
    if (!hn::AllFalse(d, nan))
        bNaN = true;
    MergeLanes(vPeak, true, dPeak);
}

} // namespace HWY_NAMESPACE
} // namespace kv_fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv_fast
{
// Each export makes a table of the versions compiled for the different targets, from which the
// dispatch in the functions below picks.
HWY_EXPORT(ScaleStereoFramesImpl);
HWY_EXPORT(ScaleMonoFramesImpl);
HWY_EXPORT(PackStereoFramesImpl);
HWY_EXPORT(PeakMagnitudeImpl);
} // namespace kv_fast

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

void PackStereoFrames(const double* pLeft, const double* pRight, std::int16_t* pOut,
                      std::int32_t iFrom, std::int32_t iTo, double dScale)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::PackStereoFramesImpl)(pLeft, pRight, pOut, iFrom, iTo, dScale);
}

void PeakMagnitude(const double* pValues, std::int32_t iFrom, std::int32_t iTo, double& dPeak,
                   bool& bNaN)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::PeakMagnitudeImpl)(pValues, iFrom, iTo, dPeak, bNaN);
}
#endif // HWY_ONCE
