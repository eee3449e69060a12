// Kernel, histogram builders, similarity, mean-shift step and downscalers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "common/log_capture.h"
#include "scene.h"
#include "support/alloc_fault.h"
#include "support/cpu.h"
#include "tracker_fixture.h"

namespace {

using kemtest::painted_frame;
using kemtest::yuv;

// Owns the kernel map for one test. Width and height start at -1, a size no accepted rectangle
// has, so the first build can't take the empty kernel for a cached one. The destructor frees
// whatever map is held then, which is why tests reuse a holder across sizes without freeing in
// between.
struct kernel_holder {
    kernel_t k{nullptr, 0.0f, -1, -1};
    ~kernel_holder() { kem_free(k.map); }
};

typedef kem_err (*builder_i)(const uint8_t*, int, int, const ot_recti*, kernel_t*, histogram_t*);
typedef kem_err (*builder_f)(const uint8_t*, int, int, const ot_rectf*, kernel_t*, histogram_t*);
// The step takes the model histogram before the candidate one and a const kernel, so it can't
// rebuild a kernel of the wrong size; the caller must have run a builder for that size first.
typedef kem_err (*step_fn)(const uint8_t*, int, int, const ot_recti*, const kernel_t*, const histogram_t*,
                           const histogram_t*, float*, float*);

// One row per pixel format, letting the same checks run on both. The code goes to
// painted_frame::data() to pick the buffer that matches the function pointers, so the two must
// stay in step.
struct format_ops {
    const char* name;
    int code;
    builder_i make_i;
    builder_f make_f;
    step_fn step;
};

const format_ops kFormats[] = {
    {"nv12", 1, make_histogram_i_nv12, make_histogram_f_nv12, find_next_location_nv12},
    {"yuy2", 2, make_histogram_i_yuy2, make_histogram_f_yuy2, find_next_location_yuy2},
};

// The weight is 1 minus the squared offsets from the centre, each scaled by half the size, and not
// below 0. In the 4 x 4 case the centre is (2, 2): (1, 1) gives 1 - 0.25 - 0.25 = 0.5, (1, 2)
// gives 0.75, and row 0 and column 0 lie on the edge and give 0. The sum is 4 * 0.5 + 4 * 0.75 + 1
// = 6.
TEST(Kernel, EpanechnikovValuesAndSum) {
    kernel_holder kh;
    ot_recti r4 = {0, 0, 4, 4};
    ASSERT_EQ(make_kernel(&r4, &kh.k), kem_success);
    const float expected[16] = {0, 0, 0, 0, 0, 0.5f, 0.75f, 0.5f, 0, 0.75f, 1, 0.75f, 0, 0.5f, 0.75f, 0.5f};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(kh.k.map[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(kh.k.sum, 6.0f);

    // The second rectangle has another size, which forces a rebuild in the same holder, and a
    // nonzero origin, which must not affect the weights. Only (1, 1), the centre, keeps any
    // weight.
    ot_recti r2 = {5, 5, 2, 2};
    ASSERT_EQ(make_kernel(&r2, &kh.k), kem_success);
    EXPECT_EQ(kh.k.width, 2);
    EXPECT_EQ(kh.k.height, 2);
    const float two[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kh.k.map[i], two[i]);
    EXPECT_EQ(kh.k.sum, 1.0f);
}

TEST(Kernel, CachedBySizeRebuiltForAnother) {
    kernel_holder kh;
    ot_recti a = {0, 0, 10, 8};
    ASSERT_EQ(make_kernel(&a, &kh.k), kem_success);
    float* first = kh.k.map;
    // A real build puts 0 in this corner, so 42 can only survive if the map was left alone.
    first[0] = 42.0f;  // a rebuild would overwrite this
    ot_recti moved = {7, 3, 10, 8};
    ASSERT_EQ(make_kernel(&moved, &kh.k), kem_success);
    EXPECT_EQ(kh.k.map[0], 42.0f);
    // 8 x 10 covers the same 80 pixels as 10 x 8, so a cache that compared only the area would
    // wrongly keep the old map.
    ot_recti other = {0, 0, 8, 10};
    ASSERT_EQ(make_kernel(&other, &kh.k), kem_success);
    EXPECT_EQ(kh.k.width, 8);
    EXPECT_EQ(kh.k.map[0], 0.0f);
}

TEST(Kernel, AllocationFailureLeavesARetryableKernel) {
    kernel_holder kh;
    painted_frame f(32, 32);
    histogram_t h;
    h.bins[0] = 7.0f;
    ot_rectf r = {4, 4, 10, 10};
    kemtest::LogCapture logs;
    // Makes the next allocation fail, which here is the kernel map's. It has to be disarmed before
    // the retry at the end of the test.
    kem::alloc_fault_arm(1);
    EXPECT_EQ(make_histogram_f_nv12(f.nv12.data(), 32, 32, &r, &kh.k, &h), kem_err_nomem);
    kem::alloc_fault_arm(0);
    EXPECT_EQ(kh.k.map, nullptr);
    // The size must go back to -1 along with the null map. If 10 x 10 stayed recorded, the retry
    // would match the cache and use a map that doesn't exist.
    EXPECT_EQ(kh.k.width, -1);
    EXPECT_EQ(kh.k.height, -1);
    EXPECT_EQ(kh.k.sum, 0.0f);
    EXPECT_EQ(h.bins[0], 7.0f);  // not written
    // The lines run from the innermost failure outwards. The float builder was called, yet the
    // second line names make_histogram_i_nv12(): the float builder hands over to the integer one
    // and adds no line of its own.
    ASSERT_EQ(logs.lines().size(), 2u);
    EXPECT_NE(logs.lines()[0].find("from kernel->map = (float*) malloc(bb_w * bb_h * sizeof(float)) @ make_kernel()"),
              std::string::npos);
    EXPECT_NE(logs.lines()[1].find("from make_kernel(bb, kernel) @ make_histogram_i_nv12()"), std::string::npos);
    EXPECT_EQ(make_histogram_f_nv12(f.nv12.data(), 32, 32, &r, &kh.k, &h), kem_success);
}

TEST(Histogram, OneColourGivesOneFullBin) {
    for (const auto& fo : kFormats) {
        painted_frame f(32, 24, {10, 10, 10});
        f.paint(4, 2, 16, 12, {200, 100, 50});  // bin 256 * 3 + 16 * 6 + 12 = 876
        // The second rectangle has odd position and size but still lies inside the painted area,
        // columns 5 to 17 and rows 3 to 11, so its whole weight must land in the same bin.
        for (const ot_recti r : {ot_recti{4, 2, 16, 12}, ot_recti{5, 3, 13, 9}}) {
            kernel_holder kh;
            histogram_t h;
            ASSERT_EQ(fo.make_i(f.data(fo.code), 32, 24, &r, &kh.k, &h), kem_success) << fo.name;
            EXPECT_NEAR(h.bins[876], 1.0f, 1e-5f) << fo.name;
            EXPECT_NEAR(kemtest::bin_total(h), 1.0f, 1e-5f) << fo.name;
        }
    }
}

// Each rectangle starts at an even column, where both formats pair up the same pixels; at odd
// columns they differ, as OddPlacementsFollowTheFormatsGrid shows. Each format gets its own
// kernel, so neither result leans on the other's build.
TEST(Histogram, Nv12AndYuy2AgreeOnTheSamePicture) {
    kem_scene::options o;
    o.width = 96;
    o.height = 64;
    o.object = {30, 20, 24, 20};
    const kem_scene::scene nv(o);
    o.fmt = kem_scene::format::yuy2;
    const kem_scene::scene yu(o);
    const auto a = nv.render(0);
    const auto b = yu.render(0);
    for (const ot_recti r : {ot_recti{28, 18, 28, 24}, ot_recti{0, 0, 96, 64}, ot_recti{40, 30, 10, 6}}) {
        kernel_holder k1, k2;
        histogram_t h1, h2;
        ASSERT_EQ(make_histogram_i_nv12(a.data.data(), 96, 64, &r, &k1.k, &h1), kem_success);
        ASSERT_EQ(make_histogram_i_yuy2(b.data.data(), 96, 64, &r, &k2.k, &h2), kem_success);
        for (int u = 0; u < 4096; ++u) ASSERT_NEAR(h1.bins[u], h2.bins[u], 1e-6f) << u;
        // The coefficient sums sqrt(p * q) over the bins. For equal histograms that is the sum of
        // p, which is 1 after normalising.
        EXPECT_NEAR(get_bhattacharyya_coeff(&h1, &h2), 1.0f, 1e-5f);
    }
}

TEST(Histogram, OddPlacementsFollowTheFormatsGrid) {
    // Column 5 alone is red; its block (4, 5) carries the colour painted at 4.
    painted_frame f(16, 8, {100, 128, 128});
    // The luma equals the background's, so the two colours differ in chroma alone: red falls in
    // bin 13 * 256 + 2 * 16 + 6 = 3366 and grey in 8 * 256 + 8 * 16 + 6 = 2182. Any weight in the
    // red bin therefore shows which chroma pair was read.
    f.paint(4, 0, 1, 8, {100, 40, 220});
    kernel_holder kh;
    histogram_t h;
    const unsigned red = kem::tracker::colour_bin(100, 40, 220);
    const unsigned grey = kem::tracker::colour_bin(100, 128, 128);
    // NV12 with x = 5: the block whose left pixel is 5 takes the pair at 4 (red).
    ot_recti r = {5, 0, 4, 4};
    ASSERT_EQ(make_histogram_i_nv12(f.nv12.data(), 16, 8, &r, &kh.k, &h), kem_success);
    EXPECT_GT(h.bins[red], 0.0f);
    // YUY2 with x = 5 starts at column 4: kernel column 1 (weight > 0) reads the red pair.
    ASSERT_EQ(make_histogram_i_yuy2(f.yuy2.data(), 16, 8, &r, &kh.k, &h), kem_success);
    EXPECT_GT(h.bins[red], 0.0f);
    // YUY2 odd width: exactly w pixels per row, nothing past the kernel map.
    ot_recti odd = {6, 0, 5, 4};
    ASSERT_EQ(make_histogram_i_yuy2(f.yuy2.data(), 16, 8, &odd, &kh.k, &h), kem_success);
    // Columns 6 to 10 are all grey, so the full weight belongs in one bin. A total other than 1
    // would mean pixels were dropped or counted twice at the half pair on the right.
    EXPECT_NEAR(h.bins[grey], 1.0f, 1e-6f);
}

// Rounding comes first, then the move inside, and the size is kept. {-3.4, 2.6, 10.2, 9.5} rounds
// to {-3, 3, 10, 10} and moves to x = 0. In the second case 33 + 10 passes column 40, so x becomes
// 30, and 25 + 8 passes row 30, so y becomes 22.
TEST(Histogram, FloatBuilderRoundsAndMovesInside) {
    painted_frame f(40, 30);
    f.paint(0, 0, 12, 12, {90, 60, 200});
    f.paint(30, 20, 10, 10, {30, 200, 60});
    for (const auto& fo : kFormats) {
        struct {
            ot_rectf in;
            ot_recti same;
        } cases[] = {{{-3.4f, 2.6f, 10.2f, 9.5f}, {0, 3, 10, 10}}, {{33.0f, 25.0f, 10.0f, 8.0f}, {30, 22, 10, 8}}};
        for (const auto& c : cases) {
            kernel_holder k1, k2;
            histogram_t hf, hi;
            const ot_rectf before = c.in;
            ASSERT_EQ(fo.make_f(f.data(fo.code), 40, 30, &c.in, &k1.k, &hf), kem_success);
            ASSERT_EQ(fo.make_i(f.data(fo.code), 40, 30, &c.same, &k2.k, &hi), kem_success);
            // Bytes are compared, not values within a tolerance: after rounding and moving, both
            // builders must do the very same arithmetic.
            EXPECT_EQ(std::memcmp(hf.bins, hi.bins, sizeof(hf.bins)), 0) << fo.name;
            // The caller's rectangle is only read; the rounded and moved one is a separate copy.
            EXPECT_EQ(std::memcmp(&before, &c.in, sizeof(before)), 0);
        }
    }
}

// Degenerate and out-of-frame rectangles are refused before anything is read or
// written, so no not-a-number ever reaches a similarity.
TEST(Histogram, RefusesRectanglesItCannotRead) {
    // In the weights the Kernel tests expect, row 0 and column 0 count for nothing, so a kernel
    // one pixel wide or high would have a zero sum to divide by. In the "huge" case 1 + 0x7fffffff
    // does not fit in an int, so the bounds check must not rely on that plain sum.
    painted_frame f(32, 24);
    struct {
        const char* what;
        int width;
        ot_recti r;
    } cases[] = {
        {"one column", 32, {4, 4, 1, 10}},  {"one row", 32, {4, 4, 10, 1}},   {"empty", 32, {4, 4, 0, 0}},
        {"negative x", 32, {-1, 4, 8, 8}},  {"past right", 32, {26, 4, 8, 8}}, {"past bottom", 32, {4, 20, 8, 8}},
        {"negative size", 32, {4, 4, -8, 8}}, {"huge", 32, {1, 1, 0x7fffffff, 4}},
    };
    for (const auto& fo : kFormats) {
        for (const auto& c : cases) {
            kernel_holder kh;
            histogram_t h;
            h.bins[0] = 3.0f;
            kemtest::LogCapture logs;
            EXPECT_EQ(fo.make_i(f.data(fo.code), c.width, 24, &c.r, &kh.k, &h), kem_err_invalid_argument)
                << fo.name << " " << c.what;
            EXPECT_EQ(h.bins[0], 3.0f);
            // The refusal comes before the kernel is built, so a bad rectangle leaves no map
            // behind and can't disturb a cached one.
            EXPECT_EQ(kh.k.map, nullptr);
            // A single line is expected because the integer builder finds the fault itself, with
            // no inner call to report first.
            ASSERT_EQ(logs.lines().size(), 1u);
            EXPECT_NE(logs.lines()[0].find(std::string("KEM_EXCEPTION(kem_err_invalid_argument)  @ make_histogram_i_") +
                                           fo.name),
                      std::string::npos);
        }
        kernel_holder kh;
        histogram_t h;
        const ot_recti r = {0, 0, 8, 8};
        EXPECT_EQ(fo.make_i(nullptr, 32, 24, &r, &kh.k, &h), kem_err_invalid_argument);
        EXPECT_EQ(fo.make_i(f.data(fo.code), -32, 24, &r, &kh.k, &h), kem_err_invalid_argument);
        EXPECT_EQ(fo.make_f(f.data(fo.code), 32, 24, nullptr, &kh.k, &h), kem_err_invalid_argument);
        // A float rectangle that rounds to one pixel is refused by the same check.
        const ot_rectf thin = {3.0f, 3.0f, 1.4f, 9.0f};
        EXPECT_EQ(fo.make_f(f.data(fo.code), 32, 24, &thin, &kh.k, &h), kem_err_invalid_argument);
    }
}

// In an odd-width frame a rectangle may end at the last column, in any row:
// the builders and steps read it (the frame's buffers are exactly as long as
// the layout, so the sanitizer builds see a read past the end).
TEST(Histogram, OddWidthRectanglesEndingAtTheLastColumnAreRead) {
    // The rectangles below all end at column 31, the odd width, where the last chroma pair is cut
    // in half. The painted patch also reaches the last row and column, so the cases mix two
    // colours there.
    painted_frame odd(31, 24, {100, 40, 200});
    odd.paint(16, 10, 15, 14, {180, 210, 60});
    const struct {
        const char* what;
        ot_recti r;
    } cases[] = {
        {"top rows, odd width", {20, 0, 11, 8}},
        {"last rows, odd width", {20, 16, 11, 8}},
        {"last rows, odd x", {19, 16, 12, 8}},
        {"whole frame", {0, 0, 31, 24}},
    };
    for (const auto& fo : kFormats)
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << fo.name << " " << c.what);
            kernel_holder kh;
            histogram_t h;
            kemtest::LogCapture logs;
            const kem_err rc = fo.make_i(odd.data(fo.code), 31, 24, &c.r, &kh.k, &h);
            EXPECT_EQ(rc, kem_success);
            // A failed build leaves the histogram unfilled, so the sum and the step after it would
            // work on indeterminate values.
            if (rc != kem_success) continue;
            double total = 0;
            for (float b : h.bins) total += b;
            EXPECT_NEAR(total, 1.0, 1e-5);
            float dx = 5, dy = 5;
            EXPECT_EQ(fo.step(odd.data(fo.code), 31, 24, &c.r, &kh.k, &h, &h, &dx, &dy), kem_success);
            // The bound also catches a not-a-number shift, since any less-than comparison with one
            // is false.
            EXPECT_LT(std::fabs(dx), 31.0f);
            EXPECT_LT(std::fabs(dy), 24.0f);
            EXPECT_TRUE(logs.lines().empty());
        }
}

// Registration relies on the builder's check: the refusal comes back through object_tracker_init()
// with the same code, and init adds its own log line naming the call that failed.
TEST(Histogram, RegistrationOfADegenerateObjectFailsCleanly) {
    painted_frame f(64, 48);
    for (const auto& size : {std::make_pair(1, 20), std::make_pair(20, 1), std::make_pair(0, 0)}) {
        kemtest::tracker_holder t;
        kemtest::LogCapture logs;
        EXPECT_EQ(object_tracker_init(t.ot, f.nv12.data(), 64, 48, 1, 10, 10, size.first, size.second, 1),
                  kem_err_invalid_argument);
        EXPECT_TRUE(logs.contains("from ot->make_histogram_i(img, width, height, &bb_init, &ot->kernel, "
                                  "&ot->model.data[0]) @ object_tracker_init()"));
    }
}

// The halves have different colours and meet at column 16, an even one, so no chroma pair is
// shared and their histograms have no common bin: the coefficient is exactly 0. The whole picture
// puts about half its weight in each colour, so against the left half it gives about sqrt(1 * 0.5)
// = 0.71.
TEST(Bhattacharyya, SelfDisjointAndMissing) {
    painted_frame f(32, 16, {50, 60, 70});
    f.paint(16, 0, 16, 16, {220, 200, 30});
    kernel_holder kh;
    histogram_t a, b, c;
    const ot_recti left = {0, 0, 16, 16}, right = {16, 0, 16, 16}, all = {0, 0, 32, 16};
    ASSERT_EQ(make_histogram_i_nv12(f.nv12.data(), 32, 16, &left, &kh.k, &a), kem_success);
    ASSERT_EQ(make_histogram_i_nv12(f.nv12.data(), 32, 16, &right, &kh.k, &b), kem_success);
    ASSERT_EQ(make_histogram_i_nv12(f.nv12.data(), 32, 16, &all, &kh.k, &c), kem_success);
    EXPECT_NEAR(get_bhattacharyya_coeff(&c, &c), 1.0f, 1e-5f);
    EXPECT_EQ(get_bhattacharyya_coeff(&a, &b), 0.0f);
    EXPECT_GT(get_bhattacharyya_coeff(&a, &c), 0.5f);
    kemtest::LogCapture logs;
    // The error comes back as a negative float. A real coefficient is a sum of square roots and
    // can't be below 0, so callers can tell the two apart by sign.
    EXPECT_EQ(get_bhattacharyya_coeff(&a, nullptr), -3.0f);
    EXPECT_TRUE(logs.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ get_bhattacharyya_coeff()"));
}

// The coefficient at the best level (and SSE2 on x86) gives the portable sum.
TEST(Bhattacharyya, SimdMatchesThePortableSumBitForBit) {
    // The fixed seed makes each run use the same histograms. They aren't normalised, which doesn't
    // matter here because only the two sums are compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> val(0.0f, 1e-3f);
    for (int round = 0; round < 20; ++round) {
        histogram_t p, q;
        for (int u = 0; u < 4096; ++u) {
            p.bins[u] = (rng() % 3 == 0) ? 0.0f : val(rng);
            q.bins[u] = (rng() % 3 == 0) ? 0.0f : val(rng);
            if (round == 0 && u % 7 == 0) p.bins[u] = 1e-30f;  // products far below the normal range
        }
        const float c = kem::tracker::bhattacharyya_c(p.bins, q.bins);
        const float best = get_bhattacharyya_coeff(&p, &q);
        // Float addition depends on the order of the terms, so equal bits require the vector code
        // and the portable code to add in the same grouping. Changing the grouping in one of them
        // means changing it in the others.
        EXPECT_EQ(std::memcmp(&c, &best, sizeof c), 0) << round << ": " << c << " vs " << best;
#if defined(KEM_CPU_X86)
        // Called directly because get_bhattacharyya_coeff() may pick a higher level on this
        // machine and leave the SSE2 version untested.
        const float s = kem::tracker::bhattacharyya_sse2(p.bins, q.bins);
        EXPECT_EQ(std::memcmp(&c, &s, sizeof c), 0) << round << ": " << c << " vs " << s;
#endif
    }
}

TEST(MeanShiftStep, ZeroCases) {
    for (const auto& fo : kFormats) {
        painted_frame f(32, 32, {80, 90, 100});
        f.paint(8, 8, 16, 16, {200, 40, 210});
        kernel_holder kh;
        histogram_t cand, model;
        const ot_recti r = {8, 8, 16, 16};
        ASSERT_EQ(fo.make_i(f.data(fo.code), 32, 32, &r, &kh.k, &cand), kem_success);
        // Starting from 9 proves that the step writes zeros itself and doesn't just leave the
        // outputs alone.
        float dx = 9, dy = 9;
        // Model equal to candidate on a symmetric mask: no shift.
        ASSERT_EQ(fo.step(f.data(fo.code), 32, 32, &r, &kh.k, &cand, &cand, &dx, &dy), kem_success);
        EXPECT_EQ(dx, 0.0f) << fo.name;
        EXPECT_EQ(dy, 0.0f) << fo.name;
        // Every covered pixel in a bin empty in the candidate: S = 0, success, no shift.
        histogram_t empty;
        std::memset(&empty, 0, sizeof empty);
        dx = dy = 9;
        // The candidate is the empty histogram here. The weights are ratios of model to candidate,
        // so empty bins must be skipped, and with nothing left the step must not divide by the
        // zero total.
        ASSERT_EQ(fo.step(f.data(fo.code), 32, 32, &r, &kh.k, &cand, &empty, &dx, &dy), kem_success);
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
        // 4 x 4 with model = candidate: the weights are the mask's centroid offsets (0, 0).
        const ot_recti r4 = {10, 10, 4, 4};
        // Rebuilds the shared kernel as 4 x 4. Its nonzero weights sit in rows and columns 1 to 3
        // around 2, so the offsets -1, 0 and 1 cancel exactly. The refusal below depends on this
        // build being the last one.
        ASSERT_EQ(fo.make_i(f.data(fo.code), 32, 32, &r4, &kh.k, &model), kem_success);
        ASSERT_EQ(fo.step(f.data(fo.code), 32, 32, &r4, &kh.k, &model, &model, &dx, &dy), kem_success);
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
        // The kernel must have been built for the rectangle's size.
        const ot_recti other = {8, 8, 12, 12};
        EXPECT_EQ(fo.step(f.data(fo.code), 32, 32, &other, &kh.k, &model, &model, &dx, &dy), kem_err_invalid_argument);
    }
}

TEST(MeanShiftStep, PullsTowardsTheModelsColours) {
    for (const auto& fo : kFormats) {
        painted_frame f(64, 48, {80, 128, 128});
        f.paint(30, 20, 16, 16, {200, 40, 210});
        kernel_holder kh;
        histogram_t model, cand;
        const ot_recti on = {30, 20, 16, 16};
        ASSERT_EQ(fo.make_i(f.data(fo.code), 64, 48, &on, &kh.k, &model), kem_success);
        // Only the overlap with the object has colours the model knows: columns 6 to 15 and rows 0
        // to 11 of this rectangle. Their centroid lies right of and above the centre (8, 8), so dx
        // must be positive and dy negative.
        const ot_recti off = {24, 24, 16, 16};  // object to the right and above
        ASSERT_EQ(fo.make_i(f.data(fo.code), 64, 48, &off, &kh.k, &cand), kem_success);
        float dx, dy;
        ASSERT_EQ(fo.step(f.data(fo.code), 64, 48, &off, &kh.k, &model, &cand, &dx, &dy), kem_success);
        EXPECT_GT(dx, 1.0f) << fo.name;
        EXPECT_LT(dy, -1.0f) << fo.name;
    }
}

// Downscalers (nearest neighbour, 10-bit steps).
TEST(Downscale, TakesEverySecondPixelAndPair) {
    std::vector<uint8_t> src(640 * 480 * 2);
    // i * 7 alone repeats every two rows, since 1280 * 7 = 35 * 256. Adding the row number tells
    // such rows apart, so a read from the wrong row shows up.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 640);
    std::vector<uint8_t> dst(320 * 240 * 2, 0);
    ASSERT_EQ(resize_nv12(dst.data(), 320, 240, src.data(), 640, 480), kem_success);
    for (int r : {0, 1, 119, 239})
        for (int c : {0, 1, 159, 319}) EXPECT_EQ(dst[r * 320 + c], src[(2 * r) * 640 + 2 * c]);
    for (int k : {0, 1, 119})
        for (int p : {0, 1, 159}) {
            // U and V move as a pair: destination pair p comes from source pair 2 * p, four bytes
            // per step, and chroma row k from row 2 * k.
            EXPECT_EQ(dst[320 * 240 + k * 320 + 2 * p], src[640 * 480 + (2 * k) * 640 + 4 * p]);
            EXPECT_EQ(dst[320 * 240 + k * 320 + 2 * p + 1], src[640 * 480 + (2 * k) * 640 + 4 * p + 1]);
        }
    ASSERT_EQ(resize_yuy2(dst.data(), 320, 240, src.data(), 640, 480), kem_success);
    for (int r : {0, 5, 239})
        for (int k : {0, 3, 159})
            for (int b = 0; b < 4; ++b) EXPECT_EQ(dst[r * 640 + 4 * k + b], src[(2 * r) * 1280 + 8 * k + b]);
    // 640 -> 300 columns: step 2184, column 299 from column 637.
    std::vector<uint8_t> d300(300 * 240 * 2, 0);
    ASSERT_EQ(resize_nv12(d300.data(), 300, 240, src.data(), 640, 480), kem_success);
    // The step is 640 * 1024 / 300 = 2184 after truncation, and 299 * 2184 = 653016, which shifted
    // right by 10 bits gives 637.
    EXPECT_EQ(d300[299], src[637]);
}

// Every byte of the destination's luma rows and ceil(height / 2) chroma rows
// is written, whatever the parities (two runs over different fills agree).
// An odd source row's last pair has no V byte: it takes the pair before's.
TEST(Downscale, Nv12WritesEveryDestinationByte) {
    const int sizes[][4] = {{6, 2, 3, 2}, {10, 4, 5, 4}, {11, 4, 3, 4}, {7, 5, 13, 11}, {5, 4, 5, 4},
                            {9, 3, 4, 6}, {4, 2, 1, 2}, {300, 240, 641, 481}};
    for (const auto& z : sizes) {
        const int dw = z[0], dh = z[1], sw = z[2], sh = z[3];
        SCOPED_TRACE(::testing::Message() << dw << "x" << dh << " from " << sw << "x" << sh);
        // Chroma rows are as long as luma rows, and their count rounds up. With an odd width the
        // row ends in a U byte without its V.
        std::vector<uint8_t> src(static_cast<size_t>(sw) * sh + static_cast<size_t>(sw) * ((sh + 1) / 2));
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13 + 5);
        const size_t n = static_cast<size_t>(dw) * dh + static_cast<size_t>(dw) * ((dh + 1) / 2);
        // A byte the downscaler skipped would stay 0x00 in one buffer and 0xff in the other, so
        // comparing the two finds it.
        std::vector<uint8_t> a(n, 0x00), b(n, 0xff);
        ASSERT_EQ(resize_nv12(a.data(), dw, dh, src.data(), sw, sh), kem_success);
        ASSERT_EQ(resize_nv12(b.data(), dw, dh, src.data(), sw, sh), kem_success);
        EXPECT_EQ(a, b);
        if (sw == 3 && dw == 6) {  // pair 2 takes source pair 1, the half pair: U from it, V from pair 0
            // The 6 x 2 destination's chroma starts at byte 12 and the 3 x 2 source's at byte 6,
            // where the row reads U0 V0 U1. Pair 2 therefore gets U1 from offset 2 and V0 from
            // offset 1.
            EXPECT_EQ(a[12 + 4], src[6 + 2]);
            EXPECT_EQ(a[12 + 5], src[6 + 1]);
        }
    }
}

// A zero destination size counts as nothing to do and succeeds, while a negative size or a null
// buffer is an error.
TEST(Downscale, SizeEdges) {
    std::vector<uint8_t> src(64 * 64 * 2, 9), dst(64 * 64 * 2, 1);
    for (auto fn : {resize_nv12, resize_yuy2}) {
        EXPECT_EQ(fn(dst.data(), 0, 10, src.data(), 64, 64), kem_success);
        EXPECT_EQ(fn(dst.data(), 10, 0, src.data(), 64, 64), kem_success);
        EXPECT_EQ(dst[0], 1);  // nothing written
        EXPECT_EQ(fn(dst.data(), -2, 10, src.data(), 64, 64), kem_err_invalid_argument);
        EXPECT_EQ(fn(dst.data(), 8, 8, src.data(), 64, -1), kem_err_invalid_argument);
        EXPECT_EQ(fn(nullptr, 8, 8, src.data(), 64, 64), kem_err_invalid_argument);
        // size * 1024 must fit in 32 bits: such sizes are refused before anything is read.
        kemtest::LogCapture logs;
        // The width is 2097152, and times 1024 that is 2^31, one more than a signed 32-bit int
        // holds. The source buffer is far smaller than such a picture, so the refusal has to come
        // before any read.
        EXPECT_EQ(fn(dst.data(), 8, 8, src.data(), 0x7fffffff / 1024 + 1, 2), kem_err_invalid_argument);
        EXPECT_EQ(logs.lines().size(), 1u);
        EXPECT_EQ(dst[0], 1);
    }
}

}  // namespace
