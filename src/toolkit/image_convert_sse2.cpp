// SSE2 row kernels of the NV12 / NV21 conversions, 8 pixels per step, giving
// the same bytes as the portable kernels: the products are formed in 32-bit
// lanes (pmaddwd), shifted arithmetically and clamped by the saturating packs.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "image_convert_rows.h"

namespace kem {

namespace {
// Word pairs (a, b) repeated: pmaddwd with a pair of chroma bytes (first, second).
inline __m128i pair(int a, int b) {
    return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(b) << 16) | (a & 0xffff)));
}
}  // namespace

int nv_row_to_rgba_sse2(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first) {
    const __m128i zero = _mm_setzero_si128();
    // Chroma weights in the byte order of the pairs: (U, V), or (V, U) when v_first.
    const __m128i kr = v_first ? pair(409, 0) : pair(0, 409);
    const __m128i kg = v_first ? pair(-208, -100) : pair(-100, -208);
    const __m128i kb = v_first ? pair(0, 516) : pair(516, 0);
    const __m128i ky = pair(298, 0);
    const __m128i cr = _mm_set1_epi32(-56992), cg = _mm_set1_epi32(34784), cb = _mm_set1_epi32(-70688);
    const __m128i alpha = _mm_set1_epi16(255);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i yw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
        const __m128i y0 = _mm_madd_epi16(_mm_unpacklo_epi16(yw, zero), ky);  // 298 * Y, pixels 0..3
        const __m128i y1 = _mm_madd_epi16(_mm_unpackhi_epi16(yw, zero), ky);  // pixels 4..7
        const __m128i cw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)), zero);
        // One chroma term per pair, then each pair's term for both of its pixels.
        const __m128i r = _mm_add_epi32(_mm_madd_epi16(cw, kr), cr);
        const __m128i g = _mm_add_epi32(_mm_madd_epi16(cw, kg), cg);
        const __m128i b = _mm_add_epi32(_mm_madd_epi16(cw, kb), cb);
        const __m128i rr = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y0, _mm_unpacklo_epi32(r, r)), 8),
                                           _mm_srai_epi32(_mm_add_epi32(y1, _mm_unpackhi_epi32(r, r)), 8));
        const __m128i gg = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y0, _mm_unpacklo_epi32(g, g)), 8),
                                           _mm_srai_epi32(_mm_add_epi32(y1, _mm_unpackhi_epi32(g, g)), 8));
        const __m128i bb = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y0, _mm_unpacklo_epi32(b, b)), 8),
                                           _mm_srai_epi32(_mm_add_epi32(y1, _mm_unpackhi_epi32(b, b)), 8));
        const __m128i rg8 = _mm_packus_epi16(rr, gg);     // R0..R7 G0..G7, clamped to 0..255
        const __m128i ba8 = _mm_packus_epi16(bb, alpha);  // B0..B7 A..A
        const __m128i rg = _mm_unpacklo_epi8(rg8, _mm_srli_si128(rg8, 8));
        const __m128i ba = _mm_unpacklo_epi8(ba8, _mm_srli_si128(ba8, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x + 16), _mm_unpackhi_epi16(rg, ba));
    }
    return x;
}

int rgba_row_to_nv_sse2(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first) {
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m128i byte_pairs = _mm_set1_epi32(0x00ff00ff);
    const __m128i k66 = _mm_set1_epi16(66), k25 = _mm_set1_epi16(25);
    const __m128i round = _mm_set1_epi16(128), offset = _mm_set1_epi16(16);
    // Pixels split into words (R, B) and (G, A): U = (-38, 112).(R, B) + (-74, 0).(G, A).
    const __m128i ku_rb = pair(-38, 112), ku_ga = pair(-74, 0);
    const __m128i kv_rb = pair(112, -18), kv_ga = pair(-94, 0);
    const __m128i cuv = _mm_set1_epi32(-32640);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x + 16));
        const __m128i r = _mm_packs_epi32(_mm_and_si128(p0, byte), _mm_and_si128(p1, byte));
        const __m128i g =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), byte), _mm_and_si128(_mm_srli_epi32(p1, 8), byte));
        const __m128i b =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), byte), _mm_and_si128(_mm_srli_epi32(p1, 16), byte));
        // 66 R + 128 G + 25 B + 128 stays below 65536: exact in unsigned 16-bit lanes.
        __m128i l = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, k66), _mm_slli_epi16(g, 7)),
                                  _mm_add_epi16(_mm_mullo_epi16(b, k25), round));
        l = _mm_add_epi16(_mm_srli_epi16(l, 8), offset);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(l, l));
        if (!uv) continue;
        // Pixels 0, 2, 4, 6 carry the chroma of their pairs.
        const __m128i even =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p0), _mm_castsi128_ps(p1), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i rb = _mm_and_si128(even, byte_pairs);
        const __m128i ga = _mm_and_si128(_mm_srli_epi32(even, 8), byte_pairs);
        const __m128i u =
            _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, ku_rb), _mm_madd_epi16(ga, ku_ga)), cuv), 8);
        const __m128i v =
            _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, kv_rb), _mm_madd_epi16(ga, kv_ga)), cuv), 8);
        // Low bytes of (first, second) chroma: words first0..3 second0..3, then bytes, then interleaved.
        const __m128i first = _mm_and_si128(v_first ? v : u, byte);
        const __m128i second = _mm_and_si128(v_first ? u : v, byte);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, second), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + x), _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4)));
    }
    return x;
}

}  // namespace kem
#endif
