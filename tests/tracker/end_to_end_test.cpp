// The colour tracker through the public tracking interface, on generated NV12
// and YUY2 streams: a textured coloured object moving over a textured
// background, with a change of frame size mid-stream.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kem/kem.h"
#include "scene.h"

namespace {

using kem_scene::format;

// One stream: pixel format, the object's size rate, and the frame size used from the switch on.
// The cases with size_rate 1.0 change only the frame size, the others the object's size rate too.
struct stream_case {
    const char* name;
    format fmt;
    float size_rate;
    int resized_width;
    int resized_height;
};

// The returned image borrows the pixel buffer of f and copies its size and stride. It has to be
// built again after each render_into, because a frame of another size may move the buffer and
// change these values.
kem_image image_of(kem_scene::frame& f) {
    return kem_image{f.data.data(), static_cast<uint32_t>(f.data.size()), f.width, f.height,
                     f.fmt == format::nv12 ? kem_image_format_nv12 : kem_image_format_yuy2, f.stride, 0};
}

class EndToEnd : public ::testing::TestWithParam<stream_case> {};

TEST_P(EndToEnd, FollowsTheObjectAcrossAFrameSizeChange) {
    const stream_case& sc = GetParam();
    kem_scene::options o;
    o.fmt = sc.fmt;
    o.width = 320;
    o.height = 240;
    o.object = {60.0f, 50.0f, 40.0f, 32.0f};
    o.vx = 2.0f;
    o.vy = 1.25f;
    o.size_rate = sc.size_rate;
    o.resize_at = 50;
    o.resized_width = sc.resized_width;
    o.resized_height = sc.resized_height;
    const kem_scene::scene s(o);

    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    kem_scene::frame f = s.render(0);
    kem_image img = image_of(f);
    // Corners are truncated to whole pixels. Right and bottom are x + width and y + height, so the
    // width read back from a result is right - left with no + 1.
    const kem_rect box = {static_cast<int>(f.truth.x), static_cast<int>(f.truth.y),
                          static_cast<int>(f.truth.x + f.truth.width), static_cast<int>(f.truth.y + f.truth.height)};
    ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);

    float worst = 0.0f;
    // Frame 0 served for registration, so tracking starts at 1. With the switch at 50, about half
    // of the run tests each frame size.
    for (int i = 1; i <= 100; ++i) {
        s.render_into(i, f);
        img = image_of(f);
        kem_object_tracking_result res{};
        ASSERT_EQ(kem_object_tracking_run(h, &img, &res, 1), 1);
        const kem_scene::rect got = {static_cast<float>(res.rect.left), static_cast<float>(res.rect.top),
                                     static_cast<float>(res.rect.right - res.rect.left),
                                     static_cast<float>(res.rect.bottom - res.rect.top)};
        const float err = kem_scene::centre_distance(got, f.truth);
        // Six pixels of the working frame: objects whose shorter side exceeds 48
        // pixels are tracked on a copy reduced so that the side becomes 40.
        const float side = std::fmin(f.truth.width, f.truth.height);
        // A shorter side of 32 leaves the bound at 6 pixels. A side of 60 gives 6 * 60 / 40 = 9,
        // as one working pixel then covers 1.5 frame pixels.
        const float bound = 6.0f * std::fmax(1.0f, side > 48.0f ? side / 40.0f : 1.0f);
        EXPECT_LE(err, bound) << sc.name << " frame " << i << " truth (" << f.truth.x << ", " << f.truth.y << ", "
                              << f.truth.width << ", " << f.truth.height << ") got (" << got.x << ", " << got.y
                              << ", " << got.width << ", " << got.height << ")";
        EXPECT_EQ(res.is_tracked, 1) << sc.name << " frame " << i;
        worst = std::fmax(worst, err);
    }
    // Stored with the test's result, so a drift that stays within the bound can still be seen.
    RecordProperty("worst_centre_error", std::to_string(worst));
    kem_object_tracking_destroy(h);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, EndToEnd,
                         ::testing::Values(stream_case{"nv12_grow", format::nv12, 1.0f, 640, 480},
                                           stream_case{"yuy2_shrink", format::yuy2, 1.0f, 240, 180},
                                           stream_case{"nv12_size_change", format::nv12, 1.004f, 480, 360},
                                           stream_case{"yuy2_size_change", format::yuy2, 0.997f, 400, 300}),
                         [](const ::testing::TestParamInfo<stream_case>& i) { return std::string(i.param.name); });

}  // namespace
