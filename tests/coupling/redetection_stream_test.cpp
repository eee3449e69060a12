// The whole tracker through the public interface: a re-detection in a single
// steered frame, loss and re-detection of an object that comes back elsewhere
// on generated NV12 and YUY2 streams, and a long run with registration,
// removal and re-registration.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#define KEM_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEM_TEST_LSAN 1
#endif
#endif
#if defined(KEM_TEST_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

#include "common/result_hash.h"
#include "coupling_fixture.h"
#include "scene_kem.h"
#include "object_tracking/handle.h"

namespace {

using kem_scene::format;
using kemtest::image_of;

kem_scene::rect rect_of(const kem_object_tracking_result& r) {
    return {static_cast<float>(r.rect.left), static_cast<float>(r.rect.top),
            static_cast<float>(r.rect.right - r.rect.left), static_cast<float>(r.rect.bottom - r.rect.top)};
}

using kem_scene::as_kem_rect;

const char* format_name(format f) { return f == format::nv12 ? "nv12" : "yuy2"; }

// One frame whose search fails and whose scan is steered to a convincing find:
// the rectangle jumps there, while is_tracked keeps following the success flag.
class RunAtARedetection : public ::testing::TestWithParam<std::tuple<format, int>> {};

TEST_P(RunAtARedetection, ReportsTheFindAndTheSuccessFlag) {
    const format fmt = std::get<0>(GetParam());
    const int success_before = std::get<1>(GetParam());
    srand48(3);
    kem_scene::options o;
    o.fmt = fmt;
    o.width = 192;
    o.height = 144;
    o.object = {80.0f, 60.0f, 32.0f, 24.0f};
    kem_scene::frame f = kem_scene::scene(o).render(0);
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    kem_image img = image_of(f);
    const kem_rect box = {80, 60, 112, 84};
    ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
    object_tracker* ot = h->trackers[0];

    // Paint the object out; the next frame (num_frame 1: scale 0.8, region 1)
    // finds the steered window with colour similarity 0.71.
    kemtest::paint(f, 60, 44, 72, 56, 128, 240, 16);
    ot->success = success_before;
    ot->num_fail = success_before ? 0 : 6;
    kemtest::steer_scores(ot, 0.3);
    const ot_recti find = kemtest::first_window(ot, f.width, f.height, 0.8f, 1);
    EXPECT_GT(kemtest::steer_model(ot, f.data.data(), f.width, f.height, find, 0.71f * 0.71f), 0.7f);

    kem_object_tracking_result r{};
    ASSERT_EQ(kem_object_tracking_run(h, &img, &r, 1), 1);
    EXPECT_EQ(r.rect.left, find.x);
    EXPECT_EQ(r.rect.top, find.y);
    EXPECT_EQ(r.rect.right, find.x + find.width);
    EXPECT_EQ(r.rect.bottom, find.y + find.height);
    EXPECT_EQ(r.is_tracked, success_before);
    EXPECT_EQ(r.confidence, success_before ? 100 : 0);
    EXPECT_EQ(ot->num_redetection, 1);
    EXPECT_FLOAT_EQ(ot->scale, 0.8f);

    // The following frame searches from the find, where the model matches: tracked.
    ASSERT_EQ(kem_object_tracking_run(h, &img, &r, 1), 1);
    EXPECT_EQ(r.is_tracked, 1);
    EXPECT_LE(kem_scene::centre_distance(rect_of(r), {static_cast<float>(find.x), static_cast<float>(find.y),
                                                      static_cast<float>(find.width),
                                                      static_cast<float>(find.height)}),
              3.0f);
    kem_object_tracking_destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Formats, RunAtARedetection,
                         ::testing::Combine(::testing::Values(format::nv12, format::yuy2), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<format, int>>& i) {
                             return std::string(format_name(std::get<0>(i.param))) + "_success" +
                                    std::to_string(std::get<1>(i.param));
                         });

// The object drifts down slowly, is covered completely on frames 60 ... 79 and
// meanwhile jumps to the left edge, 180 pixels away, where the first windows of
// the left sub-areas' rows lie on it.
kem_scene::options comeback_scene(format fmt) {
    kem_scene::options o;
    o.fmt = fmt;
    o.width = 320;
    o.height = 240;
    o.object = {150.0f, 40.0f, 40.0f, 32.0f};
    o.vx = 0.0f;
    o.vy = 0.4f;
    o.occlusion_first = 60;
    o.occlusion_last = 79;
    o.occlusion_cover = 1.0f;
    o.jump_at = 70;
    o.jump_dx = -148.0f;
    o.jump_dy = 100.0f;
    o.seed = 7;
    return o;
}

struct comeback_case {
    format fmt;
    uint64_t expected;  // hash of the result stream, the same in the x86_64 and the i686 build
};

class ComeBack : public ::testing::TestWithParam<comeback_case> {};

TEST_P(ComeBack, LostThenFoundByTheDetectorAndTrackedOn) {
    const comeback_case& c = GetParam();
    const kem_scene::scene s(comeback_scene(c.fmt));
    srand48(42);
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    kem_scene::frame f = s.render(0);
    kem_image img = image_of(f);
    const kem_rect box = as_kem_rect(f.truth);
    ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);

    const int frames = 140;
    int found_at = -1;
    uint64_t hash = kemtest::kFnvBasis;
    for (int i = 1; i < frames; ++i) {
        s.render_into(i, f);
        img = image_of(f);
        kem_object_tracking_result r{};
        ASSERT_EQ(kem_object_tracking_run(h, &img, &r, 1), 1);
        hash = kemtest::hash_result(hash, r);
        const float err = kem_scene::centre_distance(rect_of(r), f.truth);
        SCOPED_TRACE(::testing::Message() << "frame " << i << " error " << err);
        if (i < 60) {
            EXPECT_EQ(r.is_tracked, 1);
            EXPECT_LE(err, 6.0f);
        } else if (i < 80) {
            EXPECT_EQ(r.is_tracked, i < 65 ? 1 : 0);  // lost on the sixth covered frame
        } else if (found_at < 0) {
            if (err <= 8.0f) {
                // The colour tracker cannot jump 180 pixels: this is the detector's
                // find, and it does not make the track successful by itself.
                found_at = i;
                EXPECT_EQ(r.is_tracked, 0);
            } else {
                EXPECT_EQ(r.is_tracked, 0);
            }
        } else {
            EXPECT_EQ(r.is_tracked, 1);
            EXPECT_LE(err, 6.0f);
        }
    }
    EXPECT_EQ(h->trackers[0]->num_redetection, 1);
    kem_object_tracking_destroy(h);
    // Fifteen frames run through every pair of scale and sub-area.
    ASSERT_GE(found_at, 80);
    EXPECT_LE(found_at, 95);
    RecordProperty("found_at", found_at);
    std::printf("%s: found again at frame %d, stream hash %016llx\n", format_name(c.fmt), found_at,
                static_cast<unsigned long long>(hash));
    if (c.expected != 0) {
        EXPECT_EQ(hash, c.expected) << "the result stream changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ComeBack,
                         ::testing::Values(comeback_case{format::nv12, 0x6033a06df22e8f14ull},
                                           comeback_case{format::yuy2, 0x014ad71cc2366d79ull}),
                         [](const ::testing::TestParamInfo<comeback_case>& i) {
                             return std::string(format_name(i.param.fmt));
                         });

// Leaks found so far in sanitizer builds; elsewhere 0 (LeakSanitizer or
// valgrind in CI are the check there).
int leak_check() {
#if defined(KEM_TEST_LSAN)
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

// 2,000 frames on a small stream, in eight cycles of registering the object,
// tracking it through a loss and a re-detection, and removing it; nothing leaks.
TEST(LongRun, RegistrationRemovalAndReregistrationLeaveNothingBehind) {
    kem_scene::options o = comeback_scene(format::nv12);
    o.width = 96;
    o.height = 72;
    o.object = {44.0f, 10.0f, 20.0f, 16.0f};
    o.vy = 0.2f;
    o.occlusion_first = 100;
    o.occlusion_last = 129;
    o.jump_at = 115;
    o.jump_dx = -42.0f;
    o.jump_dy = 30.0f;
    const kem_scene::scene s(o);
    srand48(9);
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    kem_scene::frame f = s.render(0);
    const int cycle = 250;
    int redetections = 0, tracked = 0;
    for (int n = 0; n < 2000; ++n) {
        const int i = n % cycle;
        s.render_into(i, f);
        kem_image img = image_of(f);
        if (i == 0) {
            const kem_rect box = as_kem_rect(f.truth);
            ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
            continue;
        }
        kem_object_tracking_result r{};
        ASSERT_EQ(kem_object_tracking_run(h, &img, &r, 1), 1);
        tracked += r.is_tracked;
        if (i == cycle - 1) {
            redetections += h->trackers[0]->num_redetection;
            ASSERT_EQ(kem_object_tracking_remove_object(h, r.object_id), kem_success);
            ASSERT_EQ(kem_object_tracking_run(h, &img, &r, 1), 0);
        }
    }
    kem_object_tracking_destroy(h);
    EXPECT_EQ(leak_check(), 0);
    EXPECT_GE(redetections, 8);     // every cycle found the object again
    EXPECT_GT(tracked, 8 * 200);    // and tracked most of its frames
    RecordProperty("redetections", redetections);
}

}  // namespace
