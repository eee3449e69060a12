/*
 * Generates the demo clip from three scene stretches, two before the object hides and one after it
 * comes back. The constructor settles what next() relies on: the stretches, the panel's place and
 * the truth boxes. next() then renders the stretch that owns its frame and paints the panel over
 * the result, so the truth comes from the scenes' geometry and ignores how much the sliding panel
 * covers. Frames are read forwards only.
 */
#include "demo_scene.h"

#include <algorithm>
#include <cstring>

#include "scene.h"

namespace kemtrack {

namespace {

constexpr uint32_t kSeed = 7;

// Bottom edge of the panel at a frame, 0 when it is out of view. With hidden_first 150, reappear
// 170 and slide 12 it enters at frame 138 with 1/13 of rest_bottom, has 12/13 at 149, rests from
// 150 to 169, is back at 12/13 on 170 and gone at 182.
int panel_bottom(int rest_bottom, int slide, const DemoTimeline& t, int index) {
    const int in_start = t.hidden_first - slide;
    const int out_end = t.reappear + slide;
    if (index < in_start || index >= out_end) return 0;
    if (index < t.hidden_first) return rest_bottom * (index - in_start + 1) / (slide + 1);
    if (index < t.reappear) return rest_bottom;
    return rest_bottom * (out_end - index) / (slide + 1);
}

// Hashes the pixel's 4 x 4 cell to 0..31 and adds 20 on alternate 16-pixel squares, so luma stays
// within 120..171. It depends on position alone: the pattern stands still while the panel's edge
// moves.
uint8_t panel_luma(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x / 4) * 0x9e3779b1u ^ static_cast<uint32_t>(y / 4) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return static_cast<uint8_t>(120 + (h & 31) + ((x / 16 + y / 16) & 1) * 20);
}

void draw_panel(Frame* f, int left, int right, int bottom) {
    right = std::min(right, f->width);
    bottom = std::min(bottom, f->height);
    for (int y = 0; y < bottom; ++y) {
        for (int x = std::max(left, 0); x < right; ++x) {
            const uint8_t l = panel_luma(x, y);
            if (f->format == PixelFormat::nv12) {
                f->data[static_cast<size_t>(y) * f->width + x] = l;
                uint8_t* uv = &f->data[static_cast<size_t>(f->width) * f->height +
                                       static_cast<size_t>(y / 2) * f->width + (x & ~1)];
                uv[0] = 128;
                uv[1] = 128;
            } else {
                // Two pixels share the four bytes Y0 U Y1 V: x = 5 uses the group at byte 8 and
                // has its luma at byte 10.
                uint8_t* p = &f->data[static_cast<size_t>(y) * f->width * 2 + (x & ~1) * 2];
                p[(x & 1) * 2] = l;
                p[1] = 128;
                p[3] = 128;
            }
        }
    }
}

}  // namespace

// A stretch of frames [first, last] rendered by one kem_scene whose frame 0 is
// `first`; its start box continues the previous stretch.
struct DemoSource::Segment {
    int first, last;
    kem_scene::scene scene;
    Segment(int f, int l, const kem_scene::options& o) : first(f), last(l), scene(o) {}
};

DemoSource::DemoSource(PixelFormat format, const DemoTimeline& t) : format_(format), timeline_(t) {
    kem_scene::options o;
    o.fmt = format == PixelFormat::nv12 ? kem_scene::format::nv12 : kem_scene::format::yuy2;
    o.width = t.width;
    o.height = t.height;
    o.seed = kSeed;
    o.object_u = 80;
    o.object_v = 190;

    // Each stretch: length, velocity, size rate per frame.
    struct Leg {
        int frames;
        float vx, vy, rate;
    };
    const int before = t.hidden_first;
    // The second leg takes the remainder so that rounding loses no frame: 150 splits into 100 and
    // 50.
    const Leg legs_before[] = {{before * 2 / 3, 1.4f, 0.8f, 1.0045f}, {before - before * 2 / 3, -1.3f, 0.9f, 0.991f}};
    kem_scene::rect box = {56.0f, 50.0f, 46.0f, 38.0f};
    int first = 0;
    for (const Leg& leg : legs_before) {
        o.object = box;
        o.vx = leg.vx;
        o.vy = leg.vy;
        o.size_rate = leg.rate;
        segments_.emplace_back(new Segment(first, first + leg.frames - 1, o));
        // Asks for the frame just after the leg, so the next leg starts one step on instead of
        // repeating a position. No resize is set, so these pixels are also reference pixels.
        box = segments_.back()->scene.truth(leg.frames);
        first += leg.frames;
    }
    // Hidden, then out in the opposite quarter of the frame.
    const kem_scene::rect hidden = segments_[1]->scene.truth(segments_[1]->last - segments_[1]->first);
    const float cx = hidden.x + hidden.width / 2, cy = hidden.y + hidden.height / 2;
    const float W = static_cast<float>(t.width), H = static_cast<float>(t.height);
    o.object = {(cx < W / 2 ? 0.72f : 0.28f) * W - box.width / 2, (cy < H / 2 ? 0.68f : 0.32f) * H - box.height / 2,
                box.width, box.height};
    o.vx = cx < W / 2 ? -1.1f : 1.1f;
    o.vy = cy < H / 2 ? -0.6f : 0.6f;
    o.size_rate = 1.0015f;
    // The scene counts from its own frame 0, so 205 in the clip becomes 35 here. Set only now, so
    // the earlier legs keep their light.
    o.light_first = t.light_first - t.reappear;
    o.light_frames = t.light_frames;
    o.light_gain = t.light_gain;
    // Its frame 0 is the frame of reappearance.
    segments_.emplace_back(new Segment(t.reappear, t.frames - 1, o));

    // The panel covers the last box before hiding, with a margin, from the top.
    panel_.left = static_cast<int>(hidden.x) - 14;
    panel_.right = static_cast<int>(hidden.x + hidden.width) + 14;
    panel_.rest_bottom = std::min(t.height, static_cast<int>(hidden.y + hidden.height) + 14);

    truth_.resize(t.frames);
    for (int i = 0; i < t.frames; ++i) {
        if (i >= t.hidden_first && i < t.reappear) continue;  // empty: hidden
        const Segment& s = segment_of(i);
        const kem_scene::rect r = s.scene.truth(i - s.first);
        truth_[i] = Box{r.x, r.y, r.width, r.height};
    }
}

DemoSource::~DemoSource() = default;

// Relies on ascending order. Hidden frames belong to no stretch and fall through to the last one,
// where index - first would be negative; callers must handle them first.
const DemoSource::Segment& DemoSource::segment_of(int index) const {
    for (const auto& s : segments_)
        if (index <= s->last) return *s;
    return *segments_.back();
}

ReadResult DemoSource::next(Frame* frame, std::string* problem) {
    (void)problem;
    if (next_ >= timeline_.frames) return ReadResult::end;
    const int i = next_++;
    const Segment& s = segment_of(i);
    kem_scene::frame f;
    // While hidden, the object rests where it went behind the panel.
    const bool hidden = i >= timeline_.hidden_first && i < timeline_.reappear;
    const Segment& shown = hidden ? *segments_[1] : s;
    // Frames 150 to 169 all clamp to 149, the second leg's own frame 49, which freezes the object
    // behind the panel.
    shown.scene.render_into(std::min(i, shown.last) - shown.first, f);
    frame->format = format_;
    frame->width = f.width;
    frame->height = f.height;
    frame->data = std::move(f.data);
    frame->time = i / 25.0;  // shown at 25 frames per second
    frame->full_range = true;
    const int bottom = panel_bottom(panel_.rest_bottom, panel_.slide, timeline_, i);
    if (bottom > 0) draw_panel(frame, panel_.left, panel_.right, bottom);
    return ReadResult::frame;
}

}  // namespace kemtrack
