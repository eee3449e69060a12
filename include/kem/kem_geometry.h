/* Integer rectangles and points, and a one-dimensional integer Kalman filter. */
#ifndef KEM_GEOMETRY_H
#define KEM_GEOMETRY_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

/** An integer rectangle: left and top inclusive, right and bottom exclusive.
 * Nothing keeps left <= right or top <= bottom: inverted rectangles are passed
 * through. */
typedef struct kem_rect {
    int32_t left;   /**< First column. */
    int32_t top;    /**< First row. */
    int32_t right;  /**< One past the last column. */
    int32_t bottom; /**< One past the last row. */
} kem_rect;

typedef struct kem_point {
    int32_t x;
    int32_t y;
} kem_point;

/* Rectangle and point operations. They log nothing; the kem_err results are
 * kem_success or kem_err_invalid_argument for an empty pointer. All arithmetic
 * is 32-bit and wraps on overflow. */

/* 1 when the rectangles share at least one pixel (edges that only touch do
 * not); 0 for an empty pointer. */
KEM_API int kem_rect_is_intersecting(const kem_rect* a, const kem_rect* b);
/* out = (max lefts, max tops, min rights, min bottoms); inverted when disjoint. */
KEM_API kem_err kem_rect_get_intersecting_rect(const kem_rect* a, const kem_rect* b, kem_rect* out);
/* (bottom - top) * (right - left); -3 for an empty pointer. */
KEM_API int kem_rect_get_area(const kem_rect* r);
/* Area of the rectangle kem_rect_get_intersecting_rect builds (negative or
 * misleading for disjoint rectangles: test kem_rect_is_intersecting first). */
KEM_API int kem_rect_get_intersecting_area(const kem_rect* a, const kem_rect* b);
/* out = (min lefts, min tops, max rights, max bottoms). */
KEM_API kem_err kem_rect_get_bounding_rect(const kem_rect* a, const kem_rect* b, kem_rect* out);
KEM_API kem_err kem_rect_move(kem_rect* r, int dx, int dy);
/* r becomes its intersection with bounds, or (0, 0, 0, 0) when that is inverted. */
KEM_API kem_err kem_rect_clip(kem_rect* r, const kem_rect* bounds);
/* 1 when left <= x < right and top <= y < bottom; 0 for an empty pointer. */
KEM_API int kem_point_inside_rect(const kem_point* p, const kem_rect* r);
/* Rotates p about center by angle degrees, counter-clockwise as seen on the
 * image (rows grow downwards). Q16 table sine and cosine. out may be p. The
 * rotations do nothing when a pointer is empty. */
KEM_API void kem_point_rotate(kem_point* out, const kem_point* p, const kem_point* center, int angle);
/* Rotates the centre of in about center and puts a square around it whose half
 * side is half the width of in. */
KEM_API void kem_rect_rotate(kem_rect* out, const kem_rect* in, const kem_point* center, int angle);
/* Each coordinate times num divided by den, as unsigned 32-bit numbers. Does
 * nothing for an empty pointer or a zero den (out is left unchanged). */
KEM_API void kem_rect_scale(kem_rect* out, const kem_rect* in, unsigned num, unsigned den);
/* Integer square root (kem_math_sqrt) of dx * dx + dy * dy; -3 for an empty pointer. */
KEM_API int kem_point_dist(const kem_point* a, const kem_point* b);

/* One-dimensional constant-rate Kalman filter in 32-bit integers. The caller
 * sets the noise fields q00 ... q11 and r; the operations never change them. */
typedef struct kem_kalmanfilter1d32i {
    int32_t value;
    int32_t rate;
    int32_t cov00;
    int32_t cov01;
    int32_t cov10;
    int32_t cov11;
    int32_t q00;
    int32_t q01;
    int32_t q10;
    int32_t q11;
    int32_t r;
} kem_kalmanfilter1d32i;

/* Zeroes every field, then sets value (when initial_value is given) and cov00. */
KEM_API void kem_kalmanfilter1d32i_init(kem_kalmanfilter1d32i* kf, const int* initial_value, int initial_cov00);
/* One predict-and-correct step over dt with the measured value; writes the new
 * value to filtered (when given). When the innovation variance cov00' + r is 0
 * the measurement carries no usable weight: the step keeps the prediction
 * (value + dt * rate, predicted covariance) without correcting it. */
KEM_API void kem_kalmanfilter1d32i_filter(kem_kalmanfilter1d32i* kf, const int* measurement, int dt, int* filtered);

KEM_END_DECLS

#endif
