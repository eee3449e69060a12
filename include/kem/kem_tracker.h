/* The colour tracker engine: rectangles, histograms, mean-shift and the
 * per-object tracker record (opaque here). */
#ifndef KEM_TRACKER_H
#define KEM_TRACKER_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

typedef struct ot_rectf {
    float x;
    float y;
    float width;
    float height;
} ot_rectf;

typedef struct ot_recti {
    int x;
    int y;
    int width;
    int height;
} ot_recti;

/* 4096-bin colour histogram: bin = 256 * (V >> 4) + 16 * (U >> 4) + (Y >> 4). */
typedef struct histogram_t {
    float bins[4096];
} histogram_t;

/* Epanechnikov spatial weights for one rectangle size; map is owned. */
typedef struct kernel_t {
    float* map;
    float sum;
    int width;
    int height;
} kernel_t;

typedef struct object_tracker object_tracker;

/* Rectangle helpers. make_valid_* return kem_err_general (-1) when the rectangle
 * was moved, kem_success when it was inside already. */
KEM_API kem_err otrecti_to_otrectf(ot_rectf* dst, const ot_recti* src);
KEM_API kem_err otrectf_to_otrecti(ot_recti* dst, const ot_rectf* src);
KEM_API kem_err make_valid_rectf(ot_rectf* r, int width, int height);
KEM_API kem_err make_valid_recti(ot_recti* r, int width, int height);
KEM_API kem_err resize_rectf(ot_rectf* r, float factor);

/* Record lifecycle. format: 1 NV12, 2 YUY2. */
KEM_API kem_err object_tracker_create(object_tracker** slot);
KEM_API kem_err object_tracker_init(object_tracker* ot, const uint8_t* img, int width, int height, int format,
                                    int x, int y, int w, int h, int mode);
KEM_API kem_err object_tracker_is_success(const object_tracker* ot);
KEM_API kem_err object_tracker_destroy(object_tracker** slot);
KEM_API kem_err object_tracker_track(object_tracker* ot, const uint8_t* img, int width, int height, int format,
                                     int* x, int* y, int* w, int* h);

/* Nearest-neighbour whole-frame downscalers. */
KEM_API kem_err resize_nv12(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                            int src_height);
KEM_API kem_err resize_yuy2(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                            int src_height);

KEM_END_DECLS

#endif
