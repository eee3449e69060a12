// The whole-frame passes in 128-bit registers, 8 pixels per step in 16-bit
// lanes, shared by the SSE4.1 and the SSE2 variants. They differ only in how
// the low lanes of a register are zero-extended, which the including file
// supplies as X::u8_to_u16, X::u16_to_u32 and X::u32_to_u64. Integer results,
// identical to the portable passes.
#ifndef KEM_DETECTOR_IMAGE_PASSES_SIMD_H
#define KEM_DETECTOR_IMAGE_PASSES_SIMD_H

#include <emmintrin.h>

#include "image_passes.h"

namespace kem_detector {
namespace simd_passes {
// Local to each including file: every variant keeps its own copies, compiled
// with its own instruction set.
namespace {


// Eight luma samples starting at sample pointer p, zero-extended to 16 bits.
// YUY2: the low byte of every 16-bit pair is the Y sample.
template <class X, int STEP>
inline __m128i load8(const uint8_t* p) {
    if (STEP == 1) return X::u8_to_u16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(0x00FF));
}

inline __m128i loadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void storeu(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

template <class X, int STEP>
void integral_rows(const uint8_t* img, int width, int height, int* integral, long long* integral_sqrd) {
    for (int y = 0; y < height; ++y) {
        const auto [row, prev, cur, sprev, scur] = integral_row_at(img, STEP, width, y, integral, integral_sqrd);
        __m128i carry = _mm_setzero_si128();     // running row sum, in every 32-bit lane
        __m128i carry_sq = _mm_setzero_si128();  // running row sum of squares, in both 64-bit lanes
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i v = load8<X, STEP>(row + x * STEP);
            // Prefix sums of the values (at most 8 * 255, fits 16 bits).
            __m128i p = _mm_add_epi16(v, _mm_slli_si128(v, 2));
            p = _mm_add_epi16(p, _mm_slli_si128(p, 4));
            p = _mm_add_epi16(p, _mm_slli_si128(p, 8));
            __m128i lo = _mm_add_epi32(X::u16_to_u32(p), carry);
            __m128i hi = _mm_add_epi32(X::u16_to_u32(_mm_srli_si128(p, 8)), carry);
            carry = _mm_shuffle_epi32(hi, 0xFF);
            storeu(cur + x, _mm_add_epi32(lo, loadu(prev + x)));
            storeu(cur + x + 4, _mm_add_epi32(hi, loadu(prev + x + 4)));

            // Squares fit unsigned 16 bits; their prefix sums need 32.
            const __m128i sq = _mm_mullo_epi16(v, v);
            __m128i sl = X::u16_to_u32(sq);
            __m128i sh = X::u16_to_u32(_mm_srli_si128(sq, 8));
            sl = _mm_add_epi32(sl, _mm_slli_si128(sl, 4));
            sl = _mm_add_epi32(sl, _mm_slli_si128(sl, 8));
            sh = _mm_add_epi32(sh, _mm_slli_si128(sh, 4));
            sh = _mm_add_epi32(sh, _mm_slli_si128(sh, 8));
            sh = _mm_add_epi32(sh, _mm_shuffle_epi32(sl, 0xFF));
            const __m128i q0 = _mm_add_epi64(X::u32_to_u64(sl), carry_sq);
            const __m128i q1 = _mm_add_epi64(X::u32_to_u64(_mm_srli_si128(sl, 8)), carry_sq);
            const __m128i q2 = _mm_add_epi64(X::u32_to_u64(sh), carry_sq);
            const __m128i q3 = _mm_add_epi64(X::u32_to_u64(_mm_srli_si128(sh, 8)), carry_sq);
            carry_sq = _mm_unpackhi_epi64(q3, q3);
            storeu(scur + x, _mm_add_epi64(q0, loadu(sprev + x)));
            storeu(scur + x + 2, _mm_add_epi64(q1, loadu(sprev + x + 2)));
            storeu(scur + x + 4, _mm_add_epi64(q2, loadu(sprev + x + 4)));
            storeu(scur + x + 6, _mm_add_epi64(q3, loadu(sprev + x + 6)));
        }
        uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
        long long sum_sq;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&sum_sq), carry_sq);
        integral_row_tail(row, STEP, x, width, prev, cur, sprev, scur, sum, sum_sq);
    }
}

// Codes of positions p ... p + 7.
template <class X, int STEP>
inline void codes8(const uint8_t* img, int width, int p, uint8_t* out) {
    const __m128i nw = load8<X, STEP>(img + (p - width - 1) * STEP);
    const __m128i n = load8<X, STEP>(img + (p - width) * STEP);
    const __m128i ne = load8<X, STEP>(img + (p - width + 1) * STEP);
    const __m128i w = load8<X, STEP>(img + (p - 1) * STEP);
    const __m128i e = load8<X, STEP>(img + (p + 1) * STEP);
    const __m128i sw = load8<X, STEP>(img + (p + width - 1) * STEP);
    const __m128i s = load8<X, STEP>(img + (p + width) * STEP);
    const __m128i se = load8<X, STEP>(img + (p + width + 1) * STEP);
    __m128i c = _mm_and_si128(_mm_cmpgt_epi16(nw, sw), _mm_set1_epi16(1));
    c = _mm_or_si128(c, _mm_and_si128(_mm_cmpgt_epi16(ne, se), _mm_set1_epi16(2)));
    c = _mm_or_si128(c, _mm_and_si128(_mm_cmpgt_epi16(nw, se), _mm_set1_epi16(4)));
    c = _mm_or_si128(c, _mm_and_si128(_mm_cmpgt_epi16(n, s), _mm_set1_epi16(8)));
    c = _mm_or_si128(c, _mm_and_si128(_mm_cmpgt_epi16(ne, sw), _mm_set1_epi16(16)));
    c = _mm_or_si128(c, _mm_and_si128(_mm_cmpgt_epi16(e, w), _mm_set1_epi16(32)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(c, c));
}

template <class X, int STEP>
void ecslbp_rows(const uint8_t* img, int width, int height, uint8_t* out) {
    if (!ecslbp_blocks<8>(width, height, [&](int p) { codes8<X, STEP>(img, width, p, out); }))
        ecslbp_c(img, STEP, width, height, out);
}


template <class X>
void integral(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
    if (step == 2)
        integral_rows<X, 2>(img, width, height, integral, integral_sqrd);
    else
        integral_rows<X, 1>(img, width, height, integral, integral_sqrd);
}

template <class X>
void ecslbp(const uint8_t* img, int step, int width, int height, uint8_t* out) {
    if (step == 2)
        ecslbp_rows<X, 2>(img, width, height, out);
    else
        ecslbp_rows<X, 1>(img, width, height, out);
}

}  // namespace
}  // namespace simd_passes
}  // namespace kem_detector

#endif
