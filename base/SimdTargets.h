#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The SIMD library's shared object. The core is not linked with it (base/SimdTargets.cpp
// answers the dispatch's questions itself); its tests open it by this soname to compare that
// answer with the library's own. CMakeLists.txt reads this line and stops the configuration when
// the library compiled against has another soname.
inline constexpr char kHwySoname[] = "libhwy.so.1";

// The instruction sets the program's SIMD kernels (the routed passes, the mixer's sum, the
// spectrum's logarithms) were built for that this processor runs, best first, and a way to make
// every kernel use only one of them (0 lifts the restriction): tests run each.
std::vector<std::int64_t> SimdTargets();
std::string SimdTargetName(std::int64_t iTarget);
void RestrictSimdTargets(std::int64_t iTarget);
