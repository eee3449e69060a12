// SSE2 kernels of the full-range RGBA -> NV12 / YUY2 conversions, 8 pixels (of
// two rows for NV12) per step, giving the portable kernel's bytes: every product is formed exactly
// in 32-bit lanes (pmaddwd; the weights above 32767 as a doubled half or a
// shift), shifted as the portable code shifts, and narrowed by saturating packs.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "image_convert_rows.h"

namespace kem {

namespace {
inline __m128i pair(int a, int b) {
    return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(b) << 16) | (a & 0xffff)));
}

struct Weights {
    const __m128i y_rb = pair(19595, 7471), y_g = pair(19235, 0);  // G weight 38470 = 2 * 19235
    const __m128i u_rb = pair(-11059, 0), u_g = pair(-21709, 0);   // + 32768 * B
    const __m128i v_rb = pair(0, -5329), v_g = pair(-27439, 0);    // + 32768 * R
    const __m128i round = _mm_set1_epi32(32768), chroma = _mm_set1_epi32(128);
    const __m128i low_words = _mm_set1_epi32(0xffff);
};

// Four pixels split into words (R, B) and (G, A), one pixel per 32-bit lane.
inline void split(const uint8_t* p, __m128i& rb, __m128i& ga) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i bytes = _mm_set1_epi32(0x00ff00ff);
    rb = _mm_and_si128(px, bytes);
    ga = _mm_and_si128(_mm_srli_epi32(px, 8), bytes);
}

inline __m128i luma(const Weights& k, __m128i rb, __m128i ga) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rb, k.y_rb), _mm_slli_epi32(_mm_madd_epi16(ga, k.y_g), 1));
    return _mm_srli_epi32(_mm_add_epi32(sum, k.round), 16);
}

// Eight luma words of one row, its pixels kept split.
inline __m128i luma8(const Weights& k, const uint8_t* p, __m128i rb[2], __m128i ga[2]) {
    split(p, rb[0], ga[0]);
    split(p + 16, rb[1], ga[1]);
    return _mm_packs_epi32(luma(k, rb[0], ga[0]), luma(k, rb[1], ga[1]));
}

inline void store8(uint8_t* out, __m128i words) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Rounded mean of each 2 x 2 block of four pixels of two rows, in lanes 0 and 2;
// with bottom = top, the rounded mean of each horizontal pair.
inline __m128i block_mean(__m128i top, __m128i bottom) {
    const __m128i s = _mm_add_epi16(top, bottom);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(s, _mm_srli_epi64(s, 32)), _mm_set1_epi16(2)), 2);
}

// U and V of the two blocks of four pixels, as (U0, V0, U1, V1) in 32-bit lanes 0..3.
inline __m128i chroma_pairs(const Weights& k, __m128i rb, __m128i ga) {
    const __m128i b15 = _mm_slli_epi32(_mm_srli_epi32(rb, 16), 15);
    const __m128i r15 = _mm_slli_epi32(_mm_and_si128(rb, k.low_words), 15);
    __m128i u = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, k.u_rb), _mm_madd_epi16(ga, k.u_g)), b15);
    __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, k.v_rb), _mm_madd_epi16(ga, k.v_g)), r15);
    u = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(u, k.round), 16), k.chroma);
    v = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(v, k.round), 16), k.chroma);
    // Lanes 0 and 2 hold the blocks: (U0, V0, U1, V1).
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(u, _MM_SHUFFLE(3, 1, 2, 0)), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)));
}
}  // namespace

int rgba_rows_to_nv12_full_sse2(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                int width) {
    const Weights k;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i rb0[2], ga0[2], rb1[2], ga1[2];
        store8(y0 + x, luma8(k, p0 + 4 * x, rb0, ga0));
        store8(y1 + x, luma8(k, p1 + 4 * x, rb1, ga1));
        const __m128i c0 = chroma_pairs(k, block_mean(rb0[0], rb1[0]), block_mean(ga0[0], ga1[0]));
        const __m128i c1 = chroma_pairs(k, block_mean(rb0[1], rb1[1]), block_mean(ga0[1], ga1[1]));
        store8(uv + x, _mm_packs_epi32(c0, c1));
    }
    return x;
}

int rgba_row_to_yuy2_full_sse2(const uint8_t* p, uint8_t* yuy2, int width) {
    const Weights k;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i rb[2], ga[2];
        const __m128i y = luma8(k, p + 4 * x, rb, ga);
        const __m128i c = _mm_packs_epi32(chroma_pairs(k, block_mean(rb[0], rb[0]), block_mean(ga[0], ga[0])),
                                          chroma_pairs(k, block_mean(rb[1], rb[1]), block_mean(ga[1], ga[1])));
        // (Y0 U0 Y1 V0 ...): luma words interleaved with the (U, V) words.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yuy2 + 2 * x),
                         _mm_packus_epi16(_mm_unpacklo_epi16(y, c), _mm_unpackhi_epi16(y, c)));
    }
    return x;
}

}  // namespace kem
#endif
