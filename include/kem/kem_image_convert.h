/* Conversion of a kem_image between the six pixel formats, through one constant
 * interface table per source format. Only conversions to and from RGBA change
 * colours; converting to the source's own format copies; every other pair fails
 * with kem_err_not_supported. On any failure the destination is destroyed. */
#ifndef KEM_IMAGE_CONVERT_H
#define KEM_IMAGE_CONVERT_H

#include "kem_export.h"
#include "kem_error.h"
#include "kem_image.h"

KEM_BEGIN_DECLS

typedef kem_err (*kem_image_convert_fn)(const kem_image* src, kem_image* dst);

/* One operation per target format; dst must already be allocated in that format
 * and the source's size. */
typedef struct image_convert_interface {
    kem_image_convert_fn to_nv12;
    kem_image_convert_fn to_nv21;
    kem_image_convert_fn to_yv12;
    kem_image_convert_fn to_gray;
    kem_image_convert_fn to_rgba;
    kem_image_convert_fn to_yuy2;
} image_convert_interface;

KEM_API extern const image_convert_interface nv12_interface;
KEM_API extern const image_convert_interface nv21_interface;
KEM_API extern const image_convert_interface yv12_interface;
KEM_API extern const image_convert_interface gray_interface;
KEM_API extern const image_convert_interface rgba_interface;
KEM_API extern const image_convert_interface yuy2_interface;

/* Converts src into dst (a different record) in the given format; dst gets the
 * source's size and the automatic stride, keeping its memory when it already
 * fits. An unrecognised format returns kem_err_not_supported and leaves dst as
 * it was. */
KEM_API kem_err kem_image_convert(const kem_image* src, kem_image* dst, kem_image_format format);
KEM_API kem_err kem_image_convert_to_nv12(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_convert_to_nv21(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_convert_to_yv12(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_convert_to_gray(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_convert_to_rgba(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_convert_to_yuy2(const kem_image* src, kem_image* dst);

/* The colour conversions behind the tables (BT.601 studio range; gray is full
 * range). dst must be allocated in the target format with the source's size.
 * The YUV 4:2:0 ones need an even width and height, the YUY2 ones an even width. */
KEM_API kem_err kem_image_nv12_to_rgba(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_nv21_to_rgba(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_yv12_to_rgba(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_gray_to_rgba(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_yuy2_to_rgba(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_rgba_to_nv12(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_rgba_to_nv21(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_rgba_to_yv12(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_rgba_to_gray(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_rgba_to_yuy2(const kem_image* src, kem_image* dst);

/* Full-range BT.601 (as JPEG and PNG images use it: Y 0..255, grey has U = V =
 * 128), for pictures decoded from still images and shown as such. From RGBA,
 * each chroma pair is that of the mean colour of the pixels sharing it (the
 * 2 x 2 block of NV12, the pixel pair of YUY2); the alpha byte is ignored, and
 * written as 255 by the conversions to RGBA. dst must be allocated in the
 * target format with the source's size; NV12 needs an even width and height,
 * YUY2 an even width. kem_err_invalid_argument otherwise. */
KEM_API kem_err kem_image_rgba_to_nv12_full_range(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_rgba_to_yuy2_full_range(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_nv12_to_rgba_full_range(const kem_image* src, kem_image* dst);
KEM_API kem_err kem_image_yuy2_to_rgba_full_range(const kem_image* src, kem_image* dst);

KEM_END_DECLS

#endif
