// SSE2 Bhattacharyya sum: eight lanes in two registers, combined exactly as the
// portable kernel does, with exact products and square roots; groups of eight
// bins without a product to add are skipped.
#include <emmintrin.h>

#include "histogram.h"

namespace kem {
namespace tracker {

namespace {

// True when the 32 floats at f are all +0.
bool all_zero_bits(const float* f) {
    const __m128i* v = reinterpret_cast<const __m128i*>(f);
    __m128i o = _mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
    o = _mm_or_si128(o, _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    o = _mm_or_si128(o, _mm_or_si128(_mm_loadu_si128(v + 4), _mm_loadu_si128(v + 5)));
    o = _mm_or_si128(o, _mm_or_si128(_mm_loadu_si128(v + 6), _mm_loadu_si128(v + 7)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(o, _mm_setzero_si128())) == 0xffff;
}

}  // namespace

float bhattacharyya_sse2(const float* p, const float* q) {
    const __m128 zero = _mm_setzero_ps();
    __m128 acc0 = zero;
    __m128 acc1 = zero;
    // Blocks of four groups in which either histogram is all zero bits are
    // passed over first (their groups would all be skipped); -0 bins, which
    // compare equal to 0 but have a bit set, go through the groups as before.
    for (int j = 0; j < 4096; j += 32) {
        if (all_zero_bits(p + j) || all_zero_bits(q + j)) continue;
        for (int i = j; i < j + 32; i += 8) {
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
    }
    float s[4];
    _mm_storeu_ps(s, _mm_add_ps(acc0, acc1));
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace tracker
}  // namespace kem
