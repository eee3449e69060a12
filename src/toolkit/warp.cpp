// Two-point similarity warps of points and 8-bit planes.
//
// The mapping is affine in the destination position, so along a row Nx grows
// by A and Ny falls by B per pixel. The bilinear sample keeps the fractions as
// remainders of the division by D rather than scaling them to a fixed number
// of bits. When every intermediate value fits 32 bits (always after the
// shrinking of the _uc_scale variant) the row loop runs on int32_t and steps
// the integer parts of the position instead of dividing; otherwise it divides
// in 64 bits with wrapping products. The two give the same bytes.
#include <cstring>

#include "kem/kem_math.h"
#include "kem/kem_memory.h"
#include "kem/kem_warp.h"
#include "toolkit/warp_internal.h"
#include "toolkit/wrap_int.h"

namespace kem {
namespace warp {

namespace {

constexpr int64_t k_axis_limit = int64_t(1) << 31;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// (a + b + 1) >> 1 with an arithmetic shift.
int64_t centre(int32_t a, int32_t b) { return (static_cast<int64_t>(a) + b + 1) >> 1; }

// Bilinear sample at the source position (ix + fx / d, iy + fy / d), the
// quotients truncated toward zero and the remainders carrying the sign of the
// dividend; 0 outside the plane.
template <typename T>
inline uint8_t sample(const plane& src, T ix, T iy, T fx, T fy, T d, T d2) {
    if (ix < 0 || ix >= src.w || iy < 0 || iy >= src.h) return 0;
    // Keep the 2 x 2 neighbourhood inside; the fractions are not adjusted.
    const T x0 = ix >= src.w - 1 ? ix - 1 : ix;
    const T y0 = iy >= src.h - 1 ? iy - 1 : iy;
    const uint8_t* p = src.data + static_cast<ptrdiff_t>(y0) * src.pitch + static_cast<ptrdiff_t>(x0) * src.step;
    const T g00 = p[0], g01 = p[src.step], g10 = p[src.pitch], g11 = p[src.pitch + src.step];
    const T t1 = wadd(wmul(fx, T(g01 - g00)), wmul(fy, T(g10 - g00))) / d;
    const T t2 = d2 > 0 ? wmul(T(g00 + g11 - g01 - g10), T(wmul(fx, fy) >> 4)) / d2 : T(0);
    return static_cast<uint8_t>(wadd(wadd(g00, t1), t2));
}

// 64-bit rows: each position divided by D directly (values may wrap).
void warp_rows_wide(const plane& src, const mapping& m, const dst_rows& dst, int dst_w, int dst_h) {
    const int64_t d = m.d, d2 = wmul(m.d, m.d) >> 4;
    for (int j = 0; j < dst_h; ++j) {
        int64_t nx, ny;
        map_position(m, 0, j, &nx, &ny);
        uint8_t* out = dst.row(j);
        for (int i = 0; i < dst_w; ++i) {
            const int64_t ix = nx / d, iy = ny / d;
            out[i] = sample<int64_t>(src, ix, iy, nx - ix * d, ny - iy * d, d, d2);
            nx = wadd(nx, m.a);
            ny = wsub(ny, m.b);
        }
    }
}

// A dividend n kept as floor quotient q and remainder 0 <= r < d while it
// grows by a fixed step, so that the row loop needs no division for it.
struct stepped_quotient {
    int32_t q, r, dq, dr, d;
    stepped_quotient(int64_t n, int64_t step, int32_t divisor) : d(divisor) {
        split(n, &q, &r);
        split(step, &dq, &dr);
    }
    void split(int64_t n, int32_t* quot, int32_t* rem) const {
        int64_t qq = n / d, rr = n - qq * d;
        if (rr < 0) {
            rr += d;
            --qq;
        }
        *quot = static_cast<int32_t>(qq);
        *rem = static_cast<int32_t>(rr);
    }
    void advance() {
        q += dq;
        r += dr;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
    // Truncating quotient and remainder with the sign of the dividend.
    int32_t trunc_q() const { return (q < 0 && r != 0) ? q + 1 : q; }
    int32_t trunc_r() const { return (q < 0 && r != 0) ? r - d : r; }
};

// 32-bit rows (fits_narrow holds): quotients stepped, two divisions per pixel.
void warp_rows_narrow(const plane& src, const mapping& m, const dst_rows& dst, int dst_w, int dst_h) {
    const int32_t d = static_cast<int32_t>(m.d), d2 = static_cast<int32_t>((m.d * m.d) >> 4);
    for (int j = 0; j < dst_h; ++j) {
        int64_t nx, ny;
        map_position(m, 0, j, &nx, &ny);
        stepped_quotient x(nx, m.a, d), y(ny, -m.b, d);
        uint8_t* out = dst.row(j);
        for (int i = 0; i < dst_w; ++i) {
            out[i] = sample<int32_t>(src, x.trunc_q(), y.trunc_q(), x.trunc_r(), y.trunc_r(), d, d2);
            x.advance();
            y.advance();
        }
    }
}

// kem_warp_image_by_2points_uc_scale: pulls both pairs halfway towards their
// own centres while the destination points lie 2450 or more apart in squared
// distance (D^2 >= 6000001), keeping angle and scale up to rounding.
bool far_apart(const kem_point& q1, const kem_point& q2) {
    const int64_t dx = static_cast<int64_t>(q1.x) - q2.x, dy = static_cast<int64_t>(q1.y) - q2.y;
    if (abs64(dx) >= k_axis_limit || abs64(dy) >= k_axis_limit) return true;
    return dx * dx + dy * dy >= 2450;
}

void pull_halfway(kem_point* a, kem_point* b) {
    const int64_t cx = centre(a->x, b->x), cy = centre(a->y, b->y);
    // In 64 bits: a coordinate of INT32_MAX plus 1 does not fit an int.
    a->x = static_cast<int32_t>((static_cast<int64_t>(a->x) + 1 + cx) >> 1);
    a->y = static_cast<int32_t>((static_cast<int64_t>(a->y) + 1 + cy) >> 1);
    b->x = static_cast<int32_t>((static_cast<int64_t>(b->x) + 1 + cx) >> 1);
    b->y = static_cast<int32_t>((static_cast<int64_t>(b->y) + 1 + cy) >> 1);
}

}  // namespace

bool make_mapping(kem_point p1, kem_point p2, kem_point q1, kem_point q2, mapping* m) {
    const int64_t dx = static_cast<int64_t>(q1.x) - q2.x, dy = static_cast<int64_t>(q1.y) - q2.y;
    if (abs64(dx) >= k_axis_limit || abs64(dy) >= k_axis_limit) return false;
    const int64_t d = dx * dx + dy * dy;
    if (d < 1) return false;
    const int64_t sx = static_cast<int64_t>(p2.x) - p1.x, sy = static_cast<int64_t>(p2.y) - p1.y;
    m->a = wsub(int64_t(0), wadd(wmul(dx, sx), wmul(dy, sy)));
    m->b = wsub(wmul(dx, sy), wmul(dy, sx));
    m->d = d;
    m->cpx = centre(p1.x, p2.x);
    m->cpy = centre(p1.y, p2.y);
    m->cqx = centre(q1.x, q2.x);
    m->cqy = centre(q1.y, q2.y);
    return true;
}

void map_position(const mapping& m, int64_t i, int64_t j, int64_t* nx, int64_t* ny) {
    const int64_t di = i - m.cqx, dj = j - m.cqy;
    *nx = wadd(wadd(wmul(m.a, di), wmul(m.b, dj)), wmul(m.cpx, m.d));
    *ny = wadd(wsub(wmul(m.a, dj), wmul(m.b, di)), wmul(m.cpy, m.d));
}

bool fits_narrow(const mapping& m, int dst_w, int dst_h) {
    // D <= 8208 keeps D^2, fx * fy and the cross-term numerator
    // 510 * ((D^2) >> 4) below 2^31; the other bounds keep the corner values
    // exact in 64 bits.
    constexpr int64_t lim = int64_t(1) << 24;
    if (m.d > 8208) return false;
    if (abs64(m.a) > lim || abs64(m.b) > lim || abs64(m.cpx) > lim || abs64(m.cpy) > lim || abs64(m.cqx) > lim ||
        abs64(m.cqy) > lim || dst_w > lim || dst_h > lim)
        return false;
    const int64_t xs[2] = {0, dst_w - 1}, ys[2] = {0, dst_h - 1};
    for (int64_t i : xs)
        for (int64_t j : ys) {
            int64_t nx, ny;
            map_position(m, i, j, &nx, &ny);
            // Half the int32 range: one step past a row end stays in range.
            if (abs64(nx) > (int64_t(1) << 30) || abs64(ny) > (int64_t(1) << 30)) return false;
        }
    return true;
}

void warp_plane(const plane& src, const mapping& m, const dst_rows& dst, int dst_w, int dst_h, width arithmetic) {
    if (arithmetic == width::automatic)
        arithmetic = fits_narrow(m, dst_w, dst_h) ? width::narrow : width::wide;
    if (arithmetic == width::narrow)
        warp_rows_narrow(src, m, dst, dst_w, dst_h);
    else
        warp_rows_wide(src, m, dst, dst_w, dst_h);
}

}  // namespace warp
}  // namespace kem

using kem::warp::dst_rows;
using kem::warp::mapping;
using kem::warp::plane;

namespace {

bool too_small(int w, int h) { return w < 2 || h < 2; }
bool no_image(const kem_image* im) { return !im || !im->data; }

// True when the record's first plane, height rows of row_bytes each at its
// stride, lies within the size the record claims.
bool plane_fits(const kem_image* im, int64_t row_bytes) {
    return im->stride >= row_bytes &&
           static_cast<int64_t>(im->stride) * (im->height - 1) + row_bytes <= static_cast<int64_t>(im->size);
}

// Checks shared by the two kem_image warps once the source plane is known.
kem_err warp_image_plane(const plane& src, const kem_image* src_image, const mapping& m, kem_image* dst) {
    // In 64 bits: on 32-bit targets ptrdiff_t cannot hold a wide record's row length.
    if (too_small(src.w, src.h) || static_cast<int64_t>(src.pitch) < static_cast<int64_t>(src.w) * src.step)
        return kem_err_invalid_argument;
    if (!plane_fits(src_image, static_cast<int64_t>(src.w) * src.step)) return kem_err_invalid_argument;
    if (dst->width < 1 || dst->height < 1) return kem_success;
    if (!plane_fits(dst, dst->width)) return kem_err_invalid_argument;
    kem::warp::warp_plane(src, m, dst_rows{nullptr, dst->data, dst->stride}, dst->width, dst->height);
    return kem_success;
}

}  // namespace

extern "C" KEM_API kem_err kem_warp_point_by_2points(int x, int y, kem_point p1, kem_point p2, int* out_x, int* out_y,
                                                     kem_point q1, kem_point q2) {
    mapping m;
    if (!out_x || !out_y || !kem::warp::make_mapping(p1, p2, q1, q2, &m)) return kem_err_invalid_argument;
    int64_t nx, ny;
    kem::warp::map_position(m, x, y, &nx, &ny);
    const int64_t half = m.d >> 1;
    *out_x = static_cast<int>(kem::wadd(nx, half) / m.d);
    *out_y = static_cast<int>(kem::wadd(ny, half) / m.d);
    return kem_success;
}

extern "C" KEM_API void kem_warp_strength_by_2points_i(const kem_point* a, const kem_point* b, kem_point* out_a,
                                                       kem_point* out_b, int strength) {
    using kem::wadd;
    using kem::wmul;
    using kem::wsub;
    if (!a || !b || !out_a || !out_b) return;
    const int32_t k = wsub(1024, strength) >> 1;
    const int32_t ex = wmul(wsub(a->x, b->x), k) >> 10;
    const int32_t ey = wmul(wsub(a->y, b->y), k) >> 10;
    // Both results are formed before either is stored, so the outputs may be
    // the inputs.
    const kem_point na{wadd(a->x, ex), wadd(a->y, ey)};
    const kem_point nb{wsub(b->x, ex), wsub(b->y, ey)};
    kem_memcpy_s(out_a, sizeof(kem_point), &na, sizeof(kem_point));
    kem_memcpy_s(out_b, sizeof(kem_point), &nb, sizeof(kem_point));
}

extern "C" KEM_API void kem_warp_rotation_degree(const kem_point* in, kem_point* out, int angle) {
    using kem::wadd;
    using kem::wmul;
    using kem::wsub;
    if (!in || !out) return;
    const int32_t sn = kem_math_sin_tiny(angle), cs = kem_math_cos_tiny(angle);
    const kem_point r{wsub(wmul(cs, in->x), wmul(sn, in->y)) >> 16, wadd(wmul(sn, in->x), wmul(cs, in->y)) >> 16};
    *out = r;
}

extern "C" KEM_API kem_err kem_warp_image_by_2points_uc_scale(const uint8_t* src, int src_w, int src_h, kem_point p1,
                                                              kem_point p2, uint8_t** dst_rows_table, int dst_w,
                                                              int dst_h, kem_point q1, kem_point q2) {
    if (!src || !dst_rows_table) return kem_err_invalid_argument;
    while (kem::warp::far_apart(q1, q2)) {
        kem::warp::pull_halfway(&p1, &p2);
        kem::warp::pull_halfway(&q1, &q2);
    }
    mapping m;
    if (!kem::warp::make_mapping(p1, p2, q1, q2, &m) || too_small(src_w, src_h)) return kem_err_invalid_argument;
    if (dst_w < 1 || dst_h < 1) return kem_success;
    kem::warp::warp_plane(plane{src, src_w, src_h, src_w, 1}, m, dst_rows{dst_rows_table, nullptr, 0}, dst_w, dst_h);
    return kem_success;
}

extern "C" KEM_API kem_err warp_image_by_2points(const kem_image* src, kem_point p1, kem_point p2, kem_image* dst,
                                                 kem_point q1, kem_point q2) {
    mapping m;
    if (no_image(src) || no_image(dst) || !kem::warp::make_mapping(p1, p2, q1, q2, &m))
        return kem_err_invalid_argument;
    return warp_image_plane(plane{src->data, src->width, src->height, src->stride, 1}, src, m, dst);
}

extern "C" KEM_API kem_err kem_image_warp_by_2points(const kem_image* src, kem_point p1, kem_point p2, kem_image* dst,
                                                     kem_point q1, kem_point q2) {
    if (no_image(src) || no_image(dst)) return kem_err_invalid_argument;
    mapping m;
    if (!kem::warp::make_mapping(p1, p2, q1, q2, &m)) return kem_err_invalid_status;
    int step;
    switch (src->format) {
    case kem_image_format_gray:
    case kem_image_format_nv12:
    case kem_image_format_nv21: step = 1; break;
    case kem_image_format_yuy2: step = 2; break;
    default: return kem_err_not_supported;
    }
    return warp_image_plane(plane{src->data, src->width, src->height, src->stride, step}, src, m, dst);
}
