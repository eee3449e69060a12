// Golden runs: a fixed generated sequence tracked through the public interface.
// The complete result stream (rectangle and is_tracked per frame) is hashed; the
// hash must be the same at every CPU level this machine offers, in the x86_64
// and the i686 build, with and without optimisation. A differing path is a bug
// to find, not a hash to update.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kem/kem_object_tracking.h"
#include "common/result_hash.h"
#include "scene.h"
#include "scene_kem.h"
#include "support/cpu.h"

namespace {

struct golden_case {
    const char* name;
    kem_scene::format fmt;
    int mode;
    uint64_t expected;  // 0: not pinned yet (only the cross-level check runs)
};

kem_scene::options golden_options(kem_scene::format fmt) {
    kem_scene::options o;
    o.fmt = fmt;
    o.width = 320;
    o.height = 240;
    o.object = {70.0f, 60.0f, 64.0f, 52.0f};
    o.vx = 2.5f;
    o.vy = 1.5f;
    o.size_rate = 1.002f;
    o.occlusion_first = 60;
    o.occlusion_last = 75;
    o.occlusion_cover = 1.0f;
    o.light_first = 100;
    o.light_frames = 30;
    o.light_gain = 0.8f;
    o.resize_at = 140;
    o.resized_width = 352;
    o.resized_height = 288;
    o.seed = 2024;
    return o;
}

// own_state: the handle draws from a state of its own, that of srand48(1234),
// while the process-wide sequence starts elsewhere.
uint64_t run_golden(kem_scene::format fmt, int mode, int frames, bool own_state = false) {
    srand48(own_state ? 4321 : 1234);
    kem_scene::scene s(golden_options(fmt));
    kem_object_tracking_internal* h = nullptr;
    EXPECT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    EXPECT_EQ(kem_object_tracking_set_mode(h, mode), kem_success);
    const unsigned short seeded[3] = {0x330E, 1234, 0};
    if (own_state) {
        EXPECT_EQ(kem_object_tracking_set_random_state(h, seeded), kem_success);
    }
    uint64_t hash = kemtest::kFnvBasis;
    kem_scene::frame f;
    for (int i = 0; i < frames; ++i) {
        s.render_into(i, f);
        kem_image img = kem_scene::as_kem_image(f);
        if (i == 0) {
            kem_rect box = kem_scene::as_kem_rect(f.truth);
            EXPECT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
            continue;
        }
        kem_object_tracking_result r[1];
        EXPECT_EQ(kem_object_tracking_run(h, &img, r, 1), 1);
        hash = kemtest::hash_result(hash, r[0]);
        // The classic stream's pinned hashes predate the confidence in the hash; it is 100 * is_tracked there.
        if (mode != kem_tracking_mode_classic) hash = kemtest::fnv1a(hash, r[0].confidence);
    }
    kem_object_tracking_destroy(h);
    return hash;
}

class GoldenRun : public ::testing::TestWithParam<golden_case> {};

}  // namespace

TEST_P(GoldenRun, SameStreamAtEveryCpuLevel) {
    const golden_case& c = GetParam();
    const kem::cpu_level_t top = kem::cpu_detected_level();
    const kem::cpu_level_t saved = kem::cpu_set_max_level(top);
    uint64_t reference = 0;
    for (int level = kem::cpu_level_c; level <= top; ++level) {
        kem::cpu_set_max_level(static_cast<kem::cpu_level_t>(level));
        const uint64_t h = run_golden(c.fmt, c.mode, 200);
        std::printf("%s at %s: %016llx\n", c.name, kem::cpu_level_name(static_cast<kem::cpu_level_t>(level)),
                    static_cast<unsigned long long>(h));
        if (level == kem::cpu_level_c) reference = h;
        EXPECT_EQ(h, reference) << "level " << kem::cpu_level_name(static_cast<kem::cpu_level_t>(level));
    }
    kem::cpu_set_max_level(saved);
    if (c.expected != 0) {
        EXPECT_EQ(reference, c.expected) << "the result stream changed";
    }
}

// The handle's own state steps as lrand48 does: seeded like srand48(1234), it
// gives the pinned stream.
TEST_P(GoldenRun, OwnRandomStateGivesTheSameStream) {
    const golden_case& c = GetParam();
    EXPECT_EQ(run_golden(c.fmt, c.mode, 200, true), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenRun,
                         ::testing::Values(golden_case{"nv12", kem_scene::format::nv12, kem_tracking_mode_classic, 0xb46ba0951b2d4286ull},
                                           golden_case{"yuy2", kem_scene::format::yuy2, kem_tracking_mode_classic, 0xb95f4581b9c182ebull},
                                           golden_case{"nv12_accurate", kem_scene::format::nv12, kem_tracking_mode_accurate, 0xe4578aef646b32ecull},
                                           golden_case{"yuy2_accurate", kem_scene::format::yuy2, kem_tracking_mode_accurate, 0xe4578aef646b32ecull}),
                         [](const ::testing::TestParamInfo<golden_case>& i) { return std::string(i.param.name); });
