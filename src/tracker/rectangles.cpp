// The tracker's rectangle helpers. They log nothing: callers treat the -1 of
// make_valid_* as information that the rectangle was moved.
#include <cstdint>

#include "kem/kem_tracker.h"

extern "C" KEM_API kem_err otrecti_to_otrectf(ot_rectf* dst, const ot_recti* src) {
    if (!dst || !src) return kem_err_invalid_argument;
    dst->x = static_cast<float>(src->x);
    dst->y = static_cast<float>(src->y);
    dst->width = static_cast<float>(src->width);
    dst->height = static_cast<float>(src->height);
    return kem_success;
}

// value + 0.5 in double, truncated toward zero (negative values are not rounded to nearest).
// Values beyond the int range saturate at its ends; not a number gives 0.
static inline int round_half_up_trunc(float v) {
    const double d = static_cast<double>(v) + 0.5;
    if (!(d == d)) return 0;
    if (d >= 2147483648.0) return INT32_MAX;
    if (d <= -2147483649.0) return INT32_MIN;
    return static_cast<int>(d);
}

extern "C" KEM_API kem_err otrectf_to_otrecti(ot_recti* dst, const ot_rectf* src) {
    if (!dst || !src) return kem_err_invalid_argument;
    dst->x = round_half_up_trunc(src->x);
    dst->y = round_half_up_trunc(src->y);
    dst->width = round_half_up_trunc(src->width);
    dst->height = round_half_up_trunc(src->height);
    return kem_success;
}

// T is the type the sums and differences are formed in, R the rectangle record.
template <typename T, typename R>
static kem_err make_valid(R* r, int width, int height) {
    if (!r) return kem_err_invalid_argument;
    kem_err rc = kem_success;
    T x = r->x;
    if (x < 0) {
        x = 0;
        rc = kem_err_general;
    }
    if (x + r->width > static_cast<T>(width)) {
        r->x = static_cast<T>(width) - r->width;
        rc = kem_err_general;
    } else {
        r->x = x;
    }
    T y = r->y;
    if (y < 0) {
        y = 0;
        rc = kem_err_general;
    }
    if (y + r->height > static_cast<T>(height)) {
        r->y = static_cast<T>(height) - r->height;
        rc = kem_err_general;
    } else {
        r->y = y;
    }
    return rc;
}

extern "C" KEM_API kem_err make_valid_rectf(ot_rectf* r, int width, int height) {
    return make_valid<float>(r, width, height);
}

namespace {

// An integer rectangle seen through 64-bit fields: every sum and difference of
// two 32-bit values is exact there.
struct wide_recti {
    int64_t x, y, width, height;
};

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

}  // namespace

// Exact for every input; a moved position beyond the int range (only a width
// or height of the opposite sign of the frame's can give one) saturates.
extern "C" KEM_API kem_err make_valid_recti(ot_recti* r, int width, int height) {
    if (!r) return kem_err_invalid_argument;
    wide_recti w = {r->x, r->y, r->width, r->height};
    const kem_err rc = make_valid<int64_t>(&w, width, height);
    r->x = saturate(w.x);
    r->y = saturate(w.y);
    return rc;
}

extern "C" KEM_API kem_err resize_rectf(ot_rectf* r, float factor) {
    if (!r) return kem_err_invalid_argument;
    float nw = r->width * factor;
    float nh = r->height * factor;
    r->x += (r->width - nw) * 0.5f;
    r->y += (r->height - nh) * 0.5f;
    r->width = nw;
    r->height = nh;
    return kem_success;
}
