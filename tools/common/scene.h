// Synthetic video scenes with ground truth: a textured coloured object moving
// over a textured background, rendered as NV12 or YUY2 frames.
//
// Geometry is defined in the first frame size ("reference" pixels). When the
// frame size changes mid-stream the whole picture is rescaled, so the object
// stays at the same relative place, and the ground truth is reported in the
// pixels of the frame it belongs to.
//
// Both formats carry the same picture: the chroma of every 2 x 2 block is the
// colour at the block's top-left pixel, in NV12 and in YUY2 (both rows of a
// YUY2 block get the same U, V). Rendering is deterministic for a given seed.
#ifndef KEM_SCENE_H
#define KEM_SCENE_H

#include <cstdint>
#include <vector>

namespace kem_scene {

enum class format { nv12, yuy2 };

// x, y top-left corner; right and bottom edges exclusive.
struct rect {
    float x;
    float y;
    float width;
    float height;
};

struct options {
    format fmt = format::nv12;
    int width = 320;   // frame size until resize_at (even values)
    int height = 240;
    int resize_at = -1;  // first frame index with the other size; -1: never
    int resized_width = 0;
    int resized_height = 0;

    rect object = {100.0f, 80.0f, 40.0f, 40.0f};  // at frame 0, reference pixels
    float vx = 1.5f;  // centre velocity, reference pixels per frame; bounces at the edges
    float vy = 1.0f;
    float size_rate = 1.0f;  // object size multiplied by this per frame (clamped to 4 ... half the frame)
    uint8_t object_u = 64;   // chroma centre of the object's colour
    uint8_t object_v = 192;

    // Occluder: on frames occlusion_first ... occlusion_last (inclusive) a grey bar
    // covers the left occlusion_cover fraction of the object.
    int occlusion_first = -1;
    int occlusion_last = -1;
    float occlusion_cover = 0.5f;

    // Jump: from frame jump_at on, the object's path is shifted by (jump_dx,
    // jump_dy) reference pixels (still bouncing inside the frame), so that an
    // object hidden across jump_at comes back elsewhere. -1: never.
    int jump_at = -1;
    float jump_dx = 0.0f;
    float jump_dy = 0.0f;

    // Light change: the luma gain ramps linearly from 1 to light_gain over
    // light_frames frames starting at light_first, then stays.
    int light_first = -1;
    int light_frames = 1;
    float light_gain = 1.0f;

    uint32_t seed = 1;
};

struct frame {
    format fmt = format::nv12;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row: width for NV12 (luma and chroma), 2 * width for YUY2
    std::vector<uint8_t> data;  // NV12: width * height luma + height / 2 chroma rows; YUY2: stride * height
    rect truth = {0, 0, 0, 0};  // object rectangle in this frame's pixels
    bool occluded = false;
};

class scene {
public:
    explicit scene(const options& o);

    const options& opts() const { return opt_; }
    int width_at(int index) const;
    int height_at(int index) const;
    rect truth(int index) const;  // in the pixels of frame index
    bool occluded(int index) const;
    float light_at(int index) const;

    frame render(int index) const;
    void render_into(int index, frame& out) const;  // reuses out's buffer

private:
    rect reference_rect(int index) const;
    void pixel(int index, const rect& obj, float sx, float sy, int px, int py, float gain, uint8_t* y, uint8_t* u,
               uint8_t* v) const;

    options opt_;
};

// Centre distance between two rectangles, in pixels.
float centre_distance(const rect& a, const rect& b);

}  // namespace kem_scene

#endif
