// AVX2 kernel-row fill: four dot products side by side, of doubles or of
// floats widened to double as they load (exactly). Each keeps the lane
// order of svm_dot (element k in lane k % 8, lanes 0-3 in one register and
// 4-7 in another), so the sums are the same; only the dependent additions of
// the four products overlap instead of following each other. Separate
// multiplies and adds for doubles; for floats a fused multiply-add where the
// machine has one, which rounds the same (the product of two floats is exact
// in double, so only the sum is rounded either way).
#include <immintrin.h>

#include "kcache.h"

namespace kem {

namespace {

// (l0 + l4, l1 + l5, l2 + l6, l3 + l7), folded as ((l0+l4)+(l2+l6)) + ((l1+l5)+(l3+l7)).
inline double fold(__m256d lo, __m256d hi) {
    const __m256d s = _mm256_add_pd(lo, hi);
    const __m128d t = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    return _mm_cvtsd_f64(_mm_add_sd(t, _mm_unpackhi_pd(t, t)));
}

inline __m256d load4(const double* p) { return _mm256_loadu_pd(p); }
inline __m256d load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }  // widened exactly

template <typename T>
void dot4(const T* a, const T* const b[4], int n, double out[4]) {
#if defined(__x86_64__)
    constexpr int kWays = 4;  // 8 accumulators fit the 16 registers
#else
    constexpr int kWays = 2;  // 8 registers: two at a time
#endif
    for (int base = 0; base < 4; base += kWays) {
        __m256d lo[kWays], hi[kWays];
        for (int k = 0; k < kWays; ++k) lo[k] = hi[k] = _mm256_setzero_pd();
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256d a0 = load4(a + i);
            const __m256d a1 = load4(a + i + 4);
            for (int k = 0; k < kWays; ++k) {
                const T* bk = b[base + k];
                lo[k] = _mm256_add_pd(lo[k], _mm256_mul_pd(a0, load4(bk + i)));
                hi[k] = _mm256_add_pd(hi[k], _mm256_mul_pd(a1, load4(bk + i + 4)));
            }
        }
        for (int k = 0; k < kWays; ++k) {
            double s = fold(lo[k], hi[k]);
            const T* bk = b[base + k];
            for (int j = i; j < n; ++j) s += static_cast<double>(a[j]) * static_cast<double>(bk[j]);
            out[base + k] = s;
        }
    }
}

// The float path with fused multiply-adds.
__attribute__((target("avx2,fma"))) void dot4_fma(const float* a, const float* const b[4], int n, double out[4]) {
#if defined(__x86_64__)
    constexpr int kWays = 4;
#else
    constexpr int kWays = 2;
#endif
    for (int base = 0; base < 4; base += kWays) {
        __m256d lo[kWays], hi[kWays];
        for (int k = 0; k < kWays; ++k) lo[k] = hi[k] = _mm256_setzero_pd();
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256d a0 = _mm256_cvtps_pd(_mm_loadu_ps(a + i));
            const __m256d a1 = _mm256_cvtps_pd(_mm_loadu_ps(a + i + 4));
            for (int k = 0; k < kWays; ++k) {
                const float* bk = b[base + k];
                lo[k] = _mm256_fmadd_pd(a0, _mm256_cvtps_pd(_mm_loadu_ps(bk + i)), lo[k]);
                hi[k] = _mm256_fmadd_pd(a1, _mm256_cvtps_pd(_mm_loadu_ps(bk + i + 4)), hi[k]);
            }
        }
        for (int k = 0; k < kWays; ++k) {
            double s = fold(lo[k], hi[k]);
            const float* bk = b[base + k];
            for (int j = i; j < n; ++j) s += static_cast<double>(a[j]) * static_cast<double>(bk[j]);
            out[base + k] = s;
        }
    }
}

#if defined(__x86_64__)
// Eight dot products of doubles in 512-bit registers: lane k of a register is
// lane k of svm_dot, and the lanes fold in svm_dot's order. Eight accumulators, one vector of a and one of b in the
// 16 registers; a is read once for eight columns.
__attribute__((target("avx512f"))) void dot8_avx512(const double* a, const double* const b[8], int n,
                                                    double out[8]) {
    constexpr int kWays = 8;
    __m512d acc[kWays];
    for (int k = 0; k < kWays; ++k) acc[k] = _mm512_setzero_pd();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d a8 = _mm512_loadu_pd(a + i);
        for (int k = 0; k < kWays; ++k) acc[k] = _mm512_add_pd(acc[k], _mm512_mul_pd(a8, _mm512_loadu_pd(b[k] + i)));
    }
    for (int k = 0; k < kWays; ++k) {
        alignas(64) double l[8];
        _mm512_store_pd(l, acc[k]);
        double s = ((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7]));
        const double* bk = b[k];
        for (int j = i; j < n; ++j) s += a[j] * bk[j];
        out[k] = s;
    }
}
#endif

}  // namespace

bool svm_dot8_has_avx512() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
#else
    return false;
#endif
}

void svm_dot8_avx512(const double* a, const double* const b[8], int n, double out[8]) {
#if defined(__x86_64__)
    dot8_avx512(a, b, n, out);
#else
    svm_dot4_avx2(a, b, n, out);
    svm_dot4_avx2(a, b + 4, n, out + 4);
#endif
}

bool svm_dot4_has_fma() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}

void svm_dot4_fma(const float* a, const float* const b[4], int n, double out[4]) { dot4_fma(a, b, n, out); }

void svm_dot4_avx2(const double* a, const double* const b[4], int n, double out[4]) { dot4(a, b, n, out); }
void svm_dot4_avx2(const float* a, const float* const b[4], int n, double out[4]) { dot4(a, b, n, out); }

}  // namespace kem
