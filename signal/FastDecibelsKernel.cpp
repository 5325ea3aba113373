// The decibel values of a power spectrum in lanes (signal/FastDecibels.h). Highway compiles this
// unit once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "signal/FastDecibelsKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <hwy/contrib/math/math-inl.h>

#include "signal/FastDecibels.h"

#include <algorithm>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace kv_decibels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void DecibelsInLanesImpl(const double* pPower, double* pDecibels, int iCount)
{
    const hn::ScalableTag<double> d;
    const std::size_t iLanes = hn::Lanes(d);
    const std::size_t iTotal = static_cast<std::size_t>(iCount);
    // 10 / ln 10: one multiplication from the natural logarithm to decibels.
    const auto vToDecibels = hn::Set(d, 4.3429448190325182765);
    std::size_t i = 0;
    for (; i + iLanes <= iTotal; i += iLanes)
        hn::StoreU(hn::Mul(hn::Log(d, hn::LoadU(d, pPower + i)), vToDecibels), d, pDecibels + i);
    if (i == iTotal)
        return;
    // The last few values go through one more group, filled with ones (0 dB) past the end.
    HWY_ALIGN double aPower[HWY_MAX_BYTES / sizeof(double)];
    HWY_ALIGN double aDecibels[HWY_MAX_BYTES / sizeof(double)];
    std::fill_n(aPower, iLanes, 1.0);
    std::copy(pPower + i, pPower + iTotal, aPower);
    hn::Store(hn::Mul(hn::Log(d, hn::Load(d, aPower)), vToDecibels), d, aDecibels);
    std::copy_n(aDecibels, iTotal - i, pDecibels + i);
}
} // namespace HWY_NAMESPACE
} // namespace kv_decibels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kv_decibels
{
HWY_EXPORT(DecibelsInLanesImpl);
} // namespace kv_decibels

void DecibelsInLanes(const double* pPower, double* pDecibels, int iCount)
{
    HWY_DYNAMIC_DISPATCH(kv_decibels::DecibelsInLanesImpl)(pPower, pDecibels, iCount);
}
#endif // HWY_ONCE
