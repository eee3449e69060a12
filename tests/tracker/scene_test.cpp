// The synthetic scene generator the tracker tests and benchmarks stand on.
#include <gtest/gtest.h>

#include "scene.h"

namespace {

using kem_scene::format;
using kem_scene::options;
using kem_scene::scene;

TEST(Scene, BothFormatsCarryTheSamePicture) {
    options o;
    o.width = 64;
    o.height = 48;
    o.object = {20, 10, 16, 12};
    scene nv(o);
    o.fmt = format::yuy2;
    scene yu(o);
    const auto a = nv.render(3);
    const auto b = yu.render(3);
    ASSERT_EQ(a.data.size(), 64u * 48 + 64u * 24);
    ASSERT_EQ(b.data.size(), 2u * 64 * 48);
    EXPECT_EQ(b.stride, 128);
    for (int r = 0; r < 48; ++r) {
        for (int c = 0; c < 64; ++c) {
            // A YUY2 group is four bytes for two pixels, Y0 U Y1 V. Column 5 lies in the group at
            // byte 4 * 2 = 8, and being odd it has its luma in g[2], byte 10 of the row.
            const uint8_t* g = &b.data[r * 128 + 4 * (c / 2)];
            ASSERT_EQ(a.data[r * 64 + c], (c & 1) ? g[2] : g[0]) << r << "," << c;
            // NV12 keeps one U, V pair for each 2 x 2 block, so rows 2 and 3 read the same pair
            // here while YUY2 has its own for each row. The picture must therefore repeat its YUY2
            // chroma over both rows.
            const uint8_t* uv = &a.data[64 * 48 + (r / 2) * 64 + 2 * (c / 2)];
            ASSERT_EQ(uv[0], g[1]);
            ASSERT_EQ(uv[1], g[3]);
        }
    }
}

TEST(Scene, ObjectColourSitsInsideTheTruth) {
    options o;
    o.object = {100, 80, 40, 40};
    const scene s(o);
    const auto f = s.render(10);
    const auto t = f.truth;
    EXPECT_FLOAT_EQ(t.x, 115.0f);  // centre moved 10 * 1.5
    EXPECT_FLOAT_EQ(t.y, 90.0f);
    // Clearing the low bit makes cx the byte offset of a U sample: the centre 135 becomes 134, and
    // two pixels share two chroma bytes.
    const int cx = static_cast<int>(t.x + t.width / 2) & ~1;
    const int cy = static_cast<int>(t.y + t.height / 2) & ~1;
    const uint8_t* uv = &f.data[320 * 240 + (cy / 2) * 320 + cx];
    EXPECT_NEAR(uv[0], o.object_u, 13);
    EXPECT_NEAR(uv[1], o.object_v, 13);
    const uint8_t* bg = &f.data[320 * 240 + 2 * 320 + 4];  // a corner, far from the object
    EXPECT_NEAR(bg[0], 128, 23);
    EXPECT_NEAR(bg[1], 128, 23);
}

TEST(Scene, SizeChangeBounceAndFrameResize) {
    options o;
    o.object = {10, 10, 20, 20};
    // Four steps of -4 from x = 10 would reach -6, so the bounce has happened by frame 4.
    o.vx = -4.0f;  // runs into the left edge and bounces
    o.vy = 0.0f;
    o.size_rate = 1.01f;
    o.resize_at = 5;
    o.resized_width = 640;
    o.resized_height = 480;
    const scene s(o);
    EXPECT_GE(s.truth(4).x, 0.0f);
    EXPECT_GT(s.truth(4).width, 20.0f);
    const auto before = s.truth(4);
    const auto after = s.truth(5);
    // The frame doubles from 320 to 640 at frame 5 and the box doubles with it, on top of one more
    // step of growth: about 20.81 becomes 42.04.
    EXPECT_NEAR(after.width, 2.0f * before.width * 1.01f, 0.1f);
    EXPECT_EQ(s.render(5).data.size(), 640u * 480 * 3 / 2);
    EXPECT_EQ(s.width_at(4), 320);
    EXPECT_EQ(s.width_at(5), 640);
}

TEST(Scene, OcclusionAndLight) {
    options o;
    o.occlusion_first = 2;
    o.occlusion_last = 3;
    o.light_first = 0;
    o.light_frames = 4;
    o.light_gain = 0.5f;
    const scene s(o);
    EXPECT_FALSE(s.occluded(1));
    EXPECT_TRUE(s.render(2).occluded);
    EXPECT_FALSE(s.occluded(4));
    // Frame 1 already counts as two of the four steps from 1 to 0.5; past the ramp the gain holds.
    EXPECT_FLOAT_EQ(s.light_at(1), 0.75f);
    EXPECT_FLOAT_EQ(s.light_at(9), 0.5f);
    // The occluded half of the object loses its colour.
    const auto f = s.render(2);
    const int x = static_cast<int>(f.truth.x + 4) & ~1;
    const int y = static_cast<int>(f.truth.y + f.truth.height / 2) & ~1;
    EXPECT_EQ(f.data[320 * 240 + (y / 2) * 320 + x], 128);
}

}  // namespace
