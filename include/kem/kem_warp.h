/* Two-point similarity warps of points and images.
 *
 * Given two source points p1, p2 and the destination points q1, q2 they must
 * land on, a destination position is carried back into the source by the
 * rotation, uniform scale and translation that take q1, q2 onto p1, p2 (about
 * the two pairs' centres); images are sampled there with integer bilinear
 * interpolation. Nothing here logs; the results are the codes stated. */
#ifndef KEM_WARP_H
#define KEM_WARP_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"
#include "kem_geometry.h"
#include "kem_image.h"

KEM_BEGIN_DECLS

/* Maps (x, y) of the destination into the source, rounded to the nearest
 * integer. kem_err_invalid_argument for a missing output or when q1 and q2
 * coincide (or lie 2^31 or more apart along an axis). */
KEM_API kem_err kem_warp_point_by_2points(int x, int y, kem_point p1, kem_point p2, int* out_x, int* out_y,
                                          kem_point q1, kem_point q2);

/* Moves a and b apart symmetrically: strength 1024 keeps them, 0 doubles their
 * distance. out_a and out_b may be a and b. Does nothing when a pointer is empty. */
KEM_API void kem_warp_strength_by_2points_i(const kem_point* a, const kem_point* b, kem_point* out_a, kem_point* out_b,
                                            int strength);

/* Rotates in about the origin by angle degrees (clockwise in image
 * coordinates). Coordinates must stay within +-32767 for exact products. Does
 * nothing when a pointer is empty. */
KEM_API void kem_warp_rotation_degree(const kem_point* in, kem_point* out, int angle);

/* Warps a plane of src_w x src_h bytes (pitch src_w) into the rows dst_rows[0
 * ... dst_h - 1] of dst_w bytes. Point pairs far apart are first pulled
 * towards their centres so that the arithmetic stays small.
 * kem_err_invalid_argument for missing planes, coincident q1, q2 or a source
 * narrower or lower than 2 pixels; an empty destination is a success. */
KEM_API kem_err kem_warp_image_by_2points_uc_scale(const uint8_t* src, int src_w, int src_h, kem_point p1,
                                                   kem_point p2, uint8_t** dst_rows, int dst_w, int dst_h,
                                                   kem_point q1, kem_point q2);

/* Warps the first plane of src (one byte per sample, whatever its format) into
 * the first plane of dst. kem_err_invalid_argument for missing images,
 * coincident q1, q2, a source narrower or lower than 2 pixels or a source
 * stride below its width; an empty destination is a success. */
KEM_API kem_err warp_image_by_2points(const kem_image* src, kem_point p1, kem_point p2, kem_image* dst, kem_point q1,
                                      kem_point q2);

/* Warps the luma of a gray, NV12, NV21 or YUY2 source into dst, written as one
 * gray plane of its own width, height and stride. kem_err_invalid_argument for
 * missing images (or a source smaller than 2 x 2 or with a stride below its row
 * length), kem_err_invalid_status for coincident q1, q2, kem_err_not_supported
 * for other source formats; an empty destination is a success. */
KEM_API kem_err kem_image_warp_by_2points(const kem_image* src, kem_point p1, kem_point p2, kem_image* dst,
                                          kem_point q1, kem_point q2);

KEM_END_DECLS

#endif
