// Layout rules of the image formats and the colour formulas shared by the image
// operations and the conversions. Not exported.
#ifndef KEM_TOOLKIT_IMAGE_INTERNAL_H
#define KEM_TOOLKIT_IMAGE_INTERNAL_H

#include <cstdint>

#include "kem/kem_image.h"

namespace kem {

inline bool image_format_known(int format) {
    return format >= kem_image_format_nv12 && format <= kem_image_format_nv21;
}

inline bool image_format_is_420(int format) {
    return format == kem_image_format_nv12 || format == kem_image_format_nv21 || format == kem_image_format_yv12;
}

// Minimum row length of the first plane in bytes (known formats only).
inline int64_t image_min_row_length(int format, int64_t width) {
    switch (format) {
    case kem_image_format_rgba32: return 4 * width;
    case kem_image_format_yuy2: return 2 * width;
    default: return width;
    }
}

// Bytes the layout of a known format spans, computed without overflow.
inline int64_t image_layout_size(int format, int64_t stride, int64_t height) {
    int64_t plane = stride * height;
    // plane + plane / 2 equals plane * 3 / 2 and cannot overflow where the product can.
    return image_format_is_420(format) ? plane + plane / 2 : plane;
}

// True when the record describes memory its format's layout can be walked in:
// data set, positive width and height, a known format, a stride that holds a
// row and a size that holds every plane. Every pixel loop checks this first,
// so a record with inconsistent fields is refused instead of over-read.
inline bool image_layout_ok(const kem_image* image) {
    if (!image || !image->data || image->width < 1 || image->height < 1) return false;
    if (!image_format_known(image->format)) return false;
    if (image->stride < image_min_row_length(image->format, image->width)) return false;
    return image_layout_size(image->format, image->stride, image->height) <= image->size;
}

// Studio-range luma of an RGB pixel (G weighs 128).
inline uint8_t rgb_to_studio_y(int r, int g, int b) {
    return static_cast<uint8_t>(((66 * r + 128 * g + 25 * b + 128) >> 8) + 16);
}

}  // namespace kem

#endif
