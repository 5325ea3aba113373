// The kernels' choice of instruction set comes from the SIMD library's shared object, which the
// process opens only when a kernel first runs: the targets the kernels are offered are those the
// library itself answers, and without the library they run the plain code they are always
// compiled with.
//
// The library is opened once per process, so every case runs in a child process of its own, and
// this program's own process never runs a kernel.
#include "synthesis/SimdTargets.h"
#include "base/SharedLibrary.h"
#include "synthesis/FastKernels.h"

#include "sound/SoundFixtures.h"

#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <dlfcn.h>

using kvtest::RunInChild;

namespace
{
// The library's handle when the process has it mapped, null otherwise.
void* MappedHwy()
{
    return ::dlopen(kHwySoname, RTLD_NOW | RTLD_NOLOAD);
}

// The kernels' targets as one set of bits.
std::int64_t KernelTargetBits()
{
    std::int64_t iBits = 0;
    for (std::int64_t iTarget : FastKernelTargets())
        iBits |= iTarget;
    return iBits;
}

TEST(SimdTargetsTest, TheKernelsTakeTheLibrarysAnswerLoadedAtTheirFirstRun)
{
    RunInChild(
        []
        {
            ASSERT_EQ(MappedHwy(), nullptr) << "the library is mapped before any kernel ran";
            ASSERT_GE(FastKernelLanes(), 1u);
            void* pHandle = MappedHwy();
            ASSERT_NE(pHandle, nullptr) << "a kernel ran without the library";
            // The library's own function, looked up in its shared object and not in the core.
            const auto fnLibraryTargets = reinterpret_cast<std::int64_t (*)()>(
                ::dlsym(pHandle, "_ZN3hwy16SupportedTargetsEv"));
            ASSERT_NE(fnLibraryTargets, nullptr) << ::dlerror();
            EXPECT_EQ(KernelTargetBits(), fnLibraryTargets() & HWY_TARGETS);
            ::dlclose(pHandle);
        });
}

TEST(SimdTargetsTest, WithoutTheLibraryTheKernelsRunTheirPlainCode)
{
    RunInChild(
        []
        {
            RedirectSharedLibrary(kHwySoname, "libkirvane-absent.so.1");
            EXPECT_EQ(FastKernelTargets(), std::vector<std::int64_t>{HWY_STATIC_TARGET});
            const std::size_t iLanes = FastKernelLanes();
            RestrictFastKernels(HWY_STATIC_TARGET);
            EXPECT_EQ(FastKernelLanes(), iLanes);
            RestrictFastKernels(0);
            EXPECT_EQ(FastKernelLanes(), iLanes);
        });
}
} // namespace
