// Kernel histograms and the mean-shift step, per frame format.
#ifndef KEM_TRACKER_HISTOGRAM_H
#define KEM_TRACKER_HISTOGRAM_H

#include "tracker_record.h"

extern "C" {
KEM_API kem_err make_histogram_i_nv12(const uint8_t* img, int width, int height, const ot_recti* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err make_histogram_i_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err make_histogram_f_nv12(const uint8_t* img, int width, int height, const ot_rectf* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err make_histogram_f_yuy2(const uint8_t* img, int width, int height, const ot_rectf* bb, kernel_t* kernel,
                                      histogram_t* hist);
KEM_API kem_err find_next_location_nv12(const uint8_t* img, int width, int height, const ot_recti* bb,
                                        const kernel_t* kernel, const histogram_t* model,
                                        const histogram_t* candidate, float* dx, float* dy);
KEM_API kem_err find_next_location_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb,
                                        const kernel_t* kernel, const histogram_t* model,
                                        const histogram_t* candidate, float* dx, float* dy);
}

#endif
