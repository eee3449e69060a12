// kemtracker: a GStreamer video filter that follows one object through NV12
// or YUY2 frames with the kem library, in place.
#ifndef KEM_GST_KEMTRACKER_H
#define KEM_GST_KEMTRACKER_H

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_KEM_TRACKER (gst_kem_tracker_get_type())
G_DECLARE_FINAL_TYPE(GstKemTracker, gst_kem_tracker, GST, KEM_TRACKER, GstVideoFilter)

// How the four numbers of the box property read.
typedef enum {
    GST_KEM_TRACKER_BOX_XYWH = 0,  // left, top, width, height
    GST_KEM_TRACKER_BOX_LTRB = 1   // left, top, right, bottom (right and bottom exclusive)
} GstKemTrackerBoxFormat;

// The tracking mode of the objects it registers (the library's values).
typedef enum {
    GST_KEM_TRACKER_MODE_CLASSIC = 0,  // colour tracker and detector
    GST_KEM_TRACKER_MODE_ACCURATE = 1  // template tracker with the colour tracker as its re-detector
} GstKemTrackerMode;

G_END_DECLS

#endif
