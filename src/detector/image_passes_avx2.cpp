// AVX2 whole-frame passes: 16 pixels per step for the integral images, 32
// positions per step for the texture codes (compared as bytes). Integer
// results, identical to the portable passes.
#include <immintrin.h>

#include "image_passes.h"

namespace kem_detector {
namespace {

inline __m256i loadu(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void storeu(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Sixteen luma samples from sample pointer p, zero-extended to 16 bits.
template <int STEP>
inline __m256i load16(const uint8_t* p) {
    if (STEP == 1) return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // Keeps the low byte of each 16-bit pair, which is the luma sample when STEP is 2.
    return _mm256_and_si256(loadu(p), _mm256_set1_epi16(0x00FF));
}

// Thirty-two luma samples from sample pointer p as bytes, in order.
template <int STEP>
inline __m256i load32(const uint8_t* p) {
    if (STEP == 1) return loadu(p);
    const __m256i mask = _mm256_set1_epi16(0x00FF);
    const __m256i a = _mm256_and_si256(loadu(p), mask), b = _mm256_and_si256(loadu(p + 32), mask);
    // The pack works within each 128-bit half and leaves the quarters as a0 b0 a1 b1; 0xD8 swaps
    // the middle two to restore sample order. Its saturation changes nothing, since masked values
    // are at most 255.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Inclusive prefix sums of eight 32-bit lanes: within each 128-bit half, then
// the low half's total added to the high half.
inline __m256i prefix8_u32(__m256i s) {
    s = _mm256_add_epi32(s, _mm256_slli_si256(s, 4));
    s = _mm256_add_epi32(s, _mm256_slli_si256(s, 8));
    const __m256i last = _mm256_shuffle_epi32(s, 0xFF);
    return _mm256_add_epi32(s, _mm256_permute2x128_si256(last, last, 0x08));
}

// The highest lane copied to all eight: the total so far, ready to be added to the next block.
inline __m256i last_u32(__m256i s) { return _mm256_permutevar8x32_epi32(s, _mm256_set1_epi32(7)); }

// A row's sum of squares stays below 2^32 up to this width (255^2 per pixel);
// wider rows go to the SSE4.1 pass, which carries it in 64 bits.
constexpr int kMaxWidthSquares32 = 0xffffffffLL / (255 * 255);

template <int STEP>
void integral_rows(const uint8_t* img, int width, int height, int* integral, long long* integral_sqrd) {
    const __m256i odd_pixel = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    for (int y = 0; y < height; ++y) {
        const auto [row, prev, cur, sprev, scur] = integral_row_at(img, STEP, width, y, integral, integral_sqrd);
        __m256i carry = _mm256_setzero_si256();     // running row sum, in every 32-bit lane
        __m256i carry_sq = _mm256_setzero_si256();  // running row sum of squares, in every 32-bit lane
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m256i v = load16<STEP>(row + x * STEP);
            // Prefix sums within each half (at most 8 * 255, fits 16 bits).
            __m256i p = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
            p = _mm256_add_epi16(p, _mm256_slli_si256(p, 4));
            p = _mm256_add_epi16(p, _mm256_slli_si256(p, 8));
            const __m256i lo = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(p)), carry);
            const __m256i hi = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(p, 1)), last_u32(lo));
            carry = last_u32(hi);
            storeu(cur + x, _mm256_add_epi32(lo, loadu(prev + x)));
            storeu(cur + x + 8, _mm256_add_epi32(hi, loadu(prev + x + 8)));

            // Squares of pixel pairs by multiply-add; their prefix sums are the
            // prefixes at the odd pixels, and an even pixel's is the next odd
            // one's less that pixel's square.
            const __m256i odd = _mm256_add_epi32(prefix8_u32(_mm256_madd_epi16(v, v)), carry_sq);
            const __m256i even = _mm256_sub_epi32(odd, _mm256_madd_epi16(v, _mm256_and_si256(v, odd_pixel)));
            carry_sq = last_u32(odd);
            const __m256i a = _mm256_unpacklo_epi32(even, odd);  // pixels 0-3 | 8-11
            const __m256i b = _mm256_unpackhi_epi32(even, odd);  // pixels 4-7 | 12-15
            storeu(scur + x, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(a)), loadu(sprev + x)));
            storeu(scur + x + 4, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(b)), loadu(sprev + x + 4)));
            storeu(scur + x + 8,
                   _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(a, 1)), loadu(sprev + x + 8)));
            storeu(scur + x + 12,
                   _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(b, 1)), loadu(sprev + x + 12)));
        }
        const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry)));
        const long long sum_sq = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry_sq)));
        integral_row_tail(row, STEP, x, width, prev, cur, sprev, scur, sum, sum_sq);
    }
}

// Codes of positions p ... p + 31.
template <int STEP>
inline void codes32(const uint8_t* img, int width, int p, uint8_t* out) {
    // Unsigned byte order through the signed compare, with the top bits flipped.
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    // As signed bytes 200 is -56 and would compare below 100; flipped, they become 72 and -28,
    // which compare the right way.
    const auto at = [&](long q) { return _mm256_xor_si256(load32<STEP>(img + q * STEP), flip); };
    const __m256i nw = at(p - width - 1), n = at(p - width), ne = at(p - width + 1);
    const __m256i w = at(p - 1), e = at(p + 1);
    const __m256i sw = at(p + width - 1), s = at(p + width), se = at(p + width + 1);
    // The compare gives 0xFF or 0 in each byte, and the mask leaves just the wanted bit of the
    // code.
    const auto bit = [](__m256i a, __m256i b, int value) {
        return _mm256_and_si256(_mm256_cmpgt_epi8(a, b), _mm256_set1_epi8(static_cast<char>(value)));
    };
    __m256i c = bit(nw, sw, 1);
    c = _mm256_or_si256(c, bit(ne, se, 2));
    c = _mm256_or_si256(c, bit(nw, se, 4));
    c = _mm256_or_si256(c, bit(n, s, 8));
    c = _mm256_or_si256(c, bit(ne, sw, 16));
    c = _mm256_or_si256(c, bit(e, w, 32));
    storeu(out + p, c);
}

template <int STEP>
void ecslbp_rows(const uint8_t* img, int width, int height, uint8_t* out) {
    if (!ecslbp_blocks<32>(width, height, [&](int p) { codes32<STEP>(img, width, p, out); }))
        ecslbp_sse41(img, STEP, width, height, out);
}

}  // namespace

void integral_avx2(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
    if (width > kMaxWidthSquares32)
        integral_sse41(img, step, width, height, integral, integral_sqrd);
    else if (step == 2)
        integral_rows<2>(img, width, height, integral, integral_sqrd);
    else
        integral_rows<1>(img, width, height, integral, integral_sqrd);
}

void ecslbp_avx2(const uint8_t* img, int step, int width, int height, uint8_t* out) {
    if (step == 2)
        ecslbp_rows<2>(img, width, height, out);
    else
        ecslbp_rows<1>(img, width, height, out);
}

}  // namespace kem_detector
