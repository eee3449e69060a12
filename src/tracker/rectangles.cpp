// The tracker's rectangle helpers. They log nothing: callers treat the -1 of
// make_valid_* as information that the rectangle was moved.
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
static inline int round_half_up_trunc(float v) { return static_cast<int>(static_cast<double>(v) + 0.5); }

extern "C" KEM_API kem_err otrectf_to_otrecti(ot_recti* dst, const ot_rectf* src) {
    if (!dst || !src) return kem_err_invalid_argument;
    dst->x = round_half_up_trunc(src->x);
    dst->y = round_half_up_trunc(src->y);
    dst->width = round_half_up_trunc(src->width);
    dst->height = round_half_up_trunc(src->height);
    return kem_success;
}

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

extern "C" KEM_API kem_err make_valid_recti(ot_recti* r, int width, int height) {
    return make_valid<int>(r, width, height);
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
