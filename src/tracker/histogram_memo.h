// Candidate histograms remembered within one tracking call. The search, the
// model update and the detector step build many histograms of the same working
// frame, and several of them for a rectangle built before (the first mean-shift
// pass starts where a prediction test stood, the representative model looks at
// the rectangle the search ended on, the background searches revisit their own
// last rectangle). A histogram depends only on the frame and the whole-pixel
// rectangle (its kernel follows from the size), so such a build is a copy.
#ifndef KEM_TRACKER_HISTOGRAM_MEMO_H
#define KEM_TRACKER_HISTOGRAM_MEMO_H

#include "tracker_record.h"

// From here until histogram_memo_end, img (width x height) is the frame the
// memo's builds read; histograms of earlier frames are forgotten.
void histogram_memo_begin(object_tracker* ot, const uint8_t* img, int width, int height);
void histogram_memo_end(object_tracker* ot);

// ot->make_histogram_i / ot->make_histogram_f with the same results, codes and
// reports; a rectangle built earlier in the same frame, with a kernel already
// of its size, is copied instead of built (no allocation, nothing reported).
kem_err memo_histogram_i(object_tracker* ot, const uint8_t* img, int width, int height, const ot_recti* bb,
                         kernel_t* kernel, histogram_t* hist);
kem_err memo_histogram_f(object_tracker* ot, const uint8_t* img, int width, int height, const ot_rectf* bb,
                         kernel_t* kernel, histogram_t* hist);

#endif
