// AVX2 Bhattacharyya sum: the eight lanes in one register, combined exactly as
// the portable kernel does (lanes k and k + 4 first), with exact products and
// square roots; groups of eight bins without a product to add are skipped.
#include <immintrin.h>

#include "histogram.h"

namespace kem {
namespace tracker {

float bhattacharyya_avx2(const float* p, const float* q) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 acc = zero;
    for (int i = 0; i < 4096; i += 8) {
        const __m256 a = _mm256_loadu_ps(p + i);
        const __m256 b = _mm256_loadu_ps(q + i);
        const __m256 m = _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(b, zero, _CMP_NEQ_UQ));
        if (_mm256_movemask_ps(m) == 0) continue;
        acc = _mm256_add_ps(acc, _mm256_and_ps(_mm256_sqrt_ps(_mm256_mul_ps(a, b)), m));
    }
    const __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    float s[4];
    _mm_storeu_ps(s, s4);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace tracker
}  // namespace kem
