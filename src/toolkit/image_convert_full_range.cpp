// Full-range BT.601 conversions between RGBA and NV12 / YUY2, the colour
// space of JPEG and PNG pictures. Coefficients in Q16, rounded to nearest;
// chroma of a shared pair comes from the rounded mean colour of its pixels.
#include <cstddef>
#include <cstdint>

#include "image_convert_rows.h"
#include "image_internal.h"
#include "kem/kem_image_convert.h"
#include "support/cpu.h"
#include "support/report.h"

namespace {

// Needed even for valid colours, since rounded chroma can reach 256 and a plain cast would wrap
// that to 0.
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The weights sum to 65536, so a gray pixel keeps its value exactly and white gives 255.
inline uint8_t full_y(int r, int g, int b) { return clamp255((19595 * r + 38470 * g + 7471 * b + 32768) >> 16); }
// The weights sum to 0, so grays give 128. Pure blue gives (32768 * 255 + 32768) >> 16 = 128, plus
// 128 is 256, which the clamp brings to 255. The shift must be arithmetic, as the sum is often
// negative.
inline uint8_t full_u(int r, int g, int b) {
    return clamp255(((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128);
}
inline uint8_t full_v(int r, int g, int b) {
    return clamp255(((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128);
}

// Inverse in the same Q16 rounding, with chroma centred on 128 first. Clamping matters because
// rounded YUV can land outside RGB: red (255, 0, 0) is stored as (76, 85, 255) and returns as
// (254, 0, 0), its blue computed as 76 - 76.
inline void full_yuv_to_rgba(int y, int u, int v, uint8_t* p) {
    const int d = u - 128, e = v - 128;
    p[0] = clamp255(y + ((91881 * e + 32768) >> 16));
    p[1] = clamp255(y - ((22554 * d + 46802 * e + 32768) >> 16));
    p[2] = clamp255(y + ((116130 * d + 32768) >> 16));
    p[3] = 255;
}

// The row index is widened before the multiplication. Passing the image height gives the first
// byte after the luma plane, which is how the NV12 functions find their chroma.
inline uint8_t* row(const kem_image* im, int r) { return im->data + static_cast<ptrdiff_t>(r) * im->stride; }

// Both records present, walkable, in the expected formats, of one size, and
// that size fits the YUV format (even width; NV12 also an even height).
bool pair_ok(const kem_image* src, int src_format, const kem_image* dst, int dst_format) {
    // Null and format tests come first, because the checks below dereference both records.
    if (!src || !dst || src->format != src_format || dst->format != dst_format) return false;
    if (!kem::image_layout_ok(src) || !kem::image_layout_ok(dst)) return false;
    if (src->width != dst->width || src->height != dst->height) return false;
    // Either side being NV12 imposes the even height, so 6 x 5 passes between RGBA and YUY2 but
    // not between RGBA and NV12.
    const bool nv12 = src_format == kem_image_format_nv12 || dst_format == kem_image_format_nv12;
    return (src->width & 1) == 0 && (!nv12 || (src->height & 1) == 0);
}

}  // namespace

int kem::rgba_rows_to_nv12_full_c(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                  int width) {
    // Two pixels take 8 source bytes, two luma bytes per row and one U, V pair, so c indexes luma
    // and chroma alike. An odd width would run one pixel past the row.
    for (int c = 0; c < width; c += 2, p0 += 8, p1 += 8) {
        y0[c] = full_y(p0[0], p0[1], p0[2]);
        y0[c + 1] = full_y(p0[4], p0[5], p0[6]);
        y1[c] = full_y(p1[0], p1[1], p1[2]);
        y1[c + 1] = full_y(p1[4], p1[5], p1[6]);
        int m[3];
        // Adding 2 rounds to nearest: 10, 11, 11, 11 sum to 43, and 45 >> 2 is 11. Alpha is left
        // out.
        for (int k = 0; k < 3; ++k) m[k] = (p0[k] + p0[4 + k] + p1[k] + p1[4 + k] + 2) >> 2;
        uv[c] = full_u(m[0], m[1], m[2]);
        uv[c + 1] = full_v(m[0], m[1], m[2]);
    }
    // Reporting the full width leaves the caller's finishing call with zero pixels.
    return width;
}

int kem::rgba_row_to_yuy2_full_c(const uint8_t* p, uint8_t* g, int width) {
    for (int c = 0; c < width; c += 2, p += 8, g += 4) {
        int m[3];
        // Channel values 10 and 13 give 24 >> 1 = 12.
        for (int k = 0; k < 3; ++k) m[k] = (p[k] + p[4 + k] + 1) >> 1;
        g[0] = full_y(p[0], p[1], p[2]);
        g[1] = full_u(m[0], m[1], m[2]);
        g[2] = full_y(p[4], p[5], p[6]);
        g[3] = full_v(m[0], m[1], m[2]);
    }
    return width;
}

extern "C" KEM_API kem_err kem_image_rgba_to_nv12_full_range(const kem_image* src, kem_image* dst) {
    // The destination must already exist in the right format and size; only its pixel bytes are
    // written, so its rotation stays as it was.
    KEM_REFUSE_IF(!pair_ok(src, kem_image_format_rgba32, dst, kem_image_format_nv12), kem_err_invalid_argument);
    kem::rgba_rows_to_nv12_full_fn fast = kem::rgba_rows_to_nv12_full_c;
#if defined(__i386__) || defined(__x86_64__)
    if (kem::cpu_level() >= kem::cpu_level_sse2) fast = kem::rgba_rows_to_nv12_full_sse2;
#elif defined(KEM_CPU_ARM)
    if (kem::cpu_level() >= kem::cpu_level_neon) fast = kem::rgba_rows_to_nv12_full_neon;
#endif
    uint8_t* chroma = row(dst, dst->height);
    const int w = src->width;
    // Row r + 1 exists because the height is even.
    for (int r = 0; r < src->height; r += 2) {
        const uint8_t* p0 = row(src, r);
        const uint8_t* p1 = row(src, r + 1);
        uint8_t* y0 = row(dst, r);
        uint8_t* y1 = row(dst, r + 1);
        uint8_t* uv = chroma + static_cast<ptrdiff_t>(r / 2) * dst->stride;
        const int done = fast(p0, p1, y0, y1, uv, w);
        // With width 22 the SSE2 kernel does 16 pixels and this call the last 6, from source byte
        // 64 and luma and chroma byte 16. The kernels stop at multiples of 8 or 16, so uv + done
        // still points at a U.
        kem::rgba_rows_to_nv12_full_c(p0 + 4 * done, p1 + 4 * done, y0 + done, y1 + done, uv + done, w - done);
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_rgba_to_yuy2_full_range(const kem_image* src, kem_image* dst) {
    KEM_REFUSE_IF(!pair_ok(src, kem_image_format_rgba32, dst, kem_image_format_yuy2), kem_err_invalid_argument);
    kem::rgba_row_to_yuy2_full_fn fast = kem::rgba_row_to_yuy2_full_c;
#if defined(__i386__) || defined(__x86_64__)
    if (kem::cpu_level() >= kem::cpu_level_sse2) fast = kem::rgba_row_to_yuy2_full_sse2;
#elif defined(KEM_CPU_ARM)
    if (kem::cpu_level() >= kem::cpu_level_neon) fast = kem::rgba_row_to_yuy2_full_neon;
#endif
    const int w = src->width;
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* p = row(src, r);
        uint8_t* g = row(dst, r);
        const int done = fast(p, g, w);
        // YUY2 has two bytes per pixel, hence 2 * done: after 16 pixels the tail starts at source
        // byte 64 and output byte 32.
        kem::rgba_row_to_yuy2_full_c(p + 4 * done, g + 2 * done, w - done);
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_nv12_to_rgba_full_range(const kem_image* src, kem_image* dst) {
    KEM_REFUSE_IF(!pair_ok(src, kem_image_format_nv12, dst, kem_image_format_rgba32), kem_err_invalid_argument);
    const uint8_t* chroma = row(src, src->height);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* y = row(src, r);
        // Rows 0 and 1 read chroma row 0, rows 2 and 3 chroma row 1; chroma is repeated, not
        // interpolated.
        const uint8_t* uv = chroma + static_cast<ptrdiff_t>(r / 2) * src->stride;
        uint8_t* out = row(dst, r);
        for (int c = 0; c < src->width; c += 2, out += 8) {
            full_yuv_to_rgba(y[c], uv[c], uv[c + 1], out);
            full_yuv_to_rgba(y[c + 1], uv[c], uv[c + 1], out + 4);
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_yuy2_to_rgba_full_range(const kem_image* src, kem_image* dst) {
    KEM_REFUSE_IF(!pair_ok(src, kem_image_format_yuy2, dst, kem_image_format_rgba32), kem_err_invalid_argument);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* g = row(src, r);
        uint8_t* out = row(dst, r);
        for (int c = 0; c < src->width; c += 2, g += 4, out += 8) {
            // Bytes lie as Y0, U, Y1, V, so both pixels take g[1] and g[3].
            full_yuv_to_rgba(g[0], g[1], g[3], out);
            full_yuv_to_rgba(g[2], g[1], g[3], out + 4);
        }
    }
    return kem_success;
}
