// Byte-order changes between packed 3-channel rows (BGR or RGB) and the
// library's RGBA pixels. No colour arithmetic: every channel byte is moved as
// it is. Shared by the extension and its C++ reference program, so that both
// hand the library the same RGBA frames.
#ifndef KEM_PYTHON_REPACK_H
#define KEM_PYTHON_REPACK_H

#include <cstddef>
#include <cstdint>

namespace kempy {

// One row of width pixels: 3-byte pixels (R at byte r, B at byte 2 - r, so
// r = 0 for RGB and 2 for BGR) to R, G, B, 255.
inline void row_to_rgba(const uint8_t* __restrict src, uint8_t* __restrict dst, int width, int r) {
    const int b = 2 - r;
    for (int x = 0; x < width; ++x) {
        dst[4 * x + 0] = src[3 * x + r];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + b];
        dst[4 * x + 3] = 255;
    }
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
