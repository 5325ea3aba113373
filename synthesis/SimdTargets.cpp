// The three functions of the SIMD library that the kernels' dynamic dispatch calls
// (hwy/targets.h), for a core that is not linked with the library's shared object
// (synthesis/SimdTargets.h says why). Which instruction sets this processor runs is the
// library's own answer: its shared object is opened at the first dispatched call and asked.
// Kept here is only the record of the chosen instruction set that the dispatch tables compiled
// into the core share, one per process, as the library keeps its own.
//
// Without the shared object the kernels run the plain code they are always compiled with
// (HWY_STATIC_TARGET): the same results, more slowly.
#include "synthesis/SimdTargets.h"

#include "base/SharedLibrary.h"

#include <hwy/targets.h>

// The table's members are typed from the global namespace.
using hwy::SetSupportedTargetsForTest;
using hwy::SupportedTargets;

namespace
{
// The library's functions, by their symbols in the shared object: C++ names, mangled.
#define KV_HWY_FUNCTIONS(X)                                                                        \
    X(SupportedTargets, "_ZN3hwy16SupportedTargetsEv")                                             \
    X(SetSupportedTargetsForTest, "_ZN3hwy26SetSupportedTargetsForTestEl")

KV_LIBRARY_TABLE(THwyTable, kHwySoname, KV_HWY_FUNCTIONS);

// The library's table, or null when it cannot be loaded.
const THwyTable* Hwy()
{
    const THwyTable& table = LoadOnce<THwyTable>();
    return table.m_Library.IsComplete() ? &table : nullptr;
}
} // namespace

namespace hwy
{
int64_t SupportedTargets()
{
    const THwyTable* pHwy = Hwy();
    return pHwy != nullptr ? pHwy->SupportedTargets() : HWY_STATIC_TARGET;
}

void SetSupportedTargetsForTest(int64_t iTargets)
{
    if (const THwyTable* pHwy = Hwy())
        pHwy->SetSupportedTargetsForTest(iTargets);
    // The library resets its own record; the next dispatched call here chooses again.
    GetChosenTarget().DeInit();
}

ChosenTarget& GetChosenTarget()
{
    static ChosenTarget chosen;
    return chosen;
}
} // namespace hwy
