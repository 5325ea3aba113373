// The fractional reader in lanes over a list of positions, and which instruction sets the kernels
// run with.
// Highway compiles this unit once for each instruction set it targets and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "synthesis/FastReadKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "synthesis/FastLanes-inl.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace kv_fast
{
namespace HWY_NAMESPACE
{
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
HWY_EXPORT(LanesImpl);
} // namespace kv_fast

void ReadFractionalMany(const TFastChannel& channel, const double* pX, double* pOut,
                        std::size_t iSize)
{
    HWY_DYNAMIC_DISPATCH(kv_fast::ReadFractionalManyImpl)(channel, pX, pOut, iSize);
}

std::size_t FastKernelLanes()
{
    return HWY_DYNAMIC_DISPATCH(kv_fast::LanesImpl)();
}

#endif // HWY_ONCE
