/* Gray-image kernels on raw 8-bit planes: census transform, resizing, rotation
 * by multiples of 45 degrees, cropping with resizing and subsampling.
 *
 * Positions are integer fixed point with 10 fractional bits (1024 = 1.0), 20
 * for the rotated crop. Nothing here logs; missing planes, zero sizes, zero
 * scale, unsupported angles and steps below 1 give kem_err_invalid_argument. */
#ifndef KEM_IMGPROC_H
#define KEM_IMGPROC_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"
#include "kem_geometry.h"
#include "kem_image.h"

KEM_BEGIN_DECLS

/* round(1024 * cos a) and round(1024 * sin a) for a = -180, -175, ..., 180
 * degrees: entry i is angle 5 * i - 180 (entry 36 is 0 degrees). */
KEM_API extern const int32_t cos_shift10[73];
KEM_API extern const int32_t sin_shift10[73];

/* 3 x 3 census codes: bit k (row-major in the window, bit 4 the centre) is set
 * when 9 times that pixel exceeds the window sum. The plane is walked as one
 * run of width * height bytes and the code of the window with top-left byte t
 * goes to dst[t + width + 1], for t = 0 ... (height - 2) * width - 3. */
KEM_API void image2mct(const uint8_t* src, int width, int height, uint16_t* dst);

/* Nearest-neighbour resize; strides of 0 mean the widths. */
KEM_API kem_err resize_grayimage_nn(uint8_t* dst, int dst_w, int dst_h, int dst_stride, const uint8_t* src, int src_w,
                                    int src_h, int src_stride);
/* Bilinear resize; strides are used as given. The source must be at least 2 x 2. */
KEM_API kem_err resize_grayimage_bi(uint8_t* dst, int dst_w, int dst_h, int dst_stride, const uint8_t* src, int src_w,
                                    int src_h, int src_stride);
/* Rotation by 0, +-90, +-180 (with nearest-neighbour resizing to dst_w x dst_h)
 * or +-45 degrees (no resizing, 0 outside the source). The destination rows are
 * dst_w bytes apart. */
KEM_API kem_err rotate_grayimage_eighth(uint8_t* dst, int dst_w, int dst_h, const uint8_t* src, int src_w, int src_h,
                                        int src_stride, int angle);
/* Nearest-neighbour resize of the crop rectangle; parts outside the source
 * become 0. An inverted rectangle (right < left or bottom < top) is sampled
 * mirrored; one that would take pixels from outside the source, and an empty
 * one, are refused with kem_err_invalid_argument. */
KEM_API kem_err crop_resize_grayimage_nn(const uint8_t* src, int src_w, int src_h, int src_stride, const kem_rect* rect,
                                         uint8_t* dst, int dst_w, int dst_h, int dst_stride);
/* Bilinear resize of the crop rectangle, which must lie inside the source
 * (kem_err_invalid_argument otherwise): an empty rectangle takes its corner
 * pixel everywhere, an inverted one is sampled mirrored. A neighbour beyond the
 * source edge is replaced by the pixel itself. */
KEM_API kem_err crop_resize_grayimage_bi(const uint8_t* src, int src_w, int src_h, int src_stride, const kem_rect* rect,
                                         uint8_t* dst, int dst_w, int dst_h, int dst_stride);
/* Rotated (angle in -180 ... 180, used in 5-degree steps), scaled (Q10) window
 * around the crop rectangle's centre, nearest neighbour; 0 outside the source. */
KEM_API kem_err rotate_crop_resize_grayimage_nn(const uint8_t* src, int src_w, int src_h, int src_stride, uint8_t* dst,
                                                int dst_w, int dst_h, int dst_stride, const kem_rect* rect, int angle,
                                                int scale);
/* Every step_x-th byte of every step_y-th row: (n_bytes / step_x) x (src_h /
 * step_y) bytes. A src stride of 0 means n_bytes, a dst stride of 0 the output
 * width. */
KEM_API kem_err sample_image_by_n(uint8_t* dst, int dst_stride, const uint8_t* src, int n_bytes, int src_h,
                                  int src_stride, int step_x, int step_y);
/* Bilinear resize of the crop rectangle into the whole destination, on the
 * first three bytes of each pixel of a gray, RGBA or YUY2 source (pixel step 1,
 * 4 or 2 bytes, used for the destination too; alpha is left alone). The
 * rectangle must lie inside the source; empty and inverted ones are sampled as
 * for crop_resize_grayimage_bi(). */
KEM_API kem_err crop_resize_RGB(kem_image* dst, const kem_image* src, const kem_rect* rect);

KEM_END_DECLS

#endif
