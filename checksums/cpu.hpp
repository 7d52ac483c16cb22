// Which of the processor's own instructions the fast forms may use, found
// once at run time. Every fast form has a portable form beside it with the
// same signature; a dispatcher picks between them on each call, so a build
// runs on any processor of its architecture.
//
// ROMSIG_X86_DISPATCH is defined where such a choice exists: x86 under GCC
// or clang (which compile the x86 forms through target attributes without
// raising the baseline), unless ROMSIG_NO_SIMD asks for the portable forms.
#ifndef ROMSIG_CHECKSUMS_CPU_HPP
#define ROMSIG_CHECKSUMS_CPU_HPP

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(ROMSIG_NO_SIMD)
#define ROMSIG_X86_DISPATCH 1
#endif

namespace romsig {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool pclmul = false;  // carry-less multiplication, for the CRCs
    bool sha = false;     // the SHA extensions, for SHA-1
    bool avx2 = false;    // and the system saves the 256-bit registers
    bool vpclmul = false; // 256-bit carry-less multiplication
    bool avx512 = false;  // AVX-512 F, VL and BW, and the system saves the 512-bit registers
    bool gfni = false;    // Galois-field affine transforms, which turn bytes into bit streams
    bool vbmi = false;    // AVX-512 byte permutes
};

// What the processor and the system report: CPUID leaf 1 ECX, leaf 7
// (subleaf 0) EBX and ECX, and the low word of XCR0, which XGETBV reads only
// where leaf 1 reports OSXSAVE and AVX (0 elsewhere).
struct CpuidReport {
    unsigned leaf1_ecx = 0;
    unsigned leaf7_ebx = 0;
    unsigned leaf7_ecx = 0;
    unsigned xcr0 = 0;
};

// The features a report grants. 256-bit registers count only where the
// system saves them on a task switch (XCR0 bits 1 and 2), 512-bit ones
// where it saves those too (bits 5 to 7).
CpuFeatures cpu_features_from(const CpuidReport& report);

// What this processor has; all false where ROMSIG_X86_DISPATCH is not defined.
const CpuFeatures& cpu_features();

// The forms the dispatchers pick, on this processor or for `f`.
inline bool use_sha1_shani(const CpuFeatures& f = cpu_features()) { return f.sha && f.ssse3 && f.sse41; }

inline bool use_banks_avx2(const CpuFeatures& f = cpu_features()) { return f.avx2; }

inline bool use_banks_avx512(const CpuFeatures& f = cpu_features()) { return f.avx2 && f.avx512; }

inline bool use_banks_folded(const CpuFeatures& f = cpu_features()) {
    return use_banks_avx512(f) && f.vpclmul && f.gfni && f.vbmi;
}

inline bool use_banks_folded256(const CpuFeatures& f = cpu_features()) { return f.avx2 && f.vpclmul && f.gfni; }

inline bool use_crc_pclmul(const CpuFeatures& f = cpu_features()) { return f.pclmul; }

inline bool use_crc_vpclmul(const CpuFeatures& f = cpu_features()) { return f.pclmul && f.avx2 && f.vpclmul; }

inline bool use_crc_vpclmul512(const CpuFeatures& f = cpu_features()) { return use_crc_vpclmul(f) && f.avx512; }

} // namespace romsig

#endif
