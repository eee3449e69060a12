// SSE2 whole-frame passes, for processors without SSE4.1 (the x86 Android
// baseline is SSSE3): zero extension by interleaving with zeros.
#include <emmintrin.h>

#include "image_passes_simd.h"

namespace kem_detector {
namespace {

struct sse2_widen {
    static __m128i u8_to_u16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static __m128i u16_to_u32(__m128i v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }
    static __m128i u32_to_u64(__m128i v) { return _mm_unpacklo_epi32(v, _mm_setzero_si128()); }
};

}  // namespace

void integral_sse2(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
    simd_passes::integral<sse2_widen>(img, step, width, height, integral, integral_sqrd);
}

void ecslbp_sse2(const uint8_t* img, int step, int width, int height, uint8_t* out) {
    simd_passes::ecslbp<sse2_widen>(img, step, width, height, out);
}

}  // namespace kem_detector
