/* Image record and basic whole-image operations. */
#ifndef KEM_IMAGE_H
#define KEM_IMAGE_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

typedef enum kem_image_format {
    kem_image_format_nv12 = 0,
    kem_image_format_yv12 = 1,
    kem_image_format_gray = 2,
    kem_image_format_rgba32 = 3,
    kem_image_format_yuy2 = 4,
    kem_image_format_nv21 = 5,
    /* Not formats: they make the type span every int, negative values too, so
     * that any value a caller stores is representable and can be refused. */
    kem_image_format_min_ = -0x7fffffff - 1,
    kem_image_format_max_ = 0x7fffffff
} kem_image_format;

/* An image. data is owned by the record when kem_image_create made it; a record
 * filled around the caller's own memory must not be destroyed or re-created. */
typedef struct kem_image {
    uint8_t* data;
    uint32_t size;
    int width;
    int height;
    kem_image_format format;
    int stride;
    int rotation;
} kem_image;

/* Allocates pixel memory (4096-byte aligned, contents not initialised) for an
 * empty record. A stride of 0 or less picks the format's minimum row length
 * rounded up to 16; a positive stride below the minimum is raised to it.
 * kem_err_invalid_argument for a missing record, a record that already holds
 * data, a width or height below 1, or sizes beyond the 32-bit range;
 * kem_err_nomem when the allocation fails and for an unrecognised format. */
KEM_API kem_err kem_image_create(kem_image* image, int width, int height, int stride,
                                 kem_image_format format, int rotation);
/* Keeps an image that already holds data of this width, height and format (and
 * the stride when one is asked for); otherwise destroys and creates it anew,
 * keeping its rotation. */
KEM_API kem_err kem_image_recreate(kem_image* image, int width, int height, int stride,
                                   kem_image_format format);
/* Frees the pixel memory and zeroes every field; a missing record is ignored. */
KEM_API void kem_image_destroy(kem_image* image);
/* Makes dst a copy of src (size, format, stride, rotation, pixels), reusing
 * dst's memory when it already fits. */
KEM_API kem_err kem_image_clone(const kem_image* src, kem_image* dst);
/* Copies the pixels row by row into an image of the same width, height and
 * format, each at its own stride (padding bytes left alone), and the rotation. */
KEM_API kem_err kem_image_copy(const kem_image* src, kem_image* dst);
/* Makes dst a gray image of every n-th pixel of every n-th row of src (luma;
 * studio-range Y for RGBA). A dst already of that width and height is reused. */
KEM_API kem_err kem_image_sample_gray(kem_image* dst, const kem_image* src, int n);
/* 12, 8, 32 or 16; kem_err_not_supported for an unrecognised format. */
KEM_API int kem_image_get_bits_per_pixel(const kem_image* image);
/* Bytes per pixel of the first plane (bits per pixel / 8); 0 when unknown. */
KEM_API int kem_image_get_channel(const kem_image* image);
/* Mirrors left to right in place (gray, RGBA, NV12, NV21); kem_err_not_supported
 * for the other formats. */
KEM_API kem_err kem_image_hflip(kem_image* image);

KEM_END_DECLS

#endif
