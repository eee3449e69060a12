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
    // Blocks of four groups in which either histogram is all zero bits are
    // passed over first (their groups would all be skipped); -0 bins, which
    // compare equal to 0 but have a bit set, go through the groups as before.
    for (int j = 0; j < 4096; j += 32) {
        const __m256i* pj = reinterpret_cast<const __m256i*>(p + j);
        const __m256i* qj = reinterpret_cast<const __m256i*>(q + j);
        const __m256i pb = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(pj), _mm256_loadu_si256(pj + 1)),
                                           _mm256_or_si256(_mm256_loadu_si256(pj + 2), _mm256_loadu_si256(pj + 3)));
        const __m256i qb = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(qj), _mm256_loadu_si256(qj + 1)),
                                           _mm256_or_si256(_mm256_loadu_si256(qj + 2), _mm256_loadu_si256(qj + 3)));
        if (_mm256_testz_si256(pb, pb) || _mm256_testz_si256(qb, qb)) continue;
        for (int i = j; i < j + 32; i += 8) {
            const __m256 a = _mm256_loadu_ps(p + i);
            const __m256 b = _mm256_loadu_ps(q + i);
            const __m256 m = _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(b, zero, _CMP_NEQ_UQ));
            if (_mm256_movemask_ps(m) == 0) continue;
            acc = _mm256_add_ps(acc, _mm256_and_ps(_mm256_sqrt_ps(_mm256_mul_ps(a, b)), m));
        }
    }
    const __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    float s[4];
    _mm_storeu_ps(s, s4);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace tracker
}  // namespace kem
