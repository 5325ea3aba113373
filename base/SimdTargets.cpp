// Which of the instruction sets the kernels are compiled for this processor runs, answered here
// instead of by the SIMD library's shared object: that object sets itself up when it is loaded
// (it measures its timer), which a command would pay for before it renders anything, and the
// dynamic dispatch needs only the three functions below from it. A set is reported exactly as
// the library reports it: when the processor has every extension the library asks of that set
// and the operating system saves the registers it uses. tests/base/SimdTargetsTest.cpp
// compares the answer with the library's own on the machine that runs the tests.
#include "base/SimdTargets.h"

#include <hwy/targets.h>

#include <algorithm>

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace
{
#if defined(__x86_64__) || defined(__i386__)
struct TCpuid
{
    unsigned a = 0, b = 0, c = 0, d = 0;
};

TCpuid Cpuid(unsigned iLeaf, unsigned iSubleaf = 0)
{
    TCpuid r;
    if (!__get_cpuid_count(iLeaf, iSubleaf, &r.a, &r.b, &r.c, &r.d))
        return TCpuid{};
    return r;
}

bool Bit(unsigned iWord, int iBit)
{
    return (iWord >> iBit & 1u) != 0;
}

// The register states the operating system saves on a context switch (XCR0).
std::uint64_t SavedRegisterStates()
{
    unsigned iLow = 0, iHigh = 0;
    __asm__ volatile("xgetbv" : "=a"(iLow), "=d"(iHigh) : "c"(0));
    return static_cast<std::uint64_t>(iHigh) << 32 | iLow;
}

std::int64_t DetectTargets()
{
    std::int64_t iTargets = HWY_SCALAR | HWY_EMU128;
    const unsigned iMaxLeaf = Cpuid(0).a;
    if (iMaxLeaf < 1)
        return iTargets;
    const TCpuid leaf1 = Cpuid(1);
    const TCpuid leaf7 = iMaxLeaf >= 7 ? Cpuid(7) : TCpuid{};
    const TCpuid extended = Cpuid(0x80000001u);

    const bool bSsse3 = Bit(leaf1.d, 26) && Bit(leaf1.c, 0) && Bit(leaf1.c, 9); // SSE2, SSE3
    if (!bSsse3)
        return iTargets;
    iTargets |= HWY_SSSE3;
    const bool bSse4 = Bit(leaf1.c, 19) && Bit(leaf1.c, 20) && Bit(leaf1.c, 1) && // 4.1, 4.2
                       Bit(leaf1.c, 25);                                          // CLMUL, AES
    if (!bSse4)
        return iTargets;
    iTargets |= HWY_SSE4;

    // AVX and beyond need the operating system to save the wider registers.
    if (!Bit(leaf1.c, 27)) // OSXSAVE
        return iTargets;
    const std::uint64_t iSaved = SavedRegisterStates();
    const bool bYmm = (iSaved & 0x6) == 0x6;   // XMM and the upper halves of YMM
    const bool bZmm = (iSaved & 0xE0) == 0xE0; // mask registers and both ZMM parts
    const bool bAvx2 = bYmm && Bit(leaf1.c, 28) && Bit(leaf7.b, 5) && // AVX, AVX2
                       Bit(leaf7.b, 3) && Bit(leaf7.b, 8) &&          // BMI1, BMI2
                       Bit(leaf1.c, 12) && Bit(leaf1.c, 29) &&        // FMA, F16C
                       Bit(extended.c, 5);                            // LZCNT
    if (!bAvx2)
        return iTargets;
    iTargets |= HWY_AVX2;
    const bool bAvx3 = bZmm && Bit(leaf7.b, 16) && Bit(leaf7.b, 17) && // AVX512F, DQ
                       Bit(leaf7.b, 30) && Bit(leaf7.b, 31);           // BW, VL
    if (!bAvx3)
        return iTargets;
    iTargets |= HWY_AVX3;
    const bool bAvx3Dl = Bit(leaf7.c, 11) && Bit(leaf7.c, 10) && // VNNI, VPCLMULQDQ
                         Bit(leaf7.c, 1) && Bit(leaf7.c, 6) &&   // VBMI, VBMI2
                         Bit(leaf7.c, 9) && Bit(leaf7.c, 14) &&  // VAES, VPOPCNTDQ
                         Bit(leaf7.c, 12);                       // BITALG
    if (bAvx3Dl)
        iTargets |= HWY_AVX3_DL;
    return iTargets;
}
#else
std::int64_t DetectTargets()
{
    return HWY_STATIC_TARGET;
}
#endif

// The answer for this processor, found once; a restriction the tests set, 0 when none.
std::atomic<std::int64_t> DetectedTargets{0};
std::atomic<std::int64_t> TargetsForTest{0};
} // namespace

namespace hwy
{
int64_t SupportedTargets()
{
    const std::int64_t iForTest = TargetsForTest.load(std::memory_order_acquire);
    if (iForTest != 0)
        return iForTest;
    std::int64_t iTargets = DetectedTargets.load(std::memory_order_acquire);
    if (iTargets == 0)
    {
        iTargets = DetectTargets();
        DetectedTargets.store(iTargets, std::memory_order_release);
    }
    return iTargets;
}

void SetSupportedTargetsForTest(int64_t iTargets)
{
    TargetsForTest.store(iTargets, std::memory_order_release);
    // The next dispatched call chooses again.
    GetChosenTarget().DeInit();
}

ChosenTarget& GetChosenTarget()
{
    static ChosenTarget chosen;
    return chosen;
}
} // namespace hwy

std::vector<std::int64_t> SimdTargets()
{
    std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    // The bits run from the best instruction set (lowest) to the plainest.
    std::sort(targets.begin(), targets.end());
    return targets;
}

std::string SimdTargetName(std::int64_t iTarget)
{
    return hwy::TargetName(iTarget);
}

void RestrictSimdTargets(std::int64_t iTarget)
{
    hwy::SetSupportedTargetsForTest(iTarget);
}
