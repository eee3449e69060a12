// kem views of kem_scene frames: the image record and the starting rectangle
// that tests, benchmarks and tools hand to the tracking interface.
#ifndef KEM_SCENE_KEM_H
#define KEM_SCENE_KEM_H

#include "kem/kem_geometry.h"
#include "kem/kem_image.h"
#include "scene.h"

namespace kem_scene {

// A kem_image over the frame's own bytes (size set, so the library checks it).
inline kem_image as_kem_image(const frame& f) {
    kem_image img;
    img.data = const_cast<uint8_t*>(f.data.data());
    img.size = static_cast<uint32_t>(f.data.size());
    img.width = f.width;
    img.height = f.height;
    img.format = f.fmt == format::nv12 ? kem_image_format_nv12 : kem_image_format_yuy2;
    img.stride = f.stride;
    img.rotation = 0;
    return img;
}

// The rectangle truncated to whole pixels, right and bottom exclusive.
inline kem_rect as_kem_rect(const rect& r) {
    return {static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.x + r.width),
            static_cast<int32_t>(r.y + r.height)};
}

}  // namespace kem_scene

#endif
