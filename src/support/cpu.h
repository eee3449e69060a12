// Run-time CPU feature levels for the SIMD kernels.
//
// Each kernel family keeps a portable reference and, in files of their own,
// SIMD variants; the family picks its variant once from kem::cpu_level().
// The environment variable KEM_CPU_MAX ("c", "sse2", "ssse3", "sse41", "avx2";
// "c", "neon" on ARM) or kem::cpu_set_max_level() lowers the level for tests
// and benchmarks.
//
// The levels of one architecture are numbered from cpu_level_c upwards, so
// that the levels from cpu_level_c to cpu_detected_level() are exactly those
// this machine can run; the other architecture's names sit above them and are
// never detected (on x86 NEON, on ARM the x86 levels).
#ifndef KEM_SUPPORT_CPU_H
#define KEM_SUPPORT_CPU_H

namespace kem {

#if defined(__i386__) || defined(__x86_64__)
#define KEM_CPU_X86 1
#elif defined(__aarch64__) || defined(__arm__)
#define KEM_CPU_ARM 1
#endif

enum cpu_level_t {
    cpu_level_c = 0,
#if defined(KEM_CPU_ARM)
    cpu_level_neon = 1,  // Advanced SIMD: always on aarch64, from HWCAP_NEON on 32-bit ARM
    cpu_level_sse2 = 2,
    cpu_level_ssse3 = 3,
    cpu_level_sse41 = 4,
    cpu_level_avx2 = 5,
    cpu_level_top = cpu_level_neon,
#else
    cpu_level_sse2 = 1,
    cpu_level_ssse3 = 2,
    cpu_level_sse41 = 3,
    cpu_level_avx2 = 4,
    cpu_level_neon = 5,
    cpu_level_top = cpu_level_avx2,
#endif
};

// Highest level both the machine and the current cap allow.
cpu_level_t cpu_level();
// What the machine itself supports.
cpu_level_t cpu_detected_level();
// Caps the level (tests, benchmarks); returns the previous cap.
cpu_level_t cpu_set_max_level(cpu_level_t level);
const char* cpu_level_name(cpu_level_t level);

}  // namespace kem

#endif
