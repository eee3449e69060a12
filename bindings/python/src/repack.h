// Byte-order changes between packed 3-channel rows (BGR or RGB) and the
// library's RGBA pixels. No colour arithmetic: every channel byte is moved as
// it is. Shared by the extension and its C++ reference program, so that both
// hand the library the same RGBA frames.
#ifndef KEM_PYTHON_REPACK_H
#define KEM_PYTHON_REPACK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define KEM_REPACK_SSSE3 1
#endif

namespace kempy {

// One row of width pixels: 3-byte pixels (R at byte r, B at byte 2 - r, so
// r = 0 for RGB and 2 for BGR) to R, G, B, 255.
inline void row_to_rgba_c(const uint8_t* __restrict src, uint8_t* __restrict dst, int width, int r) {
    const int b = 2 - r;
    for (int x = 0; x < width; ++x) {
        dst[4 * x + 0] = src[3 * x + r];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + b];
        dst[4 * x + 3] = 255;
    }
}

#if KEM_REPACK_SSSE3
// The same, four pixels per shuffle. A load takes 16 bytes for the 12 it
// uses, so the last pixels (up to five) go through the portable loop and
// nothing past the row's end is read.
__attribute__((target("ssse3"))) inline void row_to_rgba_ssse3(const uint8_t* __restrict src,
                                                               uint8_t* __restrict dst, int width, int r) {
    const char b = static_cast<char>(2 - r), c = static_cast<char>(r);
    const __m128i order = _mm_setr_epi8(c, 1, b, -1, c + 3, 4, b + 3, -1, c + 6, 7, b + 6, -1, c + 9, 10, b + 9, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
    }
    row_to_rgba_c(src + 3 * x, dst + 4 * x, width - x, r);
}
#endif

// Whether the SSSE3 row is used: when the CPU has SSSE3, unless KEM_CPU_MAX
// (the library's cap of its own kernels) is "c" or "sse2".
inline bool repack_uses_ssse3() {
#if KEM_REPACK_SSSE3
    static const bool yes = [] {
        const char* cap = std::getenv("KEM_CPU_MAX");
        if (cap && (std::strcmp(cap, "c") == 0 || std::strcmp(cap, "sse2") == 0)) return false;
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return yes;
#else
    return false;
#endif
}

inline void row_to_rgba(const uint8_t* __restrict src, uint8_t* __restrict dst, int width, int r) {
#if KEM_REPACK_SSSE3
    if (repack_uses_ssse3()) return row_to_rgba_ssse3(src, dst, width, r);
#endif
    row_to_rgba_c(src, dst, width, r);
}

// The way back: R, G, B, A to 3-byte pixels, alpha dropped.
inline void row_from_rgba(const uint8_t* __restrict src, uint8_t* __restrict dst, int width, int r) {
    const int b = 2 - r;
    for (int x = 0; x < width; ++x) {
        dst[3 * x + r] = src[4 * x + 0];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + b] = src[4 * x + 2];
    }
}

// Whole images, each at its own row stride.
inline void image_to_rgba(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, int width,
                          int height, int r) {
    for (int y = 0; y < height; ++y) row_to_rgba(src + y * src_stride, dst + y * dst_stride, width, r);
}

inline void image_from_rgba(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, int width,
                            int height, int r) {
    for (int y = 0; y < height; ++y) row_from_rgba(src + y * src_stride, dst + y * dst_stride, width, r);
}

}  // namespace kempy

#endif
