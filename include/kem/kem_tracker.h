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
 * was moved, kem_success when it was inside already; make_valid_recti is exact
 * for every int input and saturates a moved position beyond the int range.
 * otrectf_to_otrecti rounds (value + 0.5, truncated toward zero); values beyond
 * the int range saturate at its ends and not-a-number gives 0. */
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

/* Kernel histograms and the mean-shift step, per frame format (1 NV12, 2 YUY2).
 * Frames are read as rows of exactly `width` pixels with no separate stride.
 * The integer builders and the step need the rectangle inside the frame and at
 * least 2 x 2 pixels; anything else is refused with kem_err_invalid_argument. The
 * float builders round the rectangle and move it into the frame first. */
KEM_API kem_err make_histogram_i_nv12(const uint8_t* img, int width, int height, const ot_recti* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err make_histogram_i_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err make_histogram_f_nv12(const uint8_t* img, int width, int height, const ot_rectf* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err make_histogram_f_yuy2(const uint8_t* img, int width, int height, const ot_rectf* bb, kernel_t* kernel,
                                      histogram_t* hist);
/* One mean-shift step: the kernel must have been built for bb's size (build the
 * candidate of bb first); writes the centre shift in pixels. */
KEM_API kem_err find_next_location_nv12(const uint8_t* img, int width, int height, const ot_recti* bb,
                                        const kernel_t* kernel, const histogram_t* model,
                                        const histogram_t* candidate, float* dx, float* dy);
KEM_API kem_err find_next_location_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb,
                                        const kernel_t* kernel, const histogram_t* model,
                                        const histogram_t* candidate, float* dx, float* dy);

/* Bhattacharyya coefficient sum(sqrt(p[u] * q[u])); -3.0 when a histogram is missing. */
KEM_API float get_bhattacharyya_coeff(const histogram_t* p, const histogram_t* q);

/* Detector step of a frame: 1 when the object was re-detected and moved, 0
 * otherwise, a negative kem_err on failure (working frame and size). */
KEM_API int detection_phase(object_tracker* ot, const uint8_t* img, int width, int height, float bhat_cur);

/* Mean-shift search from *start for `model` (1-pixel convergence, at most 20
 * steps, stops when a step leaves the frame). Writes *result and returns the
 * coefficient at it, or a negative error code as float. */
KEM_API float localize_target(object_tracker* ot, const uint8_t* img, int width, int height, const histogram_t* model,
                              kernel_t* kernel, const ot_rectf* start, ot_rectf* result);

/* Appearance-model update on the working frame. get_bg_rects fills the four
 * background rectangles, has_valid_result returns 1 when at most one of them is
 * pulled off the object by a short search (0 otherwise or on failure), and
 * get_removal_index picks the model to replace once all ten are in use. */
KEM_API kem_err model_update_phase(object_tracker* ot, const uint8_t* img, int width, int height);
KEM_API kem_err get_bg_rects(object_tracker* ot, int width, int height);
KEM_API int has_valid_result(object_tracker* ot, const uint8_t* img, int width, int height);
KEM_API int get_removal_index(object_tracker* ot);

/* Nearest-neighbour whole-frame downscalers. */
KEM_API kem_err resize_nv12(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                            int src_height);
KEM_API kem_err resize_yuy2(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                            int src_height);

KEM_END_DECLS

#endif
