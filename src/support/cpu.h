// Run-time CPU feature levels for the SIMD kernels.
//
// Each kernel family keeps a portable reference and, in files of their own,
// SIMD variants; the family picks its variant once from kem::cpu_level().
// The environment variable KEM_CPU_MAX ("c", "sse2", "ssse3", "sse41", "avx2")
// or kem::cpu_set_max_level() lowers the level for tests and benchmarks.
#ifndef KEM_SUPPORT_CPU_H
#define KEM_SUPPORT_CPU_H

namespace kem {

enum cpu_level_t {
    cpu_level_c = 0,
    cpu_level_sse2 = 1,
    cpu_level_ssse3 = 2,
    cpu_level_sse41 = 3,
    cpu_level_avx2 = 4,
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
