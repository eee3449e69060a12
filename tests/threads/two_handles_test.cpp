// Two handles driven from two threads at once. Run under ThreadSanitizer
// (make test-tsan) this shows the handles share nothing but the process-wide
// log sinks and the lrand48 sequence.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kem/kem_object_tracking.h"
#include "scene.h"
#include "scene_kem.h"

namespace {

int track(kem_scene::format fmt, uint32_t seed, int frames) {
    kem_scene::options o;
    o.fmt = fmt;
    o.object = {80, 60, 60, 50};
    o.occlusion_first = 30;
    o.occlusion_last = 40;
    o.occlusion_cover = 1.0f;
    o.seed = seed;
    kem_scene::scene s(o);
    kem_object_tracking_internal* h = nullptr;
    if (kem_object_tracking_create(nullptr, &h) != kem_success) return -1;
    int tracked = 0;
    kem_scene::frame f;
    for (int i = 0; i < frames; ++i) {
        s.render_into(i, f);
        kem_image img = kem_scene::as_kem_image(f);
        if (i == 0) {
            kem_rect box = kem_scene::as_kem_rect(f.truth);
            if (kem_object_tracking_add_object(h, &img, &box) != kem_success) break;
            continue;
        }
        kem_object_tracking_result r[1];
        if (kem_object_tracking_run(h, &img, r, 1) == 1) tracked += r[0].is_tracked;
    }
    kem_object_tracking_destroy(h);
    return tracked;
}

}  // namespace

TEST(Threads, TwoHandlesOnTwoThreads) {
    int a = -1, b = -1;
    std::thread ta([&] { a = track(kem_scene::format::nv12, 3, 80); });
    std::thread tb([&] { b = track(kem_scene::format::yuy2, 4, 80); });
    ta.join();
    tb.join();
    EXPECT_GT(a, 40);
    EXPECT_GT(b, 40);
}
