#include "checksums/cpu.hpp"

#ifdef ROMSIG_X86_DISPATCH
#include <cpuid.h>
#endif

namespace romsig {

namespace {

constexpr unsigned leaf1_osxsave_and_avx = (1U << 27) | (1U << 28);

CpuFeatures detect() {
    CpuidReport r;
#ifdef ROMSIG_X86_DISPATCH
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        r.leaf1_ecx = c;
        if ((c & leaf1_osxsave_and_avx) == leaf1_osxsave_and_avx) {
            unsigned xcr0_high = 0;
            __asm__("xgetbv" : "=a"(r.xcr0), "=d"(xcr0_high) : "c"(0));
        }
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        r.leaf7_ebx = b;
        r.leaf7_ecx = c;
    }
#endif
    return cpu_features_from(r);
}

// Found before main, at namespace scope: a function-local static would need
// the C++ runtime's guards, and with them a libstdc++ the tool otherwise
// does without (1.6 MiB more resident memory). A call from another file's
// static initialiser that runs first sees no features: the portable forms.
const CpuFeatures detected = detect();

} // namespace

CpuFeatures cpu_features_from(const CpuidReport& r) {
    const auto bit = [](unsigned word, unsigned k) { return ((word >> k) & 1U) != 0; };
    const bool ymm_saved = (r.leaf1_ecx & leaf1_osxsave_and_avx) == leaf1_osxsave_and_avx && (r.xcr0 & 6U) == 6U;
    CpuFeatures f;
    f.pclmul = bit(r.leaf1_ecx, 1);
    f.ssse3 = bit(r.leaf1_ecx, 9);
    f.sse41 = bit(r.leaf1_ecx, 19);
    f.sha = bit(r.leaf7_ebx, 29);
    f.avx2 = ymm_saved && bit(r.leaf7_ebx, 5);
    f.vpclmul = ymm_saved && bit(r.leaf7_ecx, 10);
    f.avx512 = ymm_saved && (r.xcr0 & 0xE0U) == 0xE0U && bit(r.leaf7_ebx, 16) && bit(r.leaf7_ebx, 30) &&
               bit(r.leaf7_ebx, 31);
    f.gfni = bit(r.leaf7_ecx, 8);
    f.vbmi = f.avx512 && bit(r.leaf7_ecx, 1);
    return f;
}

const CpuFeatures& cpu_features() { return detected; }

} // namespace romsig
