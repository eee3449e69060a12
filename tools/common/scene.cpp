// Synthetic scenes: value-noise textures, a bouncing object, optional size
// change, occluder, jump, light ramp and frame-size change.
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace kem_scene {

namespace {

// Mixes a lattice point and a seed into 32 well-spread bits. The result depends on the arguments
// alone, so any frame can be rendered on its own and repeated exactly. The work is done in
// unsigned arithmetic, where overflow wraps and negative coordinates are well defined.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9e3779b9u;
    h ^= static_cast<uint32_t>(x) * 0x85ebca6bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xc2b2ae35u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits, as many as a float holds exactly, so the result cannot round up to 1.
float unit(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

// Bilinear value noise in [0, 1) with cells of `cell` pixels.
float noise(float x, float y, float cell, uint32_t seed) {
    const float fx = x / cell;
    const float fy = y / cell;
    // floor, not a plain cast: a cast would round -0.5 to 0 and break the cell grid left of and
    // above the origin.
    const float x0 = std::floor(fx);
    const float y0 = std::floor(fy);
    const float tx = fx - x0;
    const float ty = fy - y0;
    const int32_t ix = static_cast<int32_t>(x0);
    const int32_t iy = static_cast<int32_t>(y0);
    const float a = unit(hash3(ix, iy, seed));
    const float b = unit(hash3(ix + 1, iy, seed));
    const float c = unit(hash3(ix, iy + 1, seed));
    const float d = unit(hash3(ix + 1, iy + 1, seed));
    const float top = a + (b - a) * tx;
    const float bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Adds 0.5 so that the cast rounds to nearest, and clamps before the cast, since converting an
// out-of-range float to uint8_t is undefined.
uint8_t clamp_byte(float v) { return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v + 0.5f))); }

// Triangle-wave reflection of v into [lo, hi].
float reflect(float v, float lo, float hi) {
    const float span = hi - lo;
    if (span <= 0.0f) return lo;
    // The motion repeats every 2 * span. In [0, 10], 13 is on the way back and gives 20 - 13 = 7;
    // -3 is first lifted to 17 and gives 3.
    float t = std::fmod(v - lo, 2.0f * span);
    if (t < 0.0f) t += 2.0f * span;
    return lo + (t <= span ? t : 2.0f * span - t);
}

}  // namespace

scene::scene(const options& o) : opt_(o) {}

int scene::width_at(int index) const {
    // A negative resize_at turns the size change off; the other events use the same convention for
    // their first frame.
    return (opt_.resize_at >= 0 && index >= opt_.resize_at) ? opt_.resized_width : opt_.width;
}

int scene::height_at(int index) const {
    return (opt_.resize_at >= 0 && index >= opt_.resize_at) ? opt_.resized_height : opt_.height;
}

bool scene::occluded(int index) const {
    // occlusion_last is itself still occluded.
    return opt_.occlusion_first >= 0 && index >= opt_.occlusion_first && index <= opt_.occlusion_last;
}

float scene::light_at(int index) const {
    if (opt_.light_first < 0 || index < opt_.light_first) return 1.0f;
    const int frames = std::max(1, opt_.light_frames);
    // The + 1 makes light_first the first changed frame. With light_first 10, light_frames 4 and
    // light_gain 0.5, frame 10 gets 1 - 0.5 * 0.25 = 0.875, frame 13 reaches 0.5, and later frames
    // stay there.
    const float t = std::min(1.0f, static_cast<float>(index - opt_.light_first + 1) / static_cast<float>(frames));
    return 1.0f + (opt_.light_gain - 1.0f) * t;
}

// Works out the object's box directly from the index, without stepping through earlier frames. It
// stays in the unresized width x height coordinates; truth and render_into apply the scale of the
// actual frame.
rect scene::reference_rect(int index) const {
    const float W = static_cast<float>(opt_.width);
    const float H = static_cast<float>(opt_.height);
    const float grow = std::pow(opt_.size_rate, static_cast<float>(index));
    // The size is held between 4 pixels and half the frame; the upper limit is applied last and
    // wins in a frame narrower than 8 pixels.
    const float w = std::min(W * 0.5f, std::max(4.0f, opt_.object.width * grow));
    const float h = std::min(H * 0.5f, std::max(4.0f, opt_.object.height * grow));
    const float cx0 = opt_.object.x + opt_.object.width * 0.5f;
    const float cy0 = opt_.object.y + opt_.object.height * 0.5f;
    const bool jumped = opt_.jump_at >= 0 && index >= opt_.jump_at;
    const float jx = jumped ? opt_.jump_dx : 0.0f;
    const float jy = jumped ? opt_.jump_dy : 0.0f;
    // The centre is reflected between limits half a box inside the frame, so the whole box stays
    // visible. The jump is added before the reflection, so it cannot push the object out either.
    const float cx = reflect(cx0 + opt_.vx * static_cast<float>(index) + jx, w * 0.5f, W - w * 0.5f);
    const float cy = reflect(cy0 + opt_.vy * static_cast<float>(index) + jy, h * 0.5f, H - h * 0.5f);
    return rect{cx - w * 0.5f, cy - h * 0.5f, w, h};
}

rect scene::truth(int index) const {
    const rect r = reference_rect(index);
    // Each axis has its own scale, so a resize that changes the aspect ratio stretches the box as
    // it does the picture.
    const float sx = static_cast<float>(width_at(index)) / static_cast<float>(opt_.width);
    const float sy = static_cast<float>(height_at(index)) / static_cast<float>(opt_.height);
    return rect{r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

// Colour of frame pixel (px, py); obj is the object in reference pixels and
// sx, sy the frame's scale relative to the reference size.
void scene::pixel(int index, const rect& obj, float sx, float sy, int px, int py, float gain, uint8_t* y,
                  uint8_t* u, uint8_t* v) const {
    // Each noise layer adds its own offset to the seed, so that brightness and colour patterns do
    // not repeat one another.
    const uint32_t s = opt_.seed;
    // Samples at the pixel's centre: in a frame of half the reference width, pixel 0 maps to (0 +
    // 0.5) / 0.5 = 1.
    const float rx = (static_cast<float>(px) + 0.5f) / sx;
    const float ry = (static_cast<float>(py) + 0.5f) / sy;
    float Y, U, V;
    const bool in_obj = rx >= obj.x && rx < obj.x + obj.width && ry >= obj.y && ry < obj.y + obj.height;
    // The occluder covers the object from its left edge: with a cover of 0.75, a 40-pixel-wide
    // object loses its left 30 pixels.
    const bool in_occluder = in_obj && occluded(index) && rx < obj.x + obj.width * opt_.occlusion_cover;
    if (in_occluder) {
        Y = 128.0f + 40.0f * (noise(rx, ry, 3.0f, s + 7) - 0.5f);
        U = 128.0f;
        V = 128.0f;
    } else if (in_obj) {
        // Texture in object-local units so that it moves and scales with the object.
        const float lx = (rx - obj.x) / obj.width * opt_.object.width;
        const float ly = (ry - obj.y) / obj.height * opt_.object.height;
        // Squares of 6 units, light where the column and row numbers add up to an odd number. lx
        // and ly are not negative inside the object, so the casts round down.
        const bool check = ((static_cast<int>(lx / 6.0f) + static_cast<int>(ly / 6.0f)) & 1) != 0;
        Y = (check ? 175.0f : 105.0f) + 40.0f * (noise(lx, ly, 4.0f, s + 11) - 0.5f);
        U = static_cast<float>(opt_.object_u) + 24.0f * (noise(lx, ly, 8.0f, s + 12) - 0.5f);
        V = static_cast<float>(opt_.object_v) + 24.0f * (noise(lx, ly, 8.0f, s + 13) - 0.5f);
    } else {
        // Coarse and fine noise together keep the background between about 10 and 180 before gain,
        // which scales brightness only and leaves U and V alone.
        Y = 40.0f + 110.0f * noise(rx, ry, 24.0f, s + 1) + 60.0f * (noise(rx, ry, 5.0f, s + 2) - 0.5f);
        U = 128.0f + 44.0f * (noise(rx, ry, 40.0f, s + 3) - 0.5f);
        V = 128.0f + 44.0f * (noise(rx, ry, 40.0f, s + 4) - 0.5f);
    }
    *y = clamp_byte(Y * gain);
    *u = clamp_byte(U);
    *v = clamp_byte(V);
}

frame scene::render(int index) const {
    frame f;
    render_into(index, f);
    return f;
}

// Overwrites every field set below and reuses the storage of out.data where it is large enough, so
// one frame object can serve a whole sequence.
void scene::render_into(int index, frame& out) const {
    const int W = width_at(index);
    const int H = height_at(index);
    const float sx = static_cast<float>(W) / static_cast<float>(opt_.width);
    const float sy = static_cast<float>(H) / static_cast<float>(opt_.height);
    const rect obj = reference_rect(index);
    const float gain = light_at(index);

    out.fmt = opt_.fmt;
    out.width = W;
    out.height = H;
    out.truth = truth(index);
    out.occluded = occluded(index);
    // Rounded up so that an odd last row still has chroma: 5 rows need 3.
    const int crows = (H + 1) / 2;
    if (opt_.fmt == format::nv12) {
        out.stride = W;
        out.data.assign(static_cast<size_t>(W) * H + static_cast<size_t>(W) * crows, 0);
    } else {
        out.stride = 2 * W;
        out.data.assign(static_cast<size_t>(2 * W) * H, 0);
    }
    uint8_t* data = out.data.data();

    // Walks the frame in 2x2 blocks: the first inner loop computes the pixels, the second stores
    // them in the chosen layout.
    for (int by = 0; by < H; by += 2) {
        for (int bx = 0; bx < W; bx += 2) {
            uint8_t yy[4], cu = 0, cv = 0;
            for (int k = 0; k < 4; ++k) {
                const int px = bx + (k & 1);
                const int py = by + (k >> 1);
                uint8_t u, v;
                yy[k] = 0;
                // With an odd width or height, the last blocks reach past the frame; those
                // positions are neither computed nor stored.
                if (px >= W || py >= H) continue;
                pixel(index, obj, sx, sy, px, py, gain, &yy[k], &u, &v);
                // The top-left pixel, which is always inside the frame, supplies the chroma for
                // the whole block. In YUY2 both rows of a block thus carry the same chroma.
                if (k == 0) {
                    cu = u;
                    cv = v;
                }
            }
            for (int k = 0; k < 4; ++k) {
                const int px = bx + (k & 1);
                const int py = by + (k >> 1);
                if (px >= W || py >= H) continue;
                if (opt_.fmt == format::nv12) {
                    data[static_cast<size_t>(py) * W + px] = yy[k];
                } else {
                    uint8_t* row = data + static_cast<size_t>(py) * 2 * W;
                    row[2 * px] = yy[k];
                    // YUY2 packs two pixels as Y0 U Y1 V: pixel 2 writes its Y to byte 4 and U to
                    // byte 5, pixel 3 its Y to byte 6 and V to byte 7.
                    row[4 * (px / 2) + ((px & 1) ? 3 : 1)] = (px & 1) ? cv : cu;
                }
            }
            if (opt_.fmt == format::nv12) {
                // The interleaved U, V plane follows the W * H brightness bytes, with one row for
                // two picture rows; bx is even, so it is also the byte offset of the pair.
                uint8_t* c = data + static_cast<size_t>(W) * H + static_cast<size_t>(by / 2) * W + bx;
                c[0] = cu;
                if (bx + 1 < W) c[1] = cv;
            }
        }
    }
}

float centre_distance(const rect& a, const rect& b) {
    const float dx = (a.x + a.width * 0.5f) - (b.x + b.width * 0.5f);
    const float dy = (a.y + a.height * 0.5f) - (b.y + b.height * 0.5f);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace kem_scene
