/*
 * Gives the SIMD level that kernels may use: the lower of what the machine supports and a
 * process-wide cap. The machine's level is detected once and kept. The cap comes from the
 * environment at first use and can be replaced at run time, which changes only later answers of
 * cpu_level.
 */
#include "cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)  // the kernel's bit for NEON in AT_HWCAP on 32-bit ARM
#endif
#endif

namespace kem {
namespace {

cpu_level_t detect() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    // Highest level first, because a CPU with AVX2 reports the lower sets too.
    if (__builtin_cpu_supports("avx2")) return cpu_level_avx2;
    if (__builtin_cpu_supports("sse4.1")) return cpu_level_sse41;
    if (__builtin_cpu_supports("ssse3")) return cpu_level_ssse3;
    if (__builtin_cpu_supports("sse2")) return cpu_level_sse2;
#elif defined(__aarch64__)
    return cpu_level_neon;
#elif defined(__arm__) && defined(__linux__)
    if (getauxval(AT_HWCAP) & HWCAP_NEON) return cpu_level_neon;
#endif
    return cpu_level_c;
}

// An unset or unknown name means no cap; the loop ends at cpu_level_top, so on x86 "neon" counts
// as unknown.
cpu_level_t env_cap() {
    const char* v = std::getenv("KEM_CPU_MAX");
    if (!v) return cpu_level_top;
    for (int i = cpu_level_c; i <= cpu_level_top; ++i)
        if (std::strcmp(v, cpu_level_name(static_cast<cpu_level_t>(i))) == 0) return static_cast<cpu_level_t>(i);
    return cpu_level_top;
}

// -1: not read yet. Atomic so that handles on several threads may ask at once.
std::atomic<int> cap{-1};

int current_cap() {
    int c = cap.load(std::memory_order_relaxed);
    if (c < 0) {
        int expected = -1;
        // Stores only while the cap is still -1, so a level another thread set meanwhile survives;
        // the reload returns whichever won.
        cap.compare_exchange_strong(expected, env_cap(), std::memory_order_relaxed);
        c = cap.load(std::memory_order_relaxed);
    }
    return c;
}

}  // namespace

cpu_level_t cpu_detected_level() {
    static const cpu_level_t level = detect();
    return level;
}

cpu_level_t cpu_level() {
    const int c = current_cap();
    cpu_level_t d = cpu_detected_level();
    // On x86 a cap of ssse3 (2) lowers an AVX2 machine (4) to 2 but leaves an SSE2 machine at 1.
    return d < c ? d : static_cast<cpu_level_t>(c);
}

cpu_level_t cpu_set_max_level(cpu_level_t level) {
    const cpu_level_t prev = static_cast<cpu_level_t>(current_cap());
    cap.store(level, std::memory_order_relaxed);
    return prev;
}

const char* cpu_level_name(cpu_level_t level) {
    switch (level) {
    case cpu_level_c: return "c";
    case cpu_level_sse2: return "sse2";
    case cpu_level_ssse3: return "ssse3";
    case cpu_level_sse41: return "sse41";
    case cpu_level_avx2: return "avx2";
    case cpu_level_neon: return "neon";
    }
    return "c";
}

}  // namespace kem
