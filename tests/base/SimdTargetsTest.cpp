// The core answers the kernels' dispatch itself, without the SIMD library's shared object; the
// answer must be the library's own, bit for bit, on the machine that runs the tests, so that a
// target the library detects and the core does not (or the reverse) is found here.
#include "base/SimdTargets.h"

#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <dlfcn.h>

namespace
{
// The library's SupportedTargets, looked up in its shared object by its mangled name, so that it
// is the library's function and not the core's of the same name.
using TSupportedTargets = std::int64_t (*)();

TEST(SimdTargetsTest, TheCoresAnswerIsTheLibrarysOwn)
{
    void* pHandle = ::dlopen(kHwySoname, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pHandle, nullptr) << ::dlerror();
    const auto fnLibrary =
        reinterpret_cast<TSupportedTargets>(::dlsym(pHandle, "_ZN3hwy16SupportedTargetsEv"));
    ASSERT_NE(fnLibrary, nullptr) << ::dlerror();
    ASSERT_NE(reinterpret_cast<void*>(fnLibrary), reinterpret_cast<void*>(&hwy::SupportedTargets))
        << "the core's own function was found, not the library's";
    EXPECT_EQ(hwy::SupportedTargets(), fnLibrary())
        << std::hex << hwy::SupportedTargets() << " " << fnLibrary();
}
} // namespace
