/*
 * Renders single frames of a synthetic scene for C callers, building the scene and its frame anew
 * in each call so that calls share no state and may come in any order.
 */
#include "redetection_frames.h"

#include "common/redetection_clip.h"
#include "scene_kem.h"

namespace {

kem_scene::options clip(gboolean yuy2) {
    return kemtest::redetection_clip(yuy2 ? kem_scene::format::yuy2 : kem_scene::format::nv12, 5);
}

}  // namespace

GstBuffer* redetection_frame(gboolean yuy2, int index) {
    const kem_scene::scene scene(clip(yuy2));
    kem_scene::frame f;
    scene.render_into(index, f);
    // Copies the pixels, since f ends with this call.
    GstBuffer* buf = gst_buffer_new_memdup(f.data.data(), f.data.size());
    GST_BUFFER_PTS(buf) = gst_util_uint64_scale(static_cast<guint64>(index), GST_SECOND, 25);
    GST_BUFFER_DURATION(buf) = GST_SECOND / 25;
    return buf;
}

kem_rect redetection_start(gboolean yuy2) {
    const kem_scene::scene scene(clip(yuy2));
    kem_scene::frame f;
    scene.render_into(0, f);
    return kem_scene::as_kem_rect(f.truth);
}
