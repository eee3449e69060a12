// Handles with random draws of their own: the same frames from the same state
// give the same results whatever else draws in the process, on one thread or
// several, and the all-zero state is where a fresh process's lrand48 starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/redetection_clip.h"
#include "common/result_hash.h"
#include "detector/random_draws.h"
#include "kem/kem_object_tracking.h"
#include "scene.h"
#include "scene_kem.h"

namespace {

using kemtest::redetection_clip;

const int kFrames = 70;

// One handle on one clip, a frame per step(): the first frame registers the
// object, every later one is tracked and folded into the hash.
struct Track {
    kem_scene::scene scene;
    kem_object_tracking_internal* h = nullptr;
    kem_scene::frame f;
    int next = 0;
    uint64_t hash = kemtest::kFnvBasis;

    // state empty: the process-wide sequence.
    Track(const kem_scene::options& o, const unsigned short* state) : scene(o) {
        EXPECT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
        if (state) {
            EXPECT_EQ(kem_object_tracking_set_random_state(h, state), kem_success);
        }
    }
    ~Track() { kem_object_tracking_destroy(h); }

    void step() {
        scene.render_into(next, f);
        kem_image img = kem_scene::as_kem_image(f);
        if (next++ == 0) {
            kem_rect box = kem_scene::as_kem_rect(f.truth);
            EXPECT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
            return;
        }
        kem_object_tracking_result r[1];
        EXPECT_EQ(kem_object_tracking_run(h, &img, r, 1), 1);
        hash = kemtest::hash_result(hash, r[0]);
    }
    uint64_t all() {
        while (next < kFrames) step();
        return hash;
    }
};

uint64_t alone(const kem_scene::options& o, const unsigned short* state) { return Track(o, state).all(); }

const unsigned short kStateA[3] = {0x330E, 0x1234, 0x0042};
const unsigned short kStateB[3] = {0x9A5D, 0x0007, 0xBEEF};
const unsigned short kZero[3] = {0, 0, 0};

}  // namespace

// The clips are ones the draws matter for, or the tests below prove nothing.
TEST(RandomState, ResultsDependOnTheState) {
    const kem_scene::options a = redetection_clip(kem_scene::format::nv12, 5);
    EXPECT_NE(alone(a, kStateA), alone(a, kStateB));
    EXPECT_EQ(alone(a, kStateA), alone(a, kStateA));
}

TEST(RandomState, InterleavedHandlesEqualEachAlone) {
    const kem_scene::options oa = redetection_clip(kem_scene::format::nv12, 5);
    const kem_scene::options ob = redetection_clip(kem_scene::format::yuy2, 9);
    const uint64_t a = alone(oa, kStateA), b = alone(ob, kStateB);

    {
        // One thread, a frame of each in turn, with the process-wide sequence
        // drawn from and reseeded in between; a third handle on the process-wide
        // sequence runs beside them.
        Track ra(oa, kStateA), rb(ob, kStateB), rp(oa, nullptr);
        srand48(99);
        for (int i = 0; i < kFrames; ++i) {
            ra.step();
            (void)lrand48();
            rp.step();
            rb.step();
            if (i % 7 == 0) srand48(i);
        }
        EXPECT_EQ(ra.hash, a);
        EXPECT_EQ(rb.hash, b);
    }
    {
        uint64_t ta = 0, tb = 0;
        std::thread t1([&] { ta = alone(oa, kStateA); });
        std::thread t2([&] { tb = alone(ob, kStateB); });
        t1.join();
        t2.join();
        EXPECT_EQ(ta, a);
        EXPECT_EQ(tb, b);
    }
}

// A handle with its own state leaves lrand48 alone, and once its call is over
// the draws on this thread are lrand48's again.
TEST(RandomState, OwnStateLeavesTheProcessSequenceAlone) {
    srand48(7);
    const long first[2] = {lrand48(), lrand48()};
    srand48(7);
    alone(redetection_clip(kem_scene::format::nv12, 5), kStateA);
    EXPECT_EQ(kem::random_draw(), first[0]);
    EXPECT_EQ(lrand48(), first[1]);
}

TEST(RandomState, SetGetRoundTripAndTheStateCarriesOn) {
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    unsigned short got[3] = {1, 1, 1};
    EXPECT_EQ(kem_object_tracking_get_random_state(h, got), kem_err_invalid_status);
    ASSERT_EQ(kem_object_tracking_set_random_state(h, kStateA), kem_success);
    ASSERT_EQ(kem_object_tracking_get_random_state(h, got), kem_success);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], kStateA[i]);
    kem_object_tracking_destroy(h);

    // The state moves with the draws and survives reset: the next object
    // continues from it, as a handle given the state it was left at.
    const kem_scene::options first = redetection_clip(kem_scene::format::nv12, 5);
    const kem_scene::options second = redetection_clip(kem_scene::format::nv12, 6);
    Track r(first, kStateA);
    r.all();
    ASSERT_EQ(kem_object_tracking_reset(r.h), kem_success);
    unsigned short left[3];
    ASSERT_EQ(kem_object_tracking_get_random_state(r.h, left), kem_success);
    EXPECT_FALSE(left[0] == kStateA[0] && left[1] == kStateA[1] && left[2] == kStateA[2]);
    Track again(second, left);
    r.scene = kem_scene::scene(second);
    r.next = 0;
    r.hash = kemtest::kFnvBasis;
    EXPECT_EQ(r.all(), again.all());
}

// From {0, 0, 0} the arithmetic gives lrand48's sequence; in a process of its
// own (gtest's threadsafe death test starts this program anew) a handle on the
// process-wide sequence then tracks exactly as one given the all-zero state.
TEST(RandomState, ZeroStateIsAFreshProcessesSequence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const kem_scene::options o = redetection_clip(kem_scene::format::nv12, 5);
    const uint64_t own = alone(o, kZero);
    const auto child = [&o, own] {
        // The handle first: nothing in this process has drawn yet.
        const bool tracks_alike = alone(o, nullptr) == own;
        unsigned short zero[3] = {0, 0, 0}, x[3] = {0, 0, 0};
        seed48(zero);
        bool same = true;
        for (int i = 0; i < 100000 && same; ++i) same = lrand48() == kem::rand48_step(x);
        std::exit(tracks_alike && same ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Fresh processes of the C libraries at hand print their first lrand48 draws:
// this build's (glibc here) and, where musl-gcc is installed, a static musl one.
TEST(RandomState, FreshProcessesOfEachCLibraryStartAtZero) {
    std::vector<std::string> programs = {KEM_FRESH_DRAWS};
#ifdef KEM_MUSL_FRESH_DRAWS
    programs.push_back(KEM_MUSL_FRESH_DRAWS);
#endif
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        FILE* p = popen(program.c_str(), "r");
        ASSERT_NE(p, nullptr);
        unsigned short x[3] = {0, 0, 0};
        long v;
        int n = 0;
        while (std::fscanf(p, "%ld", &v) == 1) {
            ASSERT_EQ(v, kem::rand48_step(x)) << "draw " << n;
            ++n;
        }
        EXPECT_EQ(pclose(p), 0);
        EXPECT_EQ(n, 1000);
    }
#ifndef KEM_MUSL_FRESH_DRAWS
    std::printf("musl-gcc not found: only this build's C library was checked\n");
#endif
}
