#pragma once

#include <cstddef>

// Asks the kernel to back the memory of a large result with 2 MB pages where it can: the whole
// 2 MB pages that lie inside [pMemory, pMemory + iBytes). A result of hundreds of megabytes then
// takes a few hundred page faults on its first touch instead of tens of thousands. Memory below
// LargeMemoryBytes, or a kernel that declines, is left as it is; the contents never change.
void AdviseHugePages(void* pMemory, std::size_t iBytes);

// The smallest allocation worth the advice: a few huge pages.
constexpr std::size_t LargeMemoryBytes = std::size_t{8} << 20;
