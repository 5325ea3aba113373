#pragma once

// The SIMD library's shared object. The core is not linked with it (base/SimdTargets.cpp
// answers the dispatch's questions itself); its tests open it by this soname to compare that
// answer with the library's own. CMakeLists.txt reads this line and stops the configuration when
// the library compiled against has another soname.
inline constexpr char kHwySoname[] = "libhwy.so.1";
