// Allocation-failure walk: make the 1st, 2nd, 3rd, ... allocation fail while a
// handle goes through its whole life, until a run meets no failure at all.
// A life is a stream of events: registration, tracking with loss and
// re-detection (the detector scans and trains), a frame-size change, a frame of
// the other format, a reset with a new registration. Every refused call must be
// reported (kem_err_nomem with its chain of report lines), every failure must
// leak nothing (LeakSanitizer checks at exit) and leave the handle usable or at
// least destroyable, and every result stays inside its image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_object_tracking.h"
#include "scene.h"
#include "scene_kem.h"
#include "support/alloc_fault.h"

namespace {

struct event {
    kem_scene::frame frame;
    bool register_anew = false;  // reset the handle and register the object in this frame
};

using stream = std::vector<event>;

kem_scene::format other(kem_scene::format f) {
    return f == kem_scene::format::nv12 ? kem_scene::format::yuy2 : kem_scene::format::nv12;
}

// frames of one scene; with a resize (resize_at), one frame of the other
// format right after it; a new registration at reregister_at (-1: none).
stream make_stream(kem_scene::options o, int frames, int reregister_at) {
    kem_scene::scene s(o);
    kem_scene::options twin_options = o;
    twin_options.fmt = other(o.fmt);
    kem_scene::scene twin(twin_options);
    stream out;
    for (int i = 0; i < frames; ++i) {
        event e;
        e.frame = o.resize_at >= 0 && i == o.resize_at + 1 ? twin.render(i) : s.render(i);
        e.register_anew = i == reregister_at;
        out.push_back(std::move(e));
    }
    return out;
}

// The long stream: a reduced working frame and a full occlusion (the detector
// scans and trains). The size and format changes and the new registration are
// the short stream's, whose walk fails every allocation in every build.
stream long_stream(kem_scene::format fmt) {
    kem_scene::options o;
    o.fmt = fmt;
    o.width = 320;
    o.height = 240;
    o.object = {60.0f, 60.0f, 60.0f, 56.0f};
    o.vx = 2.0f;
    o.vy = 1.0f;
    o.occlusion_first = 25;
    o.occlusion_last = 34;
    o.occlusion_cover = 1.0f;
    o.seed = 7;
    return make_stream(o, 50, -1);
}

// Registration, loss and re-detection, a frame-size change, a frame of the
// other format and a reset with a new registration, in a short stream of small
// frames: short enough for walks that fail every allocation.
stream short_stream(kem_scene::format fmt) {
    kem_scene::options o;
    o.fmt = fmt;
    o.width = 160;
    o.height = 120;
    o.object = {30.0f, 30.0f, 48.0f, 44.0f};  // reduced working frame
    o.vx = 2.0f;
    o.vy = 1.0f;
    o.occlusion_first = 6;
    o.occlusion_last = 10;
    o.occlusion_cover = 1.0f;
    o.resize_at = 15;
    o.resized_width = 128;
    o.resized_height = 96;
    o.seed = 7;
    return make_stream(o, 22, 18);
}

struct walk_result {
    bool fired = false;
    bool reported = false;
    bool calls_failed = false;  // create or add_object returned an error
    const void* site = nullptr;
    std::string lines;  // what was logged, for the failure message
};

bool inside(const kem_object_tracking_result& r, const kem_image& img) {
    const kem_rect& b = r.rect;
    return 0 <= b.left && b.left <= b.right && b.right <= img.width - 1 && 0 <= b.top && b.top <= b.bottom &&
           b.bottom <= img.height;
}

// One life of a handle (objects in the given tracking mode) with the nth allocation failing.
walk_result life(const stream& s, long nth, int mode) {
    kemtest::LogCapture cap;
    srand48(1);  // the detector's random choices: the same life every time
    kem::alloc_fault_arm(nth);
    walk_result r;
    kem_object_tracking_internal* h = nullptr;
    kem_err rc = kem_object_tracking_create(nullptr, &h);
    if (rc != kem_success) {
        EXPECT_EQ(rc, kem_err_nomem);
        EXPECT_EQ(h, nullptr);
        r.calls_failed = true;
    }
    if (h) {
        EXPECT_EQ(kem_object_tracking_set_mode(h, mode), kem_success);
        bool registered = false;
        int after_fault = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            kem_image img = kem_scene::as_kem_image(s[i].frame);
            if (i == 0 || s[i].register_anew) {
                if (i > 0) {
                    EXPECT_EQ(kem_object_tracking_reset(h), kem_success);
                }
                kem_rect box = kem_scene::as_kem_rect(s[i].frame.truth);
                rc = kem_object_tracking_add_object(h, &img, &box);
                registered = rc == kem_success;
                if (!registered) {
                    // A cache that could not grow is left unusable: the SVM then
                    // answers with its assertion line and kem_err_general.
                    if (rc == kem_err_general) {
                        EXPECT_TRUE(cap.contains("KEM_ASSERT")) << "add_object, allocation " << nth << ", event " << i;
                    } else {
                        EXPECT_EQ(rc, kem_err_nomem) << "add_object, allocation " << nth << ", event " << i;
                    }
                    r.calls_failed = true;
                }
            } else {
                kem_object_tracking_result res[1];
                const int n = kem_object_tracking_run(h, &img, res, 1);
                EXPECT_EQ(n, registered ? 1 : 0) << "allocation " << nth << ", event " << i;
                if (n == 1) {
                    EXPECT_TRUE(inside(res[0], img)) << "allocation " << nth << ", event " << i;
                }
            }
            // A few events after the failure show the handle still works.
            if (!kem::alloc_fault_pending() && ++after_fault > 3) break;
        }
        if (registered) {
            EXPECT_EQ(kem_object_tracking_remove_object(h, 1), kem_success);
        }
        kem_object_tracking_destroy(h);
    }
    r.fired = !kem::alloc_fault_pending();
    r.site = kem::alloc_fault_site();
    r.reported = cap.contains("KEM_EXCEPTION(kem_err_nomem) from ");
    for (const auto& l : cap.lines()) r.lines += "  " + l + "\n";
    kem::alloc_fault_arm(0);
    return r;
}

long env_long(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v ? std::atol(v) : fallback;
}

// Which allocations a walk fails: every one from first, step apart, up to the
// first that is never reached.
struct plan {
    long first = 1;
    long step = 1;
    long dense_until = 0;  // before this allocation every one is walked, whatever step is
};

void walk(const stream& s, const char* name, const plan& p, int mode = kem_tracking_mode_classic) {
    long n = p.first;
    long walked = 0;
    std::set<const void*> sites;
    for (;; n += n < p.dense_until ? 1 : p.step) {
        walk_result r = life(s, n, mode);
        if (!r.fired) break;
        ++walked;
        sites.insert(r.site);
        // A refused call always leaves its chain of report lines. A few
        // allocations are optional (the detector recomputes a code image it
        // could not copy), so a silent failure is fine when every call succeeded.
        if (r.calls_failed) {
            EXPECT_TRUE(r.reported) << name << ": allocation " << n << " failed without a report line:\n" << r.lines;
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: %ld failing allocations walked from %zu call sites; allocation %ld is never reached\n", name,
                walked, sites.size(), n);
    ::testing::Test::RecordProperty("allocations", static_cast<int>(n - 1));
    EXPECT_GT(walked, 3);
}

// KEM_ALLOC_WALK_STRIDE=k walks every allocation up to 300, then every kth
// (the sanitizer build uses it to stay within its time; the others walk all).
plan strided() {
    plan p;
    p.step = env_long("KEM_ALLOC_WALK_STRIDE", 1);
    if (p.step < 1) p.step = 1;
    p.dense_until = 300;
    return p;
}

// Part i of k walks allocations i+1, i+1+k, i+1+2k, ...: the k parts together
// fail every allocation once. Each part is a test of its own, so that ctest
// runs them as processes side by side.
constexpr int kParts = 8;

plan part(int i) {
    plan p;
    p.first = i + 1;
    p.step = kParts;
    return p;
}

class EveryAllocation : public ::testing::TestWithParam<int> {};

}  // namespace

TEST(AllocationWalk, WholeHandleLifeNv12) { walk(long_stream(kem_scene::format::nv12), "nv12", strided()); }
TEST(AllocationWalk, WholeHandleLifeYuy2) { walk(long_stream(kem_scene::format::yuy2), "yuy2", strided()); }

// Every allocation of the short stream fails once, whatever the build.
TEST_P(EveryAllocation, ShortStreamNv12) {
    const std::string name = "short nv12, part " + std::to_string(GetParam());
    walk(short_stream(kem_scene::format::nv12), name.c_str(), part(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(AllocationWalk, EveryAllocation, ::testing::Range(0, kParts));

// The accurate mode's template tracker beside the colour tracker: every
// allocation of the first registration, then every eighth (or every
// KEM_ALLOC_WALK_STRIDE-th, when that is sparser).
TEST(AllocationWalk, ShortStreamAccurateMode) {
    plan p = strided();
    if (p.step < kParts) p.step = kParts;
    p.dense_until = 300;
    walk(short_stream(kem_scene::format::nv12), "short nv12, accurate mode", p, kem_tracking_mode_accurate);
}
