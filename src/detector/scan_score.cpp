// Portable window score from bin counts and the run-time choice of variant.
#include "scan_score.h"

#include "support/cpu.h"

namespace kem_detector {

// Each step reads four elements, so an n of 6 would read up to index 7.
double dot_lanes(const float* x, const double* a, int n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < n; j += 4) {
        s0 += static_cast<double>(x[j]) * a[j];
        s1 += static_cast<double>(x[j + 1]) * a[j + 1];
        s2 += static_cast<double>(x[j + 2]) * a[j + 2];
        s3 += static_cast<double>(x[j + 3]) * a[j + 3];
    }
    // Floating-point addition is not associative: another grouping could change the last bits and
    // break the match with the SIMD variants.
    return (s0 + s1) + (s2 + s3);
}

double score_counts_c(const uint16_t* counts, int n, float divisor, const double* a, float* x) {
    // Rounds each quotient to float before the sum widens it; a 24 x 24 window has divisor 2 * 8 *
    // 8 = 128, so a count of 32 gives 0.25.
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(static_cast<int32_t>(counts[i])) / divisor;
    return dot_lanes(x, a, n);
}

double score_counts_best(const uint16_t* counts, int n, float divisor, const double* a, float* x) {
#if defined(__i386__) || defined(__x86_64__)
    // Tested before SSE2, whose >= check would also accept an AVX2 processor.
    if (kem::cpu_level() >= kem::cpu_level_avx2) return score_counts_avx2(counts, n, divisor, a, x);
    if (kem::cpu_level() >= kem::cpu_level_sse2) return score_counts_sse2(counts, n, divisor, a, x);
#elif defined(__aarch64__)
    if (kem::cpu_level() >= kem::cpu_level_neon) return score_counts_neon(counts, n, divisor, a, x);
#endif
    return score_counts_c(counts, n, divisor, a, x);
}

}  // namespace kem_detector
