// Window score from bin counts in AVX2: eight values per step, the four
// partial sums in the lanes of one register (each lane one sum of the portable
// loop, same products, same order).
#include <immintrin.h>

#include "scan_score.h"

namespace kem_detector {

double score_counts_avx2(const uint16_t* counts, int n, float divisor, const double* a, float* x) {
    const __m256 d = _mm256_set1_ps(divisor);
    __m256d s = _mm256_setzero_pd();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + j)));
        const __m256 v = _mm256_div_ps(_mm256_cvtepi32_ps(c), d);
        _mm256_storeu_ps(x + j, v);
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_loadu_pd(a + j)));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), _mm256_loadu_pd(a + j + 4)));
    }
    for (; j < n; j += 4) {
        const __m128i c = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts + j)));
        const __m128 v = _mm_div_ps(_mm_cvtepi32_ps(c), _mm256_castps256_ps128(d));
        _mm_storeu_ps(x + j, v);
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtps_pd(v), _mm256_loadu_pd(a + j)));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, s);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace kem_detector
