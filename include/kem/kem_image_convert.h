/**
 * @file kem_image_convert.h
 * @brief Conversion of a kem_image between the six pixel formats, through one
 * constant interface table per source format.
 *
 * Only conversions to and from RGBA change colours; converting to the source's
 * own format copies; every other pair fails with kem_err_not_supported. On any
 * failure of a kem_image_convert* call the destination is destroyed. Every
 * function lists the codes it can return; docs/errors.md says what causes each
 * code and what to do.
 */
#ifndef KEM_IMAGE_CONVERT_H
#define KEM_IMAGE_CONVERT_H

#include "kem_export.h"
#include "kem_error.h"
#include "kem_image.h"

KEM_BEGIN_DECLS

/** A conversion from src into dst, which must already be allocated in the
 * target format with the source's width and height. Returns kem_success, or
 * the code of the conversion in the slot (see the table's functions below;
 * kem_err_not_supported for a pair without conversion; kem_image_copy()'s codes
 * for the source's own format). */
typedef kem_err (*kem_image_convert_fn)(const kem_image* src, kem_image* dst);

/** One operation per target format, for one source format. */
typedef struct image_convert_interface {
    kem_image_convert_fn to_nv12; /**< Into NV12. */
    kem_image_convert_fn to_nv21; /**< Into NV21. */
    kem_image_convert_fn to_yv12; /**< Into YV12. */
    kem_image_convert_fn to_gray; /**< Into gray. */
    kem_image_convert_fn to_rgba; /**< Into RGBA. */
    kem_image_convert_fn to_yuy2; /**< Into YUY2. */
} image_convert_interface;

/** Conversions from NV12. */
KEM_API extern const image_convert_interface nv12_interface;
/** Conversions from NV21. */
KEM_API extern const image_convert_interface nv21_interface;
/** Conversions from YV12. */
KEM_API extern const image_convert_interface yv12_interface;
/** Conversions from gray. */
KEM_API extern const image_convert_interface gray_interface;
/** Conversions from RGBA. */
KEM_API extern const image_convert_interface rgba_interface;
/** Conversions from YUY2. */
KEM_API extern const image_convert_interface yuy2_interface;

/** Converts src into dst (a different record) in the given format; dst gets the
 * source's size and the automatic stride, keeping its memory when it already
 * fits. An unrecognised target format leaves dst as it was; any other failure
 * destroys it.
 * @return kem_success; kem_err_invalid_argument (missing record, source without
 * data, dst the same record as src, a source whose size or stride cannot hold
 * its pixels); kem_err_not_supported (unrecognised source or target format, or a
 * pair of formats without conversion); kem_err_general (a source of odd width,
 * or odd height for 4:2:0, to or from RGBA; logged as a KEM_ASSERT line);
 * kem_err_nomem (the allocation for dst failed). */
KEM_API kem_err kem_image_convert(const kem_image* src, kem_image* dst, kem_image_format format);
/** kem_image_convert() into NV12.
 * @return the codes of kem_image_convert(): kem_success; kem_err_invalid_argument;
 * kem_err_not_supported; kem_err_general; kem_err_nomem. */
KEM_API kem_err kem_image_convert_to_nv12(const kem_image* src, kem_image* dst);
/** kem_image_convert() into NV21.
 * @return the codes of kem_image_convert(): kem_success; kem_err_invalid_argument;
 * kem_err_not_supported; kem_err_general; kem_err_nomem. */
KEM_API kem_err kem_image_convert_to_nv21(const kem_image* src, kem_image* dst);
/** kem_image_convert() into YV12.
 * @return the codes of kem_image_convert(): kem_success; kem_err_invalid_argument;
 * kem_err_not_supported; kem_err_general; kem_err_nomem. */
KEM_API kem_err kem_image_convert_to_yv12(const kem_image* src, kem_image* dst);
/** kem_image_convert() into gray (RGBA into gray has no size rule).
 * @return kem_success; kem_err_invalid_argument; kem_err_not_supported;
 * kem_err_nomem (as kem_image_convert()). */
KEM_API kem_err kem_image_convert_to_gray(const kem_image* src, kem_image* dst);
/** kem_image_convert() into RGBA.
 * @return the codes of kem_image_convert(): kem_success; kem_err_invalid_argument;
 * kem_err_not_supported; kem_err_general; kem_err_nomem. */
KEM_API kem_err kem_image_convert_to_rgba(const kem_image* src, kem_image* dst);
/** kem_image_convert() into YUY2.
 * @return the codes of kem_image_convert(): kem_success; kem_err_invalid_argument;
 * kem_err_not_supported; kem_err_general; kem_err_nomem. */
KEM_API kem_err kem_image_convert_to_yuy2(const kem_image* src, kem_image* dst);

/** @name Colour conversions
 * The conversions behind the tables (BT.601 studio range; gray is full range).
 * dst must be allocated in the target format with the source's width and
 * height. The YUV 4:2:0 ones need an even width and height, the YUY2 ones an
 * even width. Each returns kem_success; kem_err_invalid_argument (missing
 * record, either record not of its format, different sizes, a stride or size
 * that cannot hold the pixels); kem_err_general (odd width or height where an
 * even one is needed; logged as a KEM_ASSERT line).
 * @{ */
/** NV12 into RGBA. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_nv12_to_rgba(const kem_image* src, kem_image* dst);
/** NV21 into RGBA. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_nv21_to_rgba(const kem_image* src, kem_image* dst);
/** YV12 into RGBA. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_yv12_to_rgba(const kem_image* src, kem_image* dst);
/** Gray into RGBA (any size). @return kem_success; kem_err_invalid_argument. */
KEM_API kem_err kem_image_gray_to_rgba(const kem_image* src, kem_image* dst);
/** YUY2 into RGBA. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_yuy2_to_rgba(const kem_image* src, kem_image* dst);
/** RGBA into NV12. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_rgba_to_nv12(const kem_image* src, kem_image* dst);
/** RGBA into NV21. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_rgba_to_nv21(const kem_image* src, kem_image* dst);
/** RGBA into YV12. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_rgba_to_yv12(const kem_image* src, kem_image* dst);
/** RGBA into gray (any size). @return kem_success; kem_err_invalid_argument. */
KEM_API kem_err kem_image_rgba_to_gray(const kem_image* src, kem_image* dst);
/** RGBA into YUY2. @return kem_success; kem_err_invalid_argument; kem_err_general. */
KEM_API kem_err kem_image_rgba_to_yuy2(const kem_image* src, kem_image* dst);
/** @} */

/** @name Full-range colour conversions
 * BT.601 full range, as JPEG and PNG pictures use it (Y 0..255; grey has U = V
 * = 128), for pictures decoded from still images. From RGBA, each chroma pair is
 * that of the rounded mean colour of the pixels sharing it (the 2 x 2 block of
 * NV12, the pixel pair of YUY2); the alpha byte is ignored, and written as 255
 * by the conversions into RGBA. dst must be allocated in the target format with
 * the source's width and height; NV12 needs an even width and height, YUY2 an
 * even width. Each returns kem_success or kem_err_invalid_argument (missing
 * record, either record not of its format, different sizes, an odd size where
 * an even one is needed, a stride or size that cannot hold the pixels).
 * @{ */
/** RGBA into full-range NV12. @return kem_success; kem_err_invalid_argument. */
KEM_API kem_err kem_image_rgba_to_nv12_full_range(const kem_image* src, kem_image* dst);
/** RGBA into full-range YUY2. @return kem_success; kem_err_invalid_argument. */
KEM_API kem_err kem_image_rgba_to_yuy2_full_range(const kem_image* src, kem_image* dst);
/** Full-range NV12 into RGBA. @return kem_success; kem_err_invalid_argument. */
KEM_API kem_err kem_image_nv12_to_rgba_full_range(const kem_image* src, kem_image* dst);
/** Full-range YUY2 into RGBA. @return kem_success; kem_err_invalid_argument. */
KEM_API kem_err kem_image_yuy2_to_rgba_full_range(const kem_image* src, kem_image* dst);
/** @} */

KEM_END_DECLS

#endif
