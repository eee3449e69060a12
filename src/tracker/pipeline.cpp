// Placeholder per-frame step: replaced by the tracking pipeline.
#include <cmath>

#include "support/report.h"
#include "tracker_record.h"

extern "C" KEM_API kem_err object_tracker_track(object_tracker* ot, const uint8_t* img, int width, int height,
                                                int format, int* x, int* y, int* w, int* h) {
    if (!ot || !x || !y || !w || !h) KEM_REFUSE(kem_err_invalid_argument);
    *x = static_cast<int>(ot->bounding_box_cur.x);
    *y = static_cast<int>(ot->bounding_box_cur.y);
    *w = static_cast<int>(ot->bounding_box_cur.width);
    *h = static_cast<int>(ot->bounding_box_cur.height);
    if (!img || width < 0 || height < 0 || format != ot->format) KEM_REFUSE(kem_err_invalid_argument);
    ot->num_frame++;
    return kem_success;
}
