// Handles driven from several threads at once. Run under ThreadSanitizer
// (make test-tsan) this shows the handles share nothing but the process-wide
// log sinks (atomic slots) and the lrand48 sequence, and nothing at all when
// each has a random state of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <thread>
#include <vector>

#include "common/redetection_clip.h"
#include "common/result_hash.h"
#include "kem/kem_object_tracking.h"
#include "object_tracking/handle.h"
#include "scene.h"
#include "scene_kem.h"
#include "tracker/tracker_record.h"

namespace {

struct stream_result {
    int tracked = -1;
    int outside = 0;         // results not inside the image
    int training_frames = 0;  // frames after which the detector had learning jobs queued
    uint64_t hash = kemtest::kFnvBasis;  // of every result after the first frame
};

stream_result track_clip(const kem_scene::options& o, int frames, const unsigned short* state);

stream_result track(kem_scene::format fmt, uint32_t seed, int frames) {
    kem_scene::options o;
    o.fmt = fmt;
    o.object = {80, 60, 60, 50};
    o.vx = 1.0f + 0.25f * static_cast<float>(seed % 4);
    o.occlusion_first = 30;
    o.occlusion_last = 40;
    o.occlusion_cover = 1.0f;
    o.light_first = 60;
    o.light_frames = 20;
    o.light_gain = 0.8f;
    o.seed = seed;
    return track_clip(o, frames, nullptr);
}

// state empty: the process-wide lrand48 sequence.
stream_result track_clip(const kem_scene::options& o, int frames, const unsigned short* state) {
    kem_scene::scene s(o);
    stream_result out;
    kem_object_tracking_internal* h = nullptr;
    if (kem_object_tracking_create(nullptr, &h) != kem_success) return out;
    if (state && kem_object_tracking_set_random_state(h, state) != kem_success) {
        kem_object_tracking_destroy(h);
        return out;
    }
    out.tracked = 0;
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
        if (kem_object_tracking_run(h, &img, r, 1) != 1) continue;
        out.hash = kemtest::hash_result(out.hash, r[0]);
        out.tracked += r[0].is_tracked;
        const kem_rect& b = r[0].rect;
        if (b.left < 0 || b.left > b.right || b.right > img.width - 1 || b.top < 0 || b.top > b.bottom ||
            b.bottom > img.height)
            ++out.outside;
        if (h->trackers[0]->sod.num_jobs > 0) ++out.training_frames;
    }
    kem_object_tracking_destroy(h);
    return out;
}

// Two sets of sinks, each counting the lines it receives.
std::atomic<int> lines_a{0}, lines_b{0};
void sink_a(const char*, va_list) { ++lines_a; }
void sink_b(const char*, va_list) { ++lines_b; }

kem_object_tracking_config config_with(kem_log_callback sink) {
    kem_object_tracking_config c;
    kem_object_tracking_get_default_config(&c);
    c.log_debug = c.log_error = c.log_warning = c.log_info = sink;
    return c;
}

}  // namespace

// Handles created with log sinks on several threads at once, while another
// thread logs: the sinks are installed without a race, and a line goes to one
// of the installed sinks.
TEST(Threads, HandlesWithLogSinksCreatedOnSeveralThreads) {
    const kem_object_tracking_config configs[2] = {config_with(sink_a), config_with(sink_b)};
    std::atomic<bool> creating{true};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&configs, k] {
            for (int i = 0; i < 200; ++i) {
                kem_object_tracking_internal* h = nullptr;
                ASSERT_EQ(kem_object_tracking_create(&configs[(k + i) % 2], &h), kem_success);
                kem_object_tracking_destroy(h);
            }
        });
    std::thread logger([&creating] {
        while (creating.load()) kem_log_warning("from the logging thread");
    });
    for (auto& t : threads) t.join();
    creating = false;
    logger.join();
    const int before = lines_a + lines_b;
    kem_log_error("after the handles");
    EXPECT_EQ(lines_a + lines_b, before + 1);
    for (auto set : {kem_log_set_external_debug, kem_log_set_external_error, kem_log_set_external_warning,
                     kem_log_set_external_info})
        set(nullptr);
}

TEST(Threads, TwoHandlesOnTwoThreads) {
    stream_result a, b;
    std::thread ta([&] { a = track(kem_scene::format::nv12, 3, 80); });
    std::thread tb([&] { b = track(kem_scene::format::yuy2, 4, 80); });
    ta.join();
    tb.join();
    EXPECT_GT(a.tracked, 40);
    EXPECT_GT(b.tracked, 40);
}

// Eight handles, both formats, long enough that every detector trains while
// the others track and train.
TEST(Threads, EightHandlesTrainWhileTheOthersTrack) {
    constexpr int kHandles = 8;
    std::vector<stream_result> results(kHandles);
    std::vector<std::thread> threads;
    for (int k = 0; k < kHandles; ++k) {
        const kem_scene::format fmt = k % 2 ? kem_scene::format::yuy2 : kem_scene::format::nv12;
        threads.emplace_back([&results, k, fmt] { results[k] = track(fmt, 10 + k, 120); });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < kHandles; ++k) {
        EXPECT_GT(results[k].tracked, 60) << "handle " << k;
        EXPECT_EQ(results[k].outside, 0) << "handle " << k;
        EXPECT_GT(results[k].training_frames, 0) << "handle " << k;
    }
}

// Handles with random states of their own on two threads, beside a third on the
// process-wide sequence: each gives what it gives alone on this thread, so
// their draws are not shared (and, under ThreadSanitizer, not raced on).
TEST(Threads, HandlesWithTheirOwnRandomStatesOnTwoThreads) {
    const unsigned short state_a[3] = {0x330E, 0x1234, 0x0042}, state_b[3] = {0x9A5D, 0x0007, 0xBEEF};
    const kem_scene::options oa = kemtest::redetection_clip(kem_scene::format::nv12, 5);
    const kem_scene::options ob = kemtest::redetection_clip(kem_scene::format::yuy2, 9);
    const int frames = 70;
    const uint64_t alone_a = track_clip(oa, frames, state_a).hash;
    const uint64_t alone_b = track_clip(ob, frames, state_b).hash;
    ASSERT_NE(track_clip(oa, frames, state_b).hash, alone_a) << "the clip does not depend on the draws";

    stream_result a, b;
    std::thread ta([&] { a = track_clip(oa, frames, state_a); });
    std::thread tb([&] { b = track_clip(ob, frames, state_b); });
    std::thread tp([&] { track_clip(oa, frames, nullptr); });
    ta.join();
    tb.join();
    tp.join();
    EXPECT_EQ(a.hash, alone_a);
    EXPECT_EQ(b.hash, alone_b);
}
