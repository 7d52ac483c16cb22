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
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        f.pclmul = (c & (1U << 1)) != 0;
        f.ssse3 = (c & (1U << 9)) != 0;
        f.sse41 = (c & (1U << 19)) != 0;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        f.sha = (b & (1U << 29)) != 0;
    }
#endif
    return f;
}

} // namespace

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = detect();
    return features;
}

} // namespace romsig
