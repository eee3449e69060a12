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
    kem_image_format_nv21 = 5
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

KEM_END_DECLS

#endif
