// A generated clip whose results depend on the detector's random draws: the
// object is hidden and comes back elsewhere, so where the tracker finds it
// again depends on the training windows drawn.
#ifndef KEM_TESTS_REDETECTION_CLIP_H
#define KEM_TESTS_REDETECTION_CLIP_H

#include "scene.h"

namespace kemtest {

inline kem_scene::options redetection_clip(kem_scene::format fmt, uint32_t seed) {
    kem_scene::options o;
    o.fmt = fmt;
    o.object = {60.0f, 50.0f, 48.0f, 40.0f};
    o.vx = 2.0f;
    o.vy = 1.0f;
    o.occlusion_first = 25;
    o.occlusion_last = 40;
    o.occlusion_cover = 1.0f;
    o.jump_at = 33;
    o.jump_dx = 90.0f;
    o.jump_dy = 40.0f;
    o.seed = seed;
    return o;
}

}  // namespace kemtest

#endif
