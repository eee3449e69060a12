// Image record: creation with the stride and size rules, re-creation, cloning,
// copying, gray subsampling, mirroring and the format queries.
#include <climits>
#include <cstddef>
#include <cstring>

#include "image_internal.h"
#include "kem/kem_image.h"
#include "kem/kem_memory.h"
#include "support/report.h"

using kem::image_format_known;
using kem::image_layout_ok;

namespace {

constexpr int kImageAlignment = 0x1000;

// Stride for a requested one: 0 or less picks L rounded up to 16, a positive
// value below L is raised to L. Computed in 64 bits.
int64_t stride_for(int format, int width, int requested) {
    int64_t min_row = kem::image_min_row_length(format, width);
    if (requested <= 0) return (min_row + 15) / 16 * 16;
    return requested < min_row ? min_row : requested;
}

// The copied row length of a plane, and the plane walk shared by copy and
// the checks: each plane is (offset, rows, row bytes, pitch) in each image.
struct plane {
    int64_t offset;
    int rows;
    int row_bytes;
    int pitch;
};

int planes_of(const kem_image* im, plane out[3]) {
    const int w = im->width, h = im->height, s = im->stride;
    const int64_t luma = static_cast<int64_t>(s) * h;
    switch (im->format) {
    case kem_image_format_gray: out[0] = {0, h, w, s}; return 1;
    case kem_image_format_rgba32: out[0] = {0, h, 4 * w, s}; return 1;
    case kem_image_format_yuy2: out[0] = {0, h, 2 * w, s}; return 1;
    case kem_image_format_nv12:
    case kem_image_format_nv21:
        out[0] = {0, h, w, s};
        out[1] = {luma, h / 2, w & ~1, s};
        return 2;
    case kem_image_format_yv12:
        out[0] = {0, h, w, s};
        out[1] = {luma, h / 2, w / 2, s / 2};
        out[2] = {luma + luma / 4, h / 2, w / 2, s / 2};
        return 3;
    default: return 0;
    }
}

kem_err validate_image_copy(const kem_image* src, kem_image* dst) {
    KEM_REFUSE_IF(!src || !dst || !src->data || !dst->data, kem_err_invalid_argument);
    KEM_REFUSE_IF(src->width != dst->width || src->height != dst->height || src->format != dst->format,
                  kem_err_invalid_argument);
    // Records whose stride or size cannot hold their layout are refused, so the
    // row copies stay inside both images.
    if (image_format_known(src->format))
        KEM_REFUSE_IF(!image_layout_ok(src) || !image_layout_ok(dst), kem_err_invalid_argument);
    return kem_success;
}

// h rows of w bytes at the record's stride lie within its size.
bool gray_rows_fit(const kem_image* im) {
    if (im->width < 1 || im->height < 1) return true;  // nothing is written
    return im->stride >= im->width &&
           static_cast<int64_t>(im->stride) * (im->height - 1) + im->width <= static_cast<int64_t>(im->size);
}

// Fills dst pixel (i, j) with pick(source row i * n, j), at each image's stride.
// Pixels go in order, so a record sampled into itself (n = 1: pixel j reads
// bytes at or after j of its own row) reads every byte before it is written.
template <typename Pick>
void sample_rows(kem_image* dst, const kem_image* src, int n, Pick pick) {
    for (int i = 0; i < dst->height; ++i) {
        const uint8_t* s = src->data + static_cast<ptrdiff_t>(i) * n * src->stride;
        uint8_t* d = dst->data + static_cast<ptrdiff_t>(i) * dst->stride;
        for (int j = 0; j < dst->width; ++j) d[j] = pick(s, j);
    }
}

}  // namespace

extern "C" KEM_API kem_err kem_image_create(kem_image* image, int width, int height, int stride,
                                            kem_image_format format, int rotation) {
    KEM_REFUSE_IF(!image || image->data, kem_err_invalid_argument);
    if (!image_format_known(format)) {
        // No allocation is attempted; the record shows the unusable stride and size.
        image->width = width;
        image->height = height;
        image->format = format;
        image->stride = -1;
        image->size = UINT32_MAX;
        KEM_EXCEPTION(kem_err_nomem, "from image->data = (uint8_t*)kem_malloc_aligned(image->size, 0x1000)");
        return kem_err_nomem;
    }
    // Empty images and sizes whose arithmetic leaves the signed 32-bit range
    // are refused before anything is stored or allocated.
    KEM_REFUSE_IF(width < 1 || height < 1, kem_err_invalid_argument);
    const int64_t s = stride_for(format, width, stride);
    const int64_t factor = kem::image_format_is_420(format) ? 3 : 1;
    KEM_REFUSE_IF(kem::image_min_row_length(format, width) > INT_MAX || s > INT_MAX, kem_err_invalid_argument);
    KEM_REFUSE_IF(s * height > INT_MAX / factor, kem_err_invalid_argument);  // s * height fits 64 bits, times 3 may not

    image->width = width;
    image->height = height;
    image->format = format;
    image->stride = static_cast<int>(s);
    image->size = static_cast<uint32_t>(kem::image_layout_size(format, s, height));
    image->data = static_cast<uint8_t*>(kem_malloc_aligned(image->size, kImageAlignment));
    if (!image->data) {
        KEM_EXCEPTION(kem_err_nomem, "from image->data = (uint8_t*)kem_malloc_aligned(image->size, 0x1000)");
        return kem_err_nomem;
    }
    image->rotation = rotation;
    return kem_success;
}

extern "C" KEM_API void kem_image_destroy(kem_image* image) {
    if (!image) return;
    if (image->data) kem_free_aligned(image->data);
    std::memset(image, 0, sizeof *image);
}

extern "C" KEM_API kem_err kem_image_recreate(kem_image* image, int width, int height, int stride,
                                              kem_image_format format) {
    KEM_REFUSE_IF(!image, kem_err_invalid_argument);
    if (image->data && image->width == width && image->height == height && image->format == format &&
        (stride <= 0 || stride == image->stride))
        return kem_success;
    const int rotation = image->rotation;
    kem_image_destroy(image);
    kem_err rc;
    KEM_TRY(rc, kem_image_create(image, width, height, stride, format, rotation),
            "from kem_image_create(image, width, height, stride, format, image->rotation)");
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_copy(const kem_image* src, kem_image* dst) {
    kem_err rc;
    KEM_TRY(rc, validate_image_copy(src, dst), "from validate_image_copy(src, dst)");
    plane sp[3], dp[3];
    const int n = planes_of(src, sp);
    KEM_REFUSE_IF(n == 0, kem_err_not_supported);
    planes_of(dst, dp);
    if (src->data != dst->data) {  // a record copied onto itself has nothing to move
        for (int p = 0; p < n; ++p) {
            const uint8_t* s = src->data + sp[p].offset;
            uint8_t* d = dst->data + dp[p].offset;
            const uint32_t len = static_cast<uint32_t>(sp[p].row_bytes);
            for (int r = 0; r < sp[p].rows; ++r, s += sp[p].pitch, d += dp[p].pitch) kem_memcpy_s(d, len, s, len);
        }
    }
    dst->rotation = src->rotation;
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_clone(const kem_image* src, kem_image* dst) {
    KEM_REFUSE_IF(!src || !src->data, kem_err_invalid_argument);
    // A source whose stride or size cannot hold its layout could not be copied:
    // it is refused before the destination is re-created for it (which for a
    // record claiming a huge size would allocate it all first).
    KEM_REFUSE_IF(image_format_known(src->format) && !image_layout_ok(src), kem_err_invalid_argument);
    kem_err rc;
    KEM_TRY(rc, kem_image_recreate(dst, src->width, src->height, src->stride, src->format),
            "from kem_image_recreate(dst, src->width, src->height, src->stride, src->format)");
    KEM_TRY(rc, kem_image_copy(src, dst), "from kem_image_copy(src, dst)");
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_sample_gray(kem_image* dst, const kem_image* src, int n) {
    if (!dst || !src || !src->data || n < 1) return kem_err_invalid_argument;
    // With n = 1 a record sampled into itself already has the output size and
    // is reused; a larger step would re-create it, releasing the source first.
    if (dst == src && n > 1) return kem_err_invalid_argument;
    // A source of a known format must hold its layout before anything changes;
    // one of an unknown format is refused below, after the destination is made.
    const bool known = image_format_known(src->format);
    if (known && !image_layout_ok(src)) return kem_err_invalid_argument;
    const int w = src->width / n, h = src->height / n;
    if (!dst->data || dst->width != w || dst->height != h) {
        kem_image_destroy(dst);
        if (kem_image_create(dst, w, h, 0, kem_image_format_gray, src->rotation) < 0) return kem_err_nomem;
    }
    dst->rotation = src->rotation;
    if (!known) return kem_err_not_supported;
    // A reused destination, whatever its format, takes h rows of w bytes.
    if (!gray_rows_fit(dst)) return kem_err_invalid_argument;

    switch (src->format) {
    case kem_image_format_nv12:
    case kem_image_format_yv12:
    case kem_image_format_gray:
    case kem_image_format_nv21:
        if (n == 1 && src->stride == dst->stride && static_cast<int64_t>(src->stride) * h <= dst->size) {
            if (dst->data != src->data) std::memcpy(dst->data, src->data, static_cast<size_t>(src->stride) * h);
        } else {
            sample_rows(dst, src, n, [n](const uint8_t* row, int j) { return row[j * n]; });
        }
        break;
    case kem_image_format_yuy2:
        sample_rows(dst, src, n, [n](const uint8_t* row, int j) { return row[2 * j * n]; });
        break;
    case kem_image_format_rgba32:
        sample_rows(dst, src, n, [n](const uint8_t* row, int j) {
            const uint8_t* p = row + 4 * j * n;
            return kem::rgb_to_studio_y(p[0], p[1], p[2]);
        });
        break;
    default:
        break;
    }
    return kem_success;
}

extern "C" KEM_API int kem_image_get_bits_per_pixel(const kem_image* image) {
    if (!image) return kem_err_invalid_argument;
    switch (image->format) {
    case kem_image_format_nv12:
    case kem_image_format_yv12:
    case kem_image_format_nv21: return 12;
    case kem_image_format_gray: return 8;
    case kem_image_format_rgba32: return 32;
    case kem_image_format_yuy2: return 16;
    default: break;
    }
    return kem_err_not_supported;
}

extern "C" KEM_API int kem_image_get_channel(const kem_image* image) {
    int bits = kem_image_get_bits_per_pixel(image);
    return bits > 0 ? bits / 8 : 0;
}

namespace {

// Exchanges element c with element count - 1 - c of a row of count elements of
// size bytes each.
template <int Size>
void mirror_row(uint8_t* row, int count) {
    for (int a = 0, b = count - 1; a < b; ++a, --b) {
        uint8_t t[Size];
        std::memcpy(t, row + a * Size, Size);
        std::memcpy(row + a * Size, row + b * Size, Size);
        std::memcpy(row + b * Size, t, Size);
    }
}

template <int Size>
void mirror_rows(uint8_t* data, int rows, int count, int pitch) {
    for (int r = 0; r < rows; ++r) mirror_row<Size>(data + static_cast<ptrdiff_t>(r) * pitch, count);
}

}  // namespace

extern "C" KEM_API kem_err kem_image_hflip(kem_image* image) {
    if (!image || !image->data) return kem_err_invalid_argument;
    const int f = image->format;
    if (f != kem_image_format_gray && f != kem_image_format_rgba32 && f != kem_image_format_nv12 &&
        f != kem_image_format_nv21)
        return kem_err_not_supported;
    if (!image_layout_ok(image)) return kem_err_invalid_argument;
    const int w = image->width, h = image->height, s = image->stride;
    if (f == kem_image_format_rgba32) {
        mirror_rows<4>(image->data, h, w, s);
    } else {
        mirror_rows<1>(image->data, h, w, s);
        // Chroma pairs move whole: pair p trades places with pair w/2 - 1 - p.
        if (f != kem_image_format_gray) mirror_rows<2>(image->data + static_cast<ptrdiff_t>(s) * h, h / 2, w / 2, s);
    }
    return kem_success;
}
