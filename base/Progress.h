#pragma once

#include <cstdint>
#include <functional>

// How a long pass reports where it is: called with iIndex = 0, 65536, 131072, ... (the indexes
// whose low 16 bits are zero) of iTotal while the pass runs, and once more with iIndex == iTotal
// when it ends, which means "clear the display". An empty function reports nothing.
using TProgress = std::function<void(std::int32_t iIndex, std::int32_t iTotal)>;

// The report at index iIndex of a pass, made only at the progress points.
inline void ReportProgress(const TProgress& progress, std::int32_t iIndex, std::int32_t iTotal)
{
    if ((iIndex & 0xFFFF) == 0 && progress)
        progress(iIndex, iTotal);
}

// The end-of-pass report.
inline void ReportProgressEnd(const TProgress& progress, std::int32_t iTotal)
{
    if (progress)
        progress(iTotal, iTotal);
}
