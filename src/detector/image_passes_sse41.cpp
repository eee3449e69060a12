// SSE4.1 whole-frame passes: zero-extending loads of SSE4.1 (pmovzx).
#include <smmintrin.h>

#include "image_passes_simd.h"

namespace kem_detector {
namespace {

// Each function widens only the low half of its input, so the shared passes shift the upper half
// down before a second call.
struct sse41_widen {
    static __m128i u8_to_u16(__m128i v) { return _mm_cvtepu8_epi16(v); }
    static __m128i u16_to_u32(__m128i v) { return _mm_cvtepu16_epi32(v); }
    static __m128i u32_to_u64(__m128i v) { return _mm_cvtepu32_epi64(v); }
};

}  // namespace

void integral_sse41(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
    simd_passes::integral<sse41_widen>(img, step, width, height, integral, integral_sqrd);
}

// Also serves the AVX2 pass when a frame has under 32 positions; below 8 it hands over to
// ecslbp_c.
void ecslbp_sse41(const uint8_t* img, int step, int width, int height, uint8_t* out) {
    simd_passes::ecslbp<sse41_widen>(img, step, width, height, out);
}

}  // namespace kem_detector
