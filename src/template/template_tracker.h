// The accurate mode's template tracker: a correlation filter on gradient
// cells and luma, merged with a colour-likelihood response, with a three-size
// test for scale and a loss test on the response. The colour tracker of the
// same object keeps running beside it as the re-detector: while the template
// is unsure, the colour tracker's box (and its detector's finds) is checked
// against the filter and taken over when the filter agrees; while the
// template is sure, the colour tracker is re-centred on it.
#ifndef KEM_TEMPLATE_TRACKER_H
#define KEM_TEMPLATE_TRACKER_H

#include <cstdint>

#include "kem/kem_error.h"
#include "kem/kem_tracker.h"

struct template_tracker;

struct template_result {
    float x, y, w, h;  // the box in frame pixels
    int tracked;       // 1 while the track holds
    int confidence;    // 0 ... 100
};

kem_err template_tracker_create(template_tracker** slot);
void template_tracker_destroy(template_tracker** slot);

// Learns the object in the box (x, y, w, h) of the frame (rows of `width`
// pixels; format 1 NV12, 2 YUY2).
kem_err template_tracker_init(template_tracker* tt, const uint8_t* img, int width, int height, int format, int x,
                              int y, int w, int h);

// Tracks one frame. `helper` is the colour tracker of the same object, run
// here on the same frame; may be empty.
kem_err template_tracker_track(template_tracker* tt, object_tracker* helper, const uint8_t* img, int width, int height,
                               int format, template_result* out);

// Maps a peak-to-sidelobe ratio onto the reported confidence (0 ... 100).
int template_confidence(float psr);

#endif
