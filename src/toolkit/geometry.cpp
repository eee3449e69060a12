// Integer rectangle and point operations. They log nothing; arithmetic is
// 32-bit and wraps (see wrap_int.h) instead of overflowing.
#include <algorithm>

#include "kem/kem_geometry.h"
#include "kem/kem_math.h"
#include "toolkit/wrap_int.h"

using kem::wadd;
using kem::wmul;
using kem::wsub;

namespace {

int rect_area(const kem_rect& r) { return wmul(wsub(r.bottom, r.top), wsub(r.right, r.left)); }

// Rectangles that do not overlap give an inverted result, with left > right or top > bottom: spans
// 0..10 and 20..30 yield left 20, right 10. Callers that need a proper rectangle must test for
// this, as kem_rect_clip does.
kem_rect intersection(const kem_rect& a, const kem_rect& b) {
    return kem_rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

// Rotation of p about c with Q16 cosine and sine; dy is taken upwards because
// image rows grow downwards.
kem_point rotate_about(const kem_point& p, const kem_point& c, int angle) {
    const int32_t cs = kem_math_cosi16_d(angle);
    const int32_t sn = kem_math_sini16_d(angle);
    const int32_t dx = wsub(p.x, c.x);
    const int32_t dy = wsub(c.y, p.y);
    // The products carry 16 fraction bits and the shift floors, so -0.5 becomes -1. With a cosine
    // of 65536, an offset of 32768 already wraps.
    const int32_t rx = wsub(wmul(cs, dx), wmul(sn, dy)) >> 16;
    const int32_t ry = wadd(wmul(sn, dx), wmul(cs, dy)) >> 16;
    // The y offset is subtracted to return to downward rows: with sine 65536 and cosine 0, a point
    // 10 right of c lands 10 above it.
    return kem_point{wadd(c.x, rx), wsub(c.y, ry)};
}

}  // namespace

extern "C" KEM_API int kem_rect_is_intersecting(const kem_rect* a, const kem_rect* b) {
    if (!a || !b) return 0;
    // Strict comparisons on half-open edges: rectangles that only share an edge do not intersect.
    return b->left < a->right && a->left < b->right && b->top < a->bottom && a->top < b->bottom;
}

extern "C" KEM_API kem_err kem_rect_get_intersecting_rect(const kem_rect* a, const kem_rect* b, kem_rect* out) {
    // Success does not imply an overlap; the result may be inverted. It is built by value first,
    // so out may be a or b.
    if (!a || !b || !out) return kem_err_invalid_argument;
    *out = intersection(*a, *b);
    return kem_success;
}

extern "C" KEM_API int kem_rect_get_area(const kem_rect* r) {
    if (!r) return kem_err_invalid_argument;
    return rect_area(*r);
}

extern "C" KEM_API int kem_rect_get_intersecting_area(const kem_rect* a, const kem_rect* b) {
    if (!a || !b) return kem_err_invalid_argument;
    return rect_area(intersection(*a, *b));
}

// Empty inputs still count: {0,0,0,0} and {5,5,8,8} give {0,0,8,8}.
extern "C" KEM_API kem_err kem_rect_get_bounding_rect(const kem_rect* a, const kem_rect* b, kem_rect* out) {
    if (!a || !b || !out) return kem_err_invalid_argument;
    *out = kem_rect{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    return kem_success;
}

extern "C" KEM_API kem_err kem_rect_move(kem_rect* r, int dx, int dy) {
    if (!r) return kem_err_invalid_argument;
    r->left = wadd(r->left, dx);
    r->right = wadd(r->right, dx);
    r->top = wadd(r->top, dy);
    r->bottom = wadd(r->bottom, dy);
    return kem_success;
}

extern "C" KEM_API kem_err kem_rect_clip(kem_rect* r, const kem_rect* bounds) {
    if (!r || !bounds) return kem_err_invalid_argument;
    kem_rect c = intersection(*r, *bounds);
    // Touching rectangles pass this test and keep a zero-width or zero-height result in place;
    // only separated ones become all zeros.
    if (c.left > c.right || c.top > c.bottom) c = kem_rect{0, 0, 0, 0};
    *r = c;
    return kem_success;
}

extern "C" KEM_API int kem_point_inside_rect(const kem_point* p, const kem_rect* r) {
    if (!p || !r) return 0;
    return r->left <= p->x && p->x < r->right && r->top <= p->y && p->y < r->bottom;
}

extern "C" KEM_API void kem_point_rotate(kem_point* out, const kem_point* p, const kem_point* center, int angle) {
    if (!out || !p || !center) return;
    *out = rotate_about(*p, *center, angle);
}

// The result is an upright square around the rotated midpoint, its half side taken from the width
// alone. {10,20,30,60} turned about its own midpoint (20,40) gives {10,30,30,50}.
extern "C" KEM_API void kem_rect_rotate(kem_rect* out, const kem_rect* in, const kem_point* center, int angle) {
    if (!out || !in || !center) return;
    const kem_point mid{wadd(in->left, in->right) >> 1, wadd(in->top, in->bottom) >> 1};
    const int32_t h = wsub(in->right, in->left) >> 1;
    const kem_point c = rotate_about(mid, *center, angle);
    *out = kem_rect{wsub(c.x, h), wsub(c.y, h), wadd(c.x, h), wadd(c.y, h)};
}

extern "C" KEM_API void kem_rect_scale(kem_rect* out, const kem_rect* in, unsigned num, unsigned den) {
    // A zero denominator has no sound result: the output is left as it is.
    if (!out || !in || den == 0) return;
    auto scale = [num, den](int32_t v) {
        // Multiplying before dividing keeps precision: 10 scaled by 3/4 gives 30 / 4 = 7. The
        // product is reduced modulo 2^32 before the division.
        return static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(num) / static_cast<uint32_t>(den));
    };
    const kem_rect s{scale(in->left), scale(in->top), scale(in->right), scale(in->bottom)};
    *out = s;
}

extern "C" KEM_API int kem_point_dist(const kem_point* a, const kem_point* b) {
    if (!a || !b) return kem_err_invalid_argument;
    const int32_t dx = wsub(a->x, b->x);
    const int32_t dy = wsub(a->y, b->y);
    // The distance holds only while the squared sum fits in 31 bits; along one axis that means up
    // to 46340.
    return kem_math_sqrt(wadd(wmul(dx, dx), wmul(dy, dy)));
}
