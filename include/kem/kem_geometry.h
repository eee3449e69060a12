/* Integer rectangles and points, and a one-dimensional integer Kalman filter. */
#ifndef KEM_GEOMETRY_H
#define KEM_GEOMETRY_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

/* left and top inclusive, right and bottom exclusive. */
typedef struct kem_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} kem_rect;

typedef struct kem_point {
    int32_t x;
    int32_t y;
} kem_point;

KEM_END_DECLS

#endif
