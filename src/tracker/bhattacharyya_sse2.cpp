// SSE2 Bhattacharyya sum: eight lanes in two registers, combined exactly as the
// portable kernel does, with exact products and square roots; groups of eight
// bins without a product to add are skipped.
#include <emmintrin.h>

#include "histogram.h"

namespace kem {
namespace tracker {

float bhattacharyya_sse2(const float* p, const float* q) {
    const __m128 zero = _mm_setzero_ps();
    __m128 acc0 = zero;
    __m128 acc1 = zero;
    for (int i = 0; i < 4096; i += 8) {
        const __m128 a0 = _mm_loadu_ps(p + i);
        const __m128 b0 = _mm_loadu_ps(q + i);
        const __m128 a1 = _mm_loadu_ps(p + i + 4);
        const __m128 b1 = _mm_loadu_ps(q + i + 4);
        const __m128 m0 = _mm_and_ps(_mm_cmpneq_ps(a0, zero), _mm_cmpneq_ps(b0, zero));
        const __m128 m1 = _mm_and_ps(_mm_cmpneq_ps(a1, zero), _mm_cmpneq_ps(b1, zero));
        if (_mm_movemask_ps(_mm_or_ps(m0, m1)) == 0) continue;
        acc0 = _mm_add_ps(acc0, _mm_and_ps(_mm_sqrt_ps(_mm_mul_ps(a0, b0)), m0));
        acc1 = _mm_add_ps(acc1, _mm_and_ps(_mm_sqrt_ps(_mm_mul_ps(a1, b1)), m1));
    }
    float s[4];
    _mm_storeu_ps(s, _mm_add_ps(acc0, acc1));
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace tracker
}  // namespace kem
