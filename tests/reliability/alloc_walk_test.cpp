// Allocation-failure walk: make the 1st, 2nd, 3rd, ... allocation fail while a
// handle goes through its whole life, until a run meets no failure at all.
// Every refused call must be reported (kem_err_nomem with its chain of report
// lines), every failure must leak nothing (LeakSanitizer checks at exit) and leave the handle
// usable or at least destroyable.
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

struct clip {
    std::vector<kem_scene::frame> frames;
};

clip make_clip(kem_scene::format fmt, int n) {
    kem_scene::options o;
    o.fmt = fmt;
    o.width = 320;
    o.height = 240;
    o.object = {60.0f, 60.0f, 60.0f, 56.0f};  // reduced working frame
    o.vx = 2.0f;
    o.vy = 1.0f;
    o.occlusion_first = 25;  // full occlusion: the detector scans
    o.occlusion_last = 34;
    o.occlusion_cover = 1.0f;
    o.seed = 7;
    kem_scene::scene s(o);
    clip c;
    for (int i = 0; i < n; ++i) c.frames.push_back(s.render(i));
    return c;
}

kem_image as_image(const clip& c, int i) { return kem_scene::as_kem_image(c.frames[i]); }

struct walk_result {
    bool fired = false;
    bool reported = false;
    bool calls_failed = false;  // create or add_object returned an error
    const void* site = nullptr;
    std::string lines;  // what was logged, for the failure message
};

// One life of a handle with the nth allocation failing.
walk_result life(const clip& c, long nth) {
    kemtest::LogCapture cap;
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
        kem_image first = as_image(c, 0);
        kem_rect box = kem_scene::as_kem_rect(c.frames[0].truth);
        rc = kem_object_tracking_add_object(h, &first, &box);
        if (rc != kem_success) {
            // A cache that could not grow is left unusable: the SVM then
            // answers with its assertion line and kem_err_general.
            if (rc == kem_err_general) {
                EXPECT_TRUE(cap.contains("KEM_ASSERT")) << "add_object, allocation " << nth;
            } else {
                EXPECT_EQ(rc, kem_err_nomem) << "add_object, allocation " << nth;
            }
            r.calls_failed = true;
        }
        int after_fault = 0;
        for (size_t i = 1; i < c.frames.size(); ++i) {
            kem_image img = as_image(c, static_cast<int>(i));
            kem_object_tracking_result res[1];
            int n = kem_object_tracking_run(h, &img, res, 1);
            EXPECT_EQ(n, rc == kem_success ? 1 : 0);
            // A few frames after the failure show the handle still works.
            if (!kem::alloc_fault_pending() && ++after_fault > 3) break;
        }
        if (rc == kem_success) {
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

// KEM_ALLOC_WALK_STRIDE=k walks every allocation up to 300, then every kth
// (the sanitizer build uses it to stay within its time; the others walk all).
long walk_stride() {
    const char* v = std::getenv("KEM_ALLOC_WALK_STRIDE");
    long k = v ? std::atol(v) : 1;
    return k < 1 ? 1 : k;
}

void walk(kem_scene::format fmt, const char* name) {
    const clip c = make_clip(fmt, 50);
    const long stride = walk_stride();
    long n = 1;
    std::set<const void*> sites;
    for (;; n += n < 300 ? 1 : stride) {
        walk_result r = life(c, n);
        if (!r.fired) break;
        sites.insert(r.site);
        // A refused call always leaves its chain of report lines. A few
        // allocations are optional (the detector recomputes a code image it
        // could not copy), so a silent failure is fine when every call succeeded.
        if (r.calls_failed) {
            EXPECT_TRUE(r.reported) << name << ": allocation " << n << " failed without a report line:\n" << r.lines;
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: the walk reached %ld allocations from %zu call sites\n", name, n - 1, sites.size());
    ::testing::Test::RecordProperty(std::string(name) + "_allocations", static_cast<int>(n - 1));
    EXPECT_GT(n, 3);
}

}  // namespace

TEST(AllocationWalk, WholeHandleLifeNv12) { walk(kem_scene::format::nv12, "nv12"); }
TEST(AllocationWalk, WholeHandleLifeYuy2) { walk(kem_scene::format::yuy2, "yuy2"); }
