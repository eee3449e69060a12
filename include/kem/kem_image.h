/**
 * @file kem_image.h
 * @brief The image record and basic whole-image operations.
 *
 * A frame handed to the tracking service is a kem_image: either made by
 * kem_image_create() or filled by the caller around its own buffer (data, size,
 * width, height, format, stride). Every function lists the codes it can return;
 * docs/errors.md says what causes each code and what to do.
 */
#ifndef KEM_IMAGE_H
#define KEM_IMAGE_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

/** The six pixel formats. */
typedef enum kem_image_format {
    kem_image_format_nv12 = 0,   /**< Luma plane, then one interleaved U,V plane at half resolution. */
    kem_image_format_yv12 = 1,   /**< Luma plane, then a U and a V plane at half resolution, at half the stride. */
    kem_image_format_gray = 2,   /**< One 8-bit plane. */
    kem_image_format_rgba32 = 3, /**< Packed R, G, B, A bytes. */
    kem_image_format_yuy2 = 4,   /**< Packed 4:2:2: Y0 U Y1 V for each pair of pixels. */
    kem_image_format_nv21 = 5,   /**< As NV12 with V before U. */
    /** Not formats: they make the type span every int, negative values too,
     * so that any value a caller stores is representable and can be refused. */
    kem_image_format_min_ = -0x7fffffff - 1,
    kem_image_format_max_ = 0x7fffffff
} kem_image_format;

/** An image. data is owned by the record when kem_image_create() made it; a
 * record filled around the caller's own memory must not be destroyed or
 * re-created. Every operation that reads or writes pixels (the toolkit's and
 * the tracking service's alike) refuses a record whose size cannot hold its
 * layout, a size of 0 included: a caller filling a record states its size.
 * NV12 needs stride * height * 3 / 2 bytes (height / 2 chroma rows), YUY2 and
 * the other single-plane formats stride * height. */
typedef struct kem_image {
    uint8_t* data;           /**< The pixels: the planes one after the other. */
    uint32_t size;           /**< Bytes at data; must hold the layout (see above). */
    int width;               /**< Pixels per row. */
    int height;              /**< Rows. */
    kem_image_format format; /**< Pixel format. */
    int stride;              /**< Bytes from one row of the first plane to the next. */
    int rotation;            /**< Carried along by the copies; not read otherwise. */
} kem_image;

/** Allocates pixel memory (4096-byte aligned, contents not initialised) for an
 * empty record (all fields zero, e.g. after kem_image_destroy()). A stride of 0
 * or less picks the format's minimum row length rounded up to 16; a positive
 * stride below the minimum is raised to it.
 * @return kem_success; kem_err_invalid_argument (missing record, a record that
 * already holds data, width or height below 1, sizes beyond the 32-bit range);
 * kem_err_nomem (the allocation failed, or an unrecognised format: the record
 * then shows stride -1 and size 0xffffffff). */
KEM_API kem_err kem_image_create(kem_image* image, int width, int height, int stride,
                                 kem_image_format format, int rotation);
/** Keeps an image that already holds data of this width, height and format (and
 * the stride when one is asked for); otherwise destroys and creates it anew,
 * keeping its rotation.
 * @return kem_success; kem_err_invalid_argument (missing record, or as
 * kem_image_create()); kem_err_nomem (as kem_image_create()). */
KEM_API kem_err kem_image_recreate(kem_image* image, int width, int height, int stride,
                                   kem_image_format format);
/** Frees the pixel memory and zeroes every field; a missing record is ignored.
 * Never fails. */
KEM_API void kem_image_destroy(kem_image* image);
/** Makes dst a copy of src (size, format, stride, rotation, pixels), reusing
 * dst's memory when it already fits (see kem_image_recreate()).
 * @return kem_success; kem_err_invalid_argument (missing record, source without
 * data, a source whose stride or size cannot hold its pixels); kem_err_nomem
 * (the allocation for dst failed, or the source's format is unrecognised). */
KEM_API kem_err kem_image_clone(const kem_image* src, kem_image* dst);
/** Copies the pixels row by row into an image of the same width, height and
 * format, each at its own stride (padding bytes left alone), and the rotation.
 * @return kem_success; kem_err_invalid_argument (missing record or data,
 * different width, height or format, a stride or size that cannot hold the
 * pixels); kem_err_not_supported (unrecognised format). */
KEM_API kem_err kem_image_copy(const kem_image* src, kem_image* dst);
/** Makes dst a gray image of every n-th pixel of every n-th row of src (luma;
 * studio-range Y for RGBA). A dst already of that width and height is reused
 * in its own format, any other is destroyed and created anew as gray, before
 * the source's format is looked at. With n = 1, dst may be src itself.
 * @return kem_success; kem_err_invalid_argument (missing record, source without
 * data, n < 1, dst the same record as src with n > 1, a stride or size that
 * cannot hold the pixels); kem_err_not_supported (unrecognised source format;
 * dst has been made gray of the output size); kem_err_nomem (dst could not be
 * created: the allocation failed, or n is larger than the width or height so
 * that there is no pixel to create). */
KEM_API kem_err kem_image_sample_gray(kem_image* dst, const kem_image* src, int n);
/** Bits per pixel of the format: 12 (NV12, NV21, YV12), 8 (gray), 32 (RGBA) or
 * 16 (YUY2). Nothing is logged.
 * @return the bits, or kem_err_invalid_argument (missing record) /
 * kem_err_not_supported (unrecognised format). */
KEM_API int kem_image_get_bits_per_pixel(const kem_image* image);
/** Bytes per pixel of the first plane (bits per pixel / 8, so 1 for the YUV
 * 4:2:0 formats); 0 for a missing record or an unrecognised format. Never fails. */
KEM_API int kem_image_get_channel(const kem_image* image);
/** Mirrors left to right in place (gray, RGBA, NV12, NV21). Nothing is logged.
 * @return kem_success; kem_err_invalid_argument (missing record or data, a
 * stride or size that cannot hold the pixels); kem_err_not_supported (YV12,
 * YUY2 or an unrecognised format). */
KEM_API kem_err kem_image_hflip(kem_image* image);

KEM_END_DECLS

#endif
