// SSE2 row helpers of the gray-image kernels; same bytes as the portable ones
// in gray_kernels.cpp.
#include <emmintrin.h>

#include <cstddef>

#include "toolkit/gray_kernels_internal.h"

namespace kem {
namespace gray {

void take_every_second_sse2(uint8_t* dst, const uint8_t* src, int n) {
    const __m128i even = _mm_set1_epi16(0x00ff);
    int j = 0;
    // 16 outputs from 32 input bytes; the last block ends at src[2 n - 1].
    for (; j + 16 <= n; j += 16) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j)), even);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j + 16)), even);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(a, b));
    }
    take_every_second_c(dst + j, src + 2 * j, n - j);
}

namespace {

inline __m128i load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

}  // namespace

void census_run_sse2(const uint8_t* src, int w, int64_t count, uint16_t* dst) {
    const ptrdiff_t pitch = w;
    int64_t t = 0;
    // Eight windows at a time: the window of t + 7 ends at byte t + 9 of the
    // third row, which the last full block never passes.
    for (; t + 8 <= count; t += 8) {
        const uint8_t* p = src + t;
        __m128i v[9];
        for (int k = 0; k < 9; ++k) v[k] = load8(p + (k / 3) * pitch + k % 3);
        __m128i sum = v[0];
        for (int k = 1; k < 9; ++k) sum = _mm_add_epi16(sum, v[k]);
        __m128i code = _mm_setzero_si128();
        for (int k = 0; k < 9; ++k) {
            const __m128i nine = _mm_add_epi16(_mm_slli_epi16(v[k], 3), v[k]);
            code = _mm_or_si128(code, _mm_and_si128(_mm_cmpgt_epi16(nine, sum), _mm_set1_epi16(short(1 << k))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t), code);
    }
    if (t < count) census_run_c(src + t, w, count - t, dst + t);
}

}  // namespace gray
}  // namespace kem
