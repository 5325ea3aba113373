/*
 * Passes the aligned inside of a large block to madvise, whose result is ignored as mere advice.
 */
#include "base/LargeMemory.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseHugePages(void* pMemory, std::size_t iBytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HugePage = std::uintptr_t{2} << 20;
    if (pMemory == nullptr || iBytes < LargeMemoryBytes)
        return;
    const auto iStart = reinterpret_cast<std::uintptr_t>(pMemory);
    // Start rounds up, end down: 9 MB at address 1 MB gives 2 to 10 MB.
    const std::uintptr_t iFirst = (iStart + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t iEnd = (iStart + iBytes) & ~(HugePage - 1);
    if (iFirst < iEnd)
        ::madvise(reinterpret_cast<void*>(iFirst), iEnd - iFirst, MADV_HUGEPAGE);
#else
    (void)pMemory;
    (void)iBytes;
#endif
}
