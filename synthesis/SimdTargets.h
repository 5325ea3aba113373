#pragma once

// The SIMD library's shared object, which the kernels' dynamic dispatch asks which instruction
// sets this processor runs (synthesis/SimdTargets.cpp). It is opened by this soname at the first
// dispatched call instead of being linked, because it sets itself up when it is loaded, and a
// command that renders nothing would pay for that too. CMakeLists.txt reads this line and stops
// the configuration when the library compiled against has another soname.
inline constexpr char kHwySoname[] = "libhwy.so.1";
