// SSSE3 row gather of the downscalers: eight (or, for larger steps, four)
// destination bytes per shuffle of sixteen source bytes.
#include <tmmintrin.h>

#include <cstring>

#include "frame_resize.h"

namespace kem {
namespace tracker {

void gather_chunks_ssse3(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n) {
    for (int i = 0; i < n; ++i) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srow + chunks[i].base));
        const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunks[i].mask));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(drow + 8 * i), _mm_shuffle_epi8(s, m));
    }
}

void gather_chunks4_ssse3(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n) {
    for (int i = 0; i < n; ++i) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srow + chunks[i].base));
        const __m128i m = _mm_cvtsi32_si128(static_cast<int>(chunks[i].mask4));
        const int out = _mm_cvtsi128_si32(_mm_shuffle_epi8(s, m));
        std::memcpy(drow + 4 * i, &out, 4);
    }
}

}  // namespace tracker
}  // namespace kem
