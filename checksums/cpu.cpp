#include "checksums/cpu.hpp"

#ifdef ROMSIG_X86_DISPATCH
#include <cpuid.h>
#endif

namespace romsig {

namespace {

CpuFeatures detect() {
    CpuFeatures f;
#ifdef ROMSIG_X86_DISPATCH
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool ymm_saved = false;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        f.pclmul = (c & (1U << 1)) != 0;
        f.ssse3 = (c & (1U << 9)) != 0;
        f.sse41 = (c & (1U << 19)) != 0;
        // AVX registers are usable only where the system saves them on a
        // task switch: OSXSAVE, then XCR0 bits 1 and 2.
        if ((c & (1U << 27)) != 0 && (c & (1U << 28)) != 0) {
            unsigned xcr0_low = 0, xcr0_high = 0;
            __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
            ymm_saved = (xcr0_low & 6U) == 6U;
        }
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        f.sha = (b & (1U << 29)) != 0;
        f.avx2 = ymm_saved && (b & (1U << 5)) != 0;
        f.vpclmul = ymm_saved && (c & (1U << 10)) != 0;
    }
#endif
    return f;
}

// Found before main, at namespace scope: a function-local static would need
// the C++ runtime's guards, and with them a libstdc++ the tool otherwise
// does without (1.6 MiB more resident memory). A call from another file's
// static initialiser that runs first sees no features: the portable forms.
const CpuFeatures detected = detect();

} // namespace

const CpuFeatures& cpu_features() { return detected; }

} // namespace romsig
