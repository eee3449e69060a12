/* The library tests' redetection clip (an object hidden, then back elsewhere:
 * where the tracker finds it again depends on the detector's random draws) as
 * GStreamer buffers, for the C checks. */
#ifndef KEM_GST_REDETECTION_FRAMES_H
#define KEM_GST_REDETECTION_FRAMES_H

#include <gst/gst.h>
#include <kem/kem.h>

G_BEGIN_DECLS

#define REDETECTION_FRAMES 70

/* Frame index of the clip (320x240, NV12 or YUY2 packed, 25 frames a second),
 * and the object's box in its first frame. */
GstBuffer* redetection_frame(gboolean yuy2, int index);
kem_rect redetection_start(gboolean yuy2);

G_END_DECLS

#endif
