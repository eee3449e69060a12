// Gray-image kernels on raw 8-bit planes: census transform, resizing, rotation
// by multiples of 45 degrees, cropping with resizing, subsampling and the RGB
// crop. Positions are incremental Q10 fixed point (Q20 for the rotated crop);
// set-up values are formed in 64 bits so that large planes cannot overflow
// them. Nothing here logs.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kem/kem_imgproc.h"
#include "support/cpu.h"
#include "toolkit/gray_kernels_internal.h"

namespace kem {
namespace gray {

void take_every_second_c(uint8_t* dst, const uint8_t* src, int n) {
    for (int j = 0; j < n; ++j) dst[j] = src[2 * j];
}

void census_run_c(const uint8_t* src, int w, int64_t count, uint16_t* dst) {
    // Column sums of three rows, slid along the run.
    auto column = [src, w](int64_t u) { return src[u] + src[u + w] + src[u + 2 * static_cast<int64_t>(w)]; };
    int c0 = column(0), c1 = column(1);
    for (int64_t t = 0; t < count; ++t) {
        const int c2 = column(t + 2);
        const int sum = c0 + c1 + c2;
        const uint8_t* p = src + t;
        unsigned code = 0;
        for (int k = 0; k < 9; ++k) {
            const int v = p[(k / 3) * static_cast<ptrdiff_t>(w) + k % 3];
            if (9 * v > sum) code |= 1u << k;
        }
        dst[t] = static_cast<uint16_t>(code);
        c0 = c1;
        c1 = c2;
    }
}

}  // namespace gray
}  // namespace kem

namespace {

using kem::gray::census_run_c;
using kem::gray::take_every_second_c;

bool have_sse2() { return kem::cpu_level() >= kem::cpu_level_sse2; }

// Floor and ceiling of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Narrows [first, last] to the c with lo <= k + m c <= hi (m != 0); the
// range is empty when first > last.
void linear_range(int64_t k, int64_t m, int64_t lo, int64_t hi, int64_t* first, int64_t* last) {
    int64_t a, b;
    if (m > 0) {
        a = ceil_div(lo - k, m);
        b = floor_div(hi - k, m);
    } else {
        a = ceil_div(k - hi, -m);
        b = floor_div(k - lo, -m);
    }
    *first = std::max(a, *first);
    *last = std::min(b, *last);
}

// Nearest-neighbour row: out[c] = row[(x0 + c * step) >> 10], unrolled by two.
inline void nn_row(uint8_t* out, const uint8_t* row, int n, int64_t x0, int64_t step) {
    int c = 0;
    int64_t x = x0;
    for (; c + 1 < n; c += 2) {
        out[c] = row[x >> 10];
        out[c + 1] = row[(x + step) >> 10];
        x += 2 * step;
    }
    if (c < n) out[c] = row[x >> 10];
}

// The bilinear resize reads a 2 x 2 neighbourhood: planes must be 2 x 2 at least.
bool too_small(int w, int h) { return w < 2 || h < 2; }

// Whether a bilinear crop stays inside a w x h plane: the rectangle lies
// within it whichever way round its edges are, and the first and last pixels
// of each axis it samples (from the corner (left, top) in steps sx, sy over n x
// m destination pixels; negative steps for an inverted rectangle, 0 for an
// empty one, which takes its corner everywhere) are pixels of the plane. Their
// right and lower neighbours are clamped to the plane by the kernels.
bool bilinear_crop_inside(const kem_rect& r, int64_t sx, int64_t sy, int n, int m, int w, int h) {
    if (std::min(r.left, r.right) < 0 || std::max(r.left, r.right) > w || std::min(r.top, r.bottom) < 0 ||
        std::max(r.top, r.bottom) > h)
        return false;
    const int64_t x_last = r.left + (((n - 1) * sx) >> 10), y_last = r.top + (((m - 1) * sy) >> 10);
    return std::max<int64_t>(r.left, x_last) < w && std::min<int64_t>(r.left, x_last) >= 0 &&
           std::max<int64_t>(r.top, y_last) < h && std::min<int64_t>(r.top, y_last) >= 0;
}

}  // namespace

extern "C" KEM_API void image2mct(const uint8_t* src, int width, int height, uint16_t* dst) {
    if (!src || !dst || width < 1 || height < 3) return;
    const int64_t run = static_cast<int64_t>(height - 2) * width;
    if (run <= 2) return;
    uint16_t* out = dst + width + 1;
#if defined(__i386__) || defined(__x86_64__)
    if (have_sse2()) return kem::gray::census_run_sse2(src, width, run - 2, out);
#endif
    census_run_c(src, width, run - 2, out);
}

extern "C" KEM_API kem_err resize_grayimage_nn(uint8_t* dst, int dst_w, int dst_h, int dst_stride, const uint8_t* src,
                                               int src_w, int src_h, int src_stride) {
    if (!dst || !src || dst_w == 0 || dst_h == 0 || src_w < 1 || src_h < 1) return kem_err_invalid_argument;
    // A negative destination size is an empty output: nothing to address.
    if (dst_w < 0 || dst_h < 0) return kem_success;
    if (dst_stride == 0) dst_stride = dst_w;
    if (src_stride == 0) src_stride = src_w;
    const int64_t sx = static_cast<int64_t>(src_w) * 1024 / dst_w;
    const int64_t sy = static_cast<int64_t>(src_h) * 1024 / dst_h;
    for (int r = 0; r < dst_h; ++r) {
        const uint8_t* row = src + ((r * sy) >> 10) * src_stride;
        nn_row(dst + static_cast<ptrdiff_t>(r) * dst_stride, row, dst_w, 0, sx);
    }
    return kem_success;
}

extern "C" KEM_API kem_err resize_grayimage_bi(uint8_t* dst, int dst_w, int dst_h, int dst_stride, const uint8_t* src,
                                               int src_w, int src_h, int src_stride) {
    if (!dst || !src || dst_w == 0 || dst_h == 0 || too_small(src_w, src_h)) return kem_err_invalid_argument;
    const int64_t sx = static_cast<int64_t>(src_w) * 1024 / dst_w;
    const int64_t sy = static_cast<int64_t>(src_h) * 1024 / dst_h;
    // The column positions are the same in every row: they are tabulated for
    // a block of columns, which then runs down all rows.
    constexpr int k_block = 512;
    int32_t x0s[k_block], x1s[k_block], fxs[k_block];
    for (int c0 = 0; c0 < dst_w; c0 += k_block) {
        const int n = std::min(k_block, dst_w - c0);
        for (int k = 0; k < n; ++k) {
            const int c = c0 + k;
            const int64_t x_q = c * sx;
            x0s[k] = static_cast<int32_t>(x_q >> 10);
            fxs[k] = static_cast<int32_t>(x_q & 1023);
            x1s[k] = (c == dst_w - 1 || x0s[k] + 1 >= src_w) ? x0s[k] : x0s[k] + 1;
        }
        for (int r = 0; r < dst_h; ++r) {
            const int64_t y_q = r * sy;
            const int64_t y0 = y_q >> 10;
            const int fy = static_cast<int>(y_q & 1023);
            const int64_t y1 = (r == dst_h - 1 || y0 + 1 >= src_h) ? y0 : y0 + 1;
            const uint8_t* row0 = src + y0 * src_stride;
            const uint8_t* row1 = src + y1 * src_stride;
            uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_stride + c0;
            for (int k = 0; k < n; ++k) {
                const int fx = fxs[k], x0 = x0s[k], x1 = x1s[k];
                const int top = row0[x0] * (1024 - fx) + row0[x1] * fx;
                const int bottom = row1[x0] * (1024 - fx) + row1[x1] * fx;
                out[k] = static_cast<uint8_t>((bottom * fy + top * (1024 - fy)) >> 20);
            }
        }
    }
    return kem_success;
}

namespace {

// One row of the +-45 degree rotation: the source position is (X >> 10,
// Y >> 10) with X = x0 + mx c and Y = y0 + my c; outside the source the pixel
// is 0. The inside part of the row is one run, found by division, so the
// outside runs are block fills.
void rotate_eighth_row(uint8_t* out, int w, const uint8_t* src, int src_w, int src_h, ptrdiff_t stride, int64_t x0,
                       int64_t mx, int64_t y0, int64_t my) {
    int64_t first = 0, last = w - 1;
    linear_range(x0, mx, 0, static_cast<int64_t>(src_w) * 1024 - 1, &first, &last);
    linear_range(y0, my, 0, static_cast<int64_t>(src_h) * 1024 - 1, &first, &last);
    if (first > last) {
        std::memset(out, 0, static_cast<size_t>(w));
        return;
    }
    std::memset(out, 0, static_cast<size_t>(first));
    int64_t x = x0 + mx * first, y = y0 + my * first;
    for (int64_t c = first; c <= last; ++c, x += mx, y += my) out[c] = src[(y >> 10) * stride + (x >> 10)];
    std::memset(out + last + 1, 0, static_cast<size_t>(w - 1 - last));
}

}  // namespace

extern "C" KEM_API kem_err rotate_grayimage_eighth(uint8_t* dst, int dst_w, int dst_h, const uint8_t* src, int src_w,
                                                   int src_h, int src_stride, int angle) {
    if (!dst || !src || src_w < 1 || src_h < 1) return kem_err_invalid_argument;
    const int64_t W = src_w, H = src_h;
    const ptrdiff_t stride = src_stride;
    switch (angle) {
    case 0:
    case 180:
    case -180: {
        if (dst_w == 0 || dst_h == 0) return kem_err_invalid_argument;
        const int64_t a = W * 1024 / dst_w, b = H * 1024 / dst_h;
        for (int r = 0; r < dst_h; ++r) {
            uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_w;
            if (angle == 0) {
                nn_row(out, src + ((r * b) >> 10) * stride, dst_w, 0, a);
            } else {
                const uint8_t* row = src + (H - 1 - ((r * b) >> 10)) * stride;
                int64_t x = 0;
                for (int c = 0; c < dst_w; ++c, x += a) out[c] = row[W - 1 - (x >> 10)];
            }
        }
        return kem_success;
    }
    case 90:
    case -90: {
        if (dst_w == 0 || dst_h == 0) return kem_err_invalid_argument;
        const int64_t a = W * 1024 / dst_h, b = H * 1024 / dst_w;
        for (int r = 0; r < dst_h; ++r) {
            uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_w;
            const int64_t x = angle == 90 ? (r * a) >> 10 : W - 1 - ((r * a) >> 10);
            int64_t y = 0;
            for (int c = 0; c < dst_w; ++c, y += b) {
                const int64_t sy = angle == 90 ? H - 1 - (y >> 10) : y >> 10;
                out[c] = src[sy * stride + x];
            }
        }
        return kem_success;
    }
    case 45:
    case -45: {
        if (dst_w < 1 || dst_h < 1) return kem_success;
        // u = c - cu, v = r - cv; 724 is cos 45 degrees in Q10.
        const int64_t cu = dst_w - 1 - (dst_w >> 1), cv = dst_h - 1 - (dst_h >> 1);
        const int64_t bx = (W >> 1) * 1024, by = (H >> 1) * 1024;
        for (int r = 0; r < dst_h; ++r) {
            const int64_t v = r - cv;
            uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_w;
            if (angle == 45)  // X = bx + 724 (u + v), Y = by + 724 (v - u)
                rotate_eighth_row(out, dst_w, src, src_w, src_h, stride, bx + 724 * (v - cu), 724,
                                  by + 724 * (v + cu), -724);
            else  // X = bx + 724 (u - v), Y = by + 724 (u + v)
                rotate_eighth_row(out, dst_w, src, src_w, src_h, stride, bx + 724 * (-cu - v), 724,
                                  by + 724 * (v - cu), 724);
        }
        return kem_success;
    }
    default: return kem_err_invalid_argument;
    }
}

extern "C" KEM_API kem_err crop_resize_grayimage_nn(const uint8_t* src, int src_w, int src_h, int src_stride,
                                                    const kem_rect* rect, uint8_t* dst, int dst_w, int dst_h,
                                                    int dst_stride) {
    if (!src || !rect || !dst) return kem_err_invalid_argument;
    const int64_t rw = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t rh = static_cast<int64_t>(rect->bottom) - rect->top;
    if (rw == 0 || rh == 0 || dst_w <= 0 || dst_h <= 0) return kem_err_invalid_argument;
    // An inverted rectangle (right < left or bottom < top) has negative steps
    // and is sampled mirrored.
    const int64_t sx = rw * 1024 / dst_w, sy = rh * 1024 / dst_h;
    const int64_t cl = std::max<int64_t>(rect->left, 0), ct = std::max<int64_t>(rect->top, 0);
    const int64_t cr = std::min<int64_t>(rect->right, static_cast<int64_t>(src_w) - 1);
    const int64_t cb = std::min<int64_t>(rect->bottom, static_cast<int64_t>(src_h) - 1);
    const int64_t x_begin = (rect->left < 0 ? -static_cast<int64_t>(rect->left) : 0) * dst_w / rw;
    const int64_t y_begin = (rect->top < 0 ? -static_cast<int64_t>(rect->top) : 0) * dst_h / rh;
    const int64_t x_end = std::min<int64_t>((cr - cl) * dst_w / rw + 1 + x_begin, dst_w);
    const int64_t y_end = std::min<int64_t>((cb - ct) * dst_h / rh + 1 + y_begin, dst_h);
    // A rectangle wholly beside the source reads nothing, and so does a band
    // of no pixels.
    const bool beside = rw > 0 && rh > 0 && (cl > cr || ct > cb);
    const int64_t n = x_end - x_begin, m = y_end - y_begin;
    const bool reads = !beside && n > 0 && m > 0;
    if (reads) {
        // The band must start inside the destination and every pixel it takes
        // must lie inside the source; only an inverted rectangle can fail this.
        const int64_t x_last = cl + (((n - 1) * sx) >> 10), y_last = ct + (((m - 1) * sy) >> 10);
        if (x_begin < 0 || y_begin < 0 || std::min(cl, x_last) < 0 || std::max(cl, x_last) >= src_w ||
            std::min(ct, y_last) < 0 || std::max(ct, y_last) >= src_h)
            return kem_err_invalid_argument;
    }
    if (dst_stride > 0) std::memset(dst, 0, static_cast<size_t>(dst_h) * static_cast<size_t>(dst_stride));
    if (!reads) return kem_success;
    for (int64_t k = 0; k < m; ++k) {
        const uint8_t* row = src + (ct + ((k * sy) >> 10)) * static_cast<ptrdiff_t>(src_stride) + cl;
        nn_row(dst + (y_begin + k) * dst_stride + x_begin, row, static_cast<int>(n), 0, sx);
    }
    return kem_success;
}

extern "C" KEM_API kem_err crop_resize_grayimage_bi(const uint8_t* src, int src_w, int src_h, int src_stride,
                                                    const kem_rect* rect, uint8_t* dst, int dst_w, int dst_h,
                                                    int dst_stride) {
    if (!src || !rect || !dst || dst_w == 0 || dst_h == 0) return kem_err_invalid_argument;
    if (dst_w < 1 || dst_h < 1) return kem_success;
    // Empty and inverted rectangles are sampled as computed; what reaches
    // outside the source is refused.
    const int64_t sx = (static_cast<int64_t>(rect->right) - rect->left) * 1024 / dst_w;
    const int64_t sy = (static_cast<int64_t>(rect->bottom) - rect->top) * 1024 / dst_h;
    if (!bilinear_crop_inside(*rect, sx, sy, dst_w, dst_h, src_w, src_h)) return kem_err_invalid_argument;
    for (int r = 0; r < dst_h; ++r) {
        const int64_t y_q = r * sy;
        const int64_t y0 = rect->top + (y_q >> 10);
        const int fy = static_cast<int>(y_q & 1023);
        const bool last_row = r == dst_h - 1;
        const uint8_t* row0 = src + y0 * src_stride;
        const uint8_t* row1 = y0 + 1 < src_h ? row0 + src_stride : row0;
        uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_stride;
        int64_t x_q = 0;
        for (int c = 0; c < dst_w; ++c, x_q += sx) {
            const int64_t x0 = rect->left + (x_q >> 10);
            const int fx = static_cast<int>(x_q & 1023);
            const int64_t x1 = (c == dst_w - 1 || x0 + 1 >= src_w) ? x0 : x0 + 1;
            const int g00 = row0[x0], g01 = row0[x1];
            int v = (g00 << 20) + fx * 1024 * (g01 - g00);
            if (!last_row) {
                const int g10 = row1[x0], g11 = row1[x1];
                v += fy * 1024 * (g10 - g00) + fx * fy * (g00 + g11 - g01 - g10);
            }
            out[c] = static_cast<uint8_t>(v >> 20);
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err rotate_crop_resize_grayimage_nn(const uint8_t* src, int src_w, int src_h, int src_stride,
                                                           uint8_t* dst, int dst_w, int dst_h, int dst_stride,
                                                           const kem_rect* rect, int angle, int scale) {
    if (!src || !dst || !rect || scale == 0 || angle < -180 || angle > 180) return kem_err_invalid_argument;
    const int k = (-angle) / 5;
    const int64_t m = (1 << 20) / scale;
    const int64_t C = cos_shift10[36 + k] * m, S = sin_shift10[36 + k] * m;
    const int64_t half = int64_t(1) << 19;
    const int64_t cx = (static_cast<int64_t>(rect->left) + rect->right) * half;
    const int64_t cy = (static_cast<int64_t>(rect->top) + rect->bottom) * half;
    const int64_t u0 = -static_cast<int64_t>(dst_w >> 1);
    for (int r = 0; r < dst_h; ++r) {
        const int64_t v = r - (dst_h >> 1);
        int64_t x = cx + C * u0 - S * v + half;
        int64_t y = cy + S * u0 + C * v + half;
        uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_stride;
        for (int j = 0; j < dst_w; ++j, x += C, y += S) {
            const int64_t sx = x >> 20, sy = y >> 20;
            out[j] = (sx < 0 || sx >= src_w || sy < 0 || sy >= src_h) ? 0 : src[sy * src_stride + sx];
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err sample_image_by_n(uint8_t* dst, int dst_stride, const uint8_t* src, int n_bytes, int src_h,
                                             int src_stride, int step_x, int step_y) {
    if (!dst || !src || step_x < 1 || step_y < 1) return kem_err_invalid_argument;
    const int out_w = n_bytes / step_x, out_h = src_h / step_y;
    if (src_stride == 0) src_stride = n_bytes;
    if (dst_stride == 0) dst_stride = out_w;
    if (out_w < 1) return kem_success;
    [[maybe_unused]] const bool sse2 = have_sse2();
    for (int i = 0; i < out_h; ++i) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(i) * step_y * src_stride;
        uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dst_stride;
        if (step_x == 1)
            std::memcpy(d, s, static_cast<size_t>(out_w));
        else if (step_x == 2)
#if defined(__i386__) || defined(__x86_64__)
            (sse2 ? kem::gray::take_every_second_sse2 : take_every_second_c)(d, s, out_w);
#else
            take_every_second_c(d, s, out_w);
#endif
        else
            for (int j = 0; j < out_w; ++j) d[j] = s[static_cast<ptrdiff_t>(j) * step_x];
    }
    return kem_success;
}

namespace {

// h rows of w pixels of e bytes, stride bytes apart, lie within the record's size.
bool rows_fit(const kem_image* im, int w, int h, int e) {
    const int64_t row = static_cast<int64_t>(w) * e;
    return im->stride >= row && static_cast<int64_t>(im->stride) * (h - 1) + row <= static_cast<int64_t>(im->size);
}

}  // namespace

extern "C" KEM_API kem_err crop_resize_RGB(kem_image* dst, const kem_image* src, const kem_rect* rect) {
    if (!dst || !src || !rect || !dst->data || !src->data) return kem_err_invalid_argument;
    int e;
    switch (src->format) {
    case kem_image_format_gray: e = 1; break;
    case kem_image_format_rgba32: e = 4; break;
    case kem_image_format_yuy2: e = 2; break;
    default: return kem_err_not_supported;
    }
    const int w = dst->width, h = dst->height;
    if (w == 0 || h == 0) return kem_err_invalid_argument;
    // Both records must hold the rows walked here within the bytes they claim.
    if (src->width < 1 || src->height < 1 || !rows_fit(src, src->width, src->height, e))
        return kem_err_invalid_argument;
    // A negative destination size has no pixels to write.
    if (w < 0 || h < 0) return kem_success;
    if (!rows_fit(dst, w, h, e)) return kem_err_invalid_argument;
    const int64_t sx = (static_cast<int64_t>(rect->right) - rect->left) * 1024 / w;
    const int64_t sy = (static_cast<int64_t>(rect->bottom) - rect->top) * 1024 / h;
    // Empty and inverted rectangles are sampled as computed; what reaches
    // outside the source is refused.
    if (!bilinear_crop_inside(*rect, sx, sy, w, h, src->width, src->height)) return kem_err_invalid_argument;
    // Destination pixels advance by e bytes and each takes three channels, so
    // for e < 3 later pixels overwrite the extra bytes of earlier ones and the
    // row is cut at e * w bytes: what remains is channels 0 ... min(e, 3) - 1
    // of every pixel. Only those are computed.
    const int channels = std::min(e, 3);
    const ptrdiff_t stride = src->stride;
    for (int r = 0; r < h; ++r) {
        const int64_t y_q = r * sy;
        const int64_t y = rect->top + (y_q >> 10);
        const int fy = static_cast<int>(y_q & 1023);
        const uint8_t* row0 = src->data + y * stride;
        const uint8_t* row1 = y == src->height - 1 ? row0 : row0 + stride;
        uint8_t* out = dst->data + static_cast<ptrdiff_t>(r) * dst->stride;
        int64_t x_q = 0;
        for (int c = 0; c < w; ++c, x_q += sx) {
            const int64_t x = rect->left + (x_q >> 10);
            const int fx = static_cast<int>(x_q & 1023);
            const ptrdiff_t o0 = x * e, o1 = x == src->width - 1 ? o0 : o0 + e;
            for (int k = 0; k < channels; ++k) {
                const int top = row0[o0 + k] * (1024 - fx) + row0[o1 + k] * fx;
                const int v = top * (1024 - fy) + row1[o0 + k] * fy * (1024 - fx) + row1[o1 + k] * fy * fx;
                out[static_cast<ptrdiff_t>(c) * e + k] = static_cast<uint8_t>(v >> 20);
            }
        }
    }
    return kem_success;
}
