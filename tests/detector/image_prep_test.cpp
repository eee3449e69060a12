/*
 * Checks the passes that turn a raw NV12 or YUY2 frame into what the detector reads: a texture
 * code per pixel, an integral image of the luma and one of its squares, plus the window variance
 * and the variance threshold derived from those integrals. Most tests go through
 * Detector::prepare, which sets the operation slots and then calls sod_set_image; the variance
 * functions must come after it because they read the integrals it leaves in the record. Expected
 * values come from direct loops over Frame::luma, from a second path at another CPU level or from
 * a fresh detector. The SetImage tests cover the life of the three buffers: refused sizes, failed
 * allocations, reuse for an equal size and replacement when the size changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "common/log_capture.h"
#include "detector/image_passes.h"
#include "detector_fixture.h"
#include "support/alloc_fault.h"

using dettest::Detector;
using dettest::Frame;
using dettest::make_frame;
using dettest::random_frame;

namespace {

std::vector<uint8_t> codes_of(const Frame& f) {
    // Zero-filled, so a position the pass does not write reads as 0; the 5 x 5 test relies on this
    // to see where writing starts and stops.
    std::vector<uint8_t> out(static_cast<size_t>(f.width) * f.height, 0);
    const kem_err rc = f.format == 1 ? image2ecslbp_nv12_sse(f.data(), f.width, f.height, out.data())
                                     : image2ecslbp_yuy2_sse(f.data(), f.width, f.height, out.data());
    EXPECT_EQ(rc, kem_success);
    return out;
}


}  // namespace

// The code has six bits: 1, 2, 4, 8 and 16 compare an upper neighbour with a lower one, 32
// compares right with left, and a bit is set only if the first is strictly brighter. Brighter
// upwards therefore gives 1+2+4+8+16 = 31, and brighter to the right gives 16 (upper right over
// lower left) + 32 = 48. The side columns are left out because their neighbours come from adjacent
// rows, which breaks the gradient.
TEST(TextureCodes, GradientFramesAwayFromTheSideColumns) {
    const struct {
        const char* name;
        dettest::LumaFn luma;
        int code;
    } cases[] = {
        {"flat", [](int, int) { return uint8_t(77); }, 0},
        {"brighter downwards", [](int, int y) { return uint8_t(20 + 10 * y); }, 0},
        {"brighter upwards", [](int, int y) { return uint8_t(200 - 10 * y); }, 31},
        {"brighter to the right", [](int x, int) { return uint8_t(20 + 10 * x); }, 48},
    };
    for (int format : {1, 2})
        for (const auto& c : cases) {
            const Frame f = make_frame(13, 9, format, c.luma);
            const auto codes = codes_of(f);
            for (int y = 1; y < f.height - 1; ++y)
                for (int x = 1; x < f.width - 1; ++x)
                    ASSERT_EQ(codes[y * f.width + x], c.code) << c.name << " format " << format << " at " << x << "," << y;
        }
}

// Codes are written for one unbroken run of positions, from W + 1 to W * H - W - 2, here 6 to 18.
// The run includes side-column positions such as 9 and 10, and everything outside it must stay
// untouched.
TEST(TextureCodes, FiveByFiveFrameWritesPositionsSixToEighteen) {
    // A strictly darkening sequence gives code 31 at every written position.
    for (int format : {1, 2}) {
        // Luma falls by 5 per position, from 250 to 130. Each earlier neighbour is thus brighter
        // than each later one, even across a row end, which sets the five upper-over-lower bits
        // and leaves the right-over-left bit clear.
        const Frame f = make_frame(5, 5, format, [](int x, int y) { return uint8_t(250 - 5 * (5 * y + x)); });
        const auto codes = codes_of(f);
        for (int p = 0; p < 25; ++p) EXPECT_EQ(codes[p], (p >= 6 && p <= 18) ? 31 : 0) << "format " << format << " p " << p;
    }
}

// Neighbours are found by offset in the luma sequence, not by column. For position 2 * W = 12 in a
// 6-wide frame, the left neighbour is position 11, the last pixel of row 1, and the lower left one
// is 17, the last pixel of row 2 itself.
TEST(TextureCodes, FirstColumnTakesNeighboursFromTheRowEnds) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const Frame f = random_frame(6, 4, 1 + seed % 2, seed);
        const int W = f.width;
        const int nw = f.luma(W - 1, 0), n = f.luma(0, 1), ne = f.luma(1, 1), w = f.luma(W - 1, 1);
        const int e = f.luma(1, 2), sw = f.luma(W - 1, 2), s = f.luma(0, 3), se = f.luma(1, 3);
        // Bit weights of the six comparisons; the gradient test's codes follow from the same
        // table.
        const int expected = (nw > sw) * 1 + (ne > se) * 2 + (nw > se) * 4 + (n > s) * 8 + (ne > sw) * 16 + (e > w) * 32;
        EXPECT_EQ(codes_of(f)[2 * W], expected) << "seed " << seed;
    }
}

// The outputs must match byte for byte, so the choice of CPU level can never change a detection
// input. None of the widths is a multiple of 8, which makes the vector loops deal with leftovers.
TEST(ImagePasses, SimdAndPortablePathsGiveIdenticalBytes) {
    if (kem::cpu_detected_level() == kem::cpu_level_c) GTEST_SKIP() << "no SIMD level on this machine";
    const int sizes[][2] = {{5, 5}, {4, 5}, {10, 3}, {7, 5}, {13, 3}, {9, 4}, {31, 17}, {101, 77}, {333, 211}};
    unsigned seed = 7;
    for (int format : {1, 2})
        for (const auto& sz : sizes) {
            const Frame f = random_frame(sz[0], sz[1], format, ++seed);
            std::vector<uint8_t> codes[2];
            std::vector<int> integral[2];
            std::vector<long long> squares[2];
            const kem::cpu_level_t levels[2] = {kem::cpu_level_c, kem::cpu_detected_level()};
            for (int k = 0; k < 2; ++k) {
                // The cap has to be in place before prepare runs the passes, and it is lifted at
                // the end of each round, so the second level is not limited by the first.
                dettest::CpuCap cap(levels[k]);
                Detector d;
                ASSERT_EQ(d.prepare(f), kem_success) << sz[0] << "x" << sz[1];
                const size_t n = static_cast<size_t>(f.width + 1) * (f.height + 1);
                // Copies are taken because the Detector frees its buffers at the end of the round.
                // Codes have one entry per pixel, the integrals one extra row and column.
                codes[k].assign(d.sod.ecslbp, d.sod.ecslbp + static_cast<size_t>(f.width) * f.height);
                integral[k].assign(d.sod.integral, d.sod.integral + n);
                squares[k].assign(d.sod.integral_sqrd, d.sod.integral_sqrd + n);
            }
            EXPECT_EQ(codes[0], codes[1]) << "format " << format << " " << sz[0] << "x" << sz[1];
            EXPECT_EQ(integral[0], integral[1]) << "format " << format << " " << sz[0] << "x" << sz[1];
            EXPECT_EQ(squares[0], squares[1]) << "format " << format << " " << sz[0] << "x" << sz[1];
        }
}

// A W x H frame has W * H - 2 * W - 2 positions to code: 1 for 3 x 3, 5 for 7 x 3, 4 for 2 x 5 and
// none for 9 x 2, where the formula goes negative. The kernels are called directly here, without
// sod_set_image and its size check.
TEST(ImagePasses, SimdTextureKernelCoversShortSequences) {
    // Fewer than 8 positions: the kernel must neither read before the frame nor skip codes.
    for (int level = kem::cpu_level_c; level <= kem::cpu_detected_level(); ++level) {
        dettest::CpuCap cap(static_cast<kem::cpu_level_t>(level));
        for (const auto& sz : {std::make_pair(3, 3), std::make_pair(7, 3), std::make_pair(2, 5), std::make_pair(9, 2)}) {
            const Frame f = random_frame(sz.first, sz.second, 1, 99);
            // Both buffers are as long as the whole NV12 frame, chroma included, so a kernel that
            // writes past the last luma position also shows up as a difference.
            std::vector<uint8_t> a(f.bytes.size(), 0), b(f.bytes.size(), 0);
            kem_detector::ecslbp_c(f.data(), 1, f.width, f.height, a.data());
            kem_detector::ecslbp_best(f.data(), 1, f.width, f.height, b.data());
            EXPECT_EQ(a, b) << sz.first << "x" << sz.second << " level " << level;
        }
    }
}

// Entry (u, v) holds the sum over the first u columns and v rows, so entry (2, 1) is luma(0, 0) +
// luma(1, 0), and row 0 and column 0 are zero. The row stride is W + 1. Running both formats also
// shows that YUY2 chroma bytes stay out of the sums.
TEST(IntegralImages, MatchTheSumsAndKeepTheZeroBorder) {
    for (int format : {1, 2}) {
        const Frame f = random_frame(23, 11, format, 5);
        Detector d;
        ASSERT_EQ(d.prepare(f), kem_success);
        const int W = f.width, H = f.height;
        for (int v = 0; v <= H; ++v)
            for (int u = 0; u <= W; ++u) {
                long long s = 0, q = 0;
                for (int y = 0; y < v; ++y)
                    for (int x = 0; x < u; ++x) {
                        s += f.luma(x, y);
                        q += f.luma(x, y) * f.luma(x, y);
                    }
                ASSERT_EQ(d.sod.integral[v * (W + 1) + u], s) << u << "," << v;
                ASSERT_EQ(d.sod.integral_sqrd[v * (W + 1) + u], q) << u << "," << v;
            }
    }
}

// The second prepare meets buffers already filled by a frame of the same size, so the zero border
// cannot be taken for granted as it can with new zeroed memory.
TEST(IntegralImages, BorderStaysZeroWhenBuffersAreReusedForTheSameSize) {
    Detector d;
    const Frame bright = make_frame(17, 9, 1, [](int, int) { return uint8_t(255); });
    ASSERT_EQ(d.prepare(bright), kem_success);
    ASSERT_EQ(d.prepare(random_frame(17, 9, 1, 3)), kem_success);
    for (int u = 0; u <= 17; ++u) EXPECT_EQ(d.sod.integral[u], 0);
    for (int v = 0; v <= 9; ++v) EXPECT_EQ(d.sod.integral_sqrd[v * 18], 0);
    // Corners of the unwritten area: 17 lies just before the first coded position 18, and 9 * 17 -
    // 18 = 135 just after the last one, 134.
    for (int p : {0, 17, 9 * 17 - 18, 9 * 17 - 1}) EXPECT_EQ(d.sod.ecslbp[p], 0) << p;
}

// A rectangle at (x, y) is measured from pixel (x + 1, y + 1). If x + width + 1 exceeds the frame
// width, the width shrinks to W - x - 1, and likewise for the height: x = 31 with width 9 gives 41
// > 40, so 8 columns remain, while x = 30 gives exactly 40 and keeps all 9.
TEST(Variance, MatchesPlainVarianceOfTheShiftedWindowIncludingTheShrinkingRule) {
    const Frame f = random_frame(40, 30, 1, 11);
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    const struct { ot_recti r; int w, h; } cases[] = {
        {{3, 4, 10, 8}, 10, 8},  {{0, 0, 5, 5}, 5, 5},   {{30, 20, 9, 9}, 9, 9},
        {{31, 20, 9, 9}, 8, 9},  {{35, 25, 10, 10}, 4, 4}, {{2, 21, 6, 9}, 6, 8},
    };
    for (const auto& c : cases) {
        double s = 0, q = 0;
        for (int y = c.r.y + 1; y <= c.r.y + c.h; ++y)
            for (int x = c.r.x + 1; x <= c.r.x + c.w; ++x) {
                s += f.luma(x, y);
                q += double(f.luma(x, y)) * f.luma(x, y);
            }
        const double n = c.w * c.h, var = q / n - (s / n) * (s / n);
        EXPECT_NEAR(calc_variance(&d.sod, 40, 30, &c.r), var, 1e-3 * var) << c.r.x << "," << c.r.y;
    }
    // The last column leaves no pixel to measure.
    const ot_recti edge = {39, 3, 4, 4};
    // With x = 39 the shrunken width is 0, so the mean is 0 / 0 and the result is NaN rather than
    // an error code. Callers have to cope with both outcomes.
    EXPECT_TRUE(std::isnan(calc_variance(&d.sod, 40, 30, &edge)));
    kemtest::LogCapture cap;
    const ot_recti outside = {40, 3, 4, 4};
    EXPECT_EQ(calc_variance(&d.sod, 40, 30, &outside), -3.0f);
    EXPECT_EQ(calc_variance(&d.sod, 40, 30, nullptr), -3.0f);
    EXPECT_EQ(cap.entries().size(), 2u);
}

// The threshold becomes half the rectangle's variance if that is lower than the present value, and
// otherwise stays. Byte samples cannot have a variance above 127.5 squared, about 16256, so the
// starting value of 100000 gives way to the first measurable rectangle.
TEST(VarianceFilter, OnlyAFlatterRectangleLowersTheThreshold) {
    // Left half flat, right half noisy.
    std::mt19937 rng(4);
    const Frame f = make_frame(40, 20, 1, [&](int x, int) { return uint8_t(x < 20 ? 100 : rng() % 256); });
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    const ot_recti busy = {22, 2, 10, 10}, calm = {2, 2, 10, 10};
    d.sod.bvar = 100000.0f;
    ASSERT_EQ(sod_update_variance_filter(&d.sod, f.data(), 40, 20, &busy), kem_success);
    const float after_busy = d.sod.bvar;
    EXPECT_NEAR(after_busy, 0.5f * calc_variance(&d.sod, 40, 20, &busy), 1e-3);
    ASSERT_EQ(sod_update_variance_filter(&d.sod, f.data(), 40, 20, &busy), kem_success);
    ASSERT_EQ(sod_update_variance_filter(&d.sod, f.data(), 40, 20, &calm), kem_success);
    EXPECT_EQ(d.sod.bvar, 0.0f);
    // Goes back to a non-zero threshold, since at 0 a wrongly applied update would be harder to
    // notice.
    d.sod.bvar = after_busy;
    const ot_recti edge = {39, 2, 4, 4};  // NaN variance leaves the threshold
    ASSERT_EQ(sod_update_variance_filter(&d.sod, f.data(), 40, 20, &edge), kem_success);
    EXPECT_EQ(d.sod.bvar, after_busy);

    kemtest::LogCapture cap;
    const ot_recti outside = {-1, 2, 4, 4};
    // The negative error value from calc_variance must not pass for a very low variance; the
    // update stops with a general error and keeps the threshold.
    EXPECT_EQ(sod_update_variance_filter(&d.sod, f.data(), 40, 20, &outside), kem_err_general);
    EXPECT_EQ(d.sod.bvar, after_busy);
    EXPECT_TRUE(cap.contains("KEM_ASSERTcandvar != kem_err_invalid_argument FAILED @ sod_update_variance_filter()"));
}

// Counting positions as W * H - 2 * W - 2, the refused 5 x 3 frame has 3, while 10 x 3 and 2 x 7
// have exactly 8 and pass. For 65535 x 8193 the squares need 65536 * 8194 * 8 = 4,296,015,872
// bytes, just over 2^32. Each refusal logs one entry and a success logs none.
TEST(SetImage, RefusesFramesThePassesCannotHandle) {
    const std::vector<uint8_t> buffer(4096, 1);
    const struct { int w, h; kem_err rc; } cases[] = {
        {10, 2, kem_err_invalid_argument}, {5, 3, kem_err_invalid_argument}, {0, 10, kem_err_invalid_argument},
        {-1, 10, kem_err_invalid_argument},
        {65535, 8193, kem_err_nomem},  // an integral of squares past 4 GiB: refused before any read
        {10, 3, kem_success}, {2, 7, kem_success},
    };
    for (const auto& c : cases) {
        Detector d;
        d.set_format(1);
        kemtest::LogCapture cap;
        EXPECT_EQ(sod_set_image(&d.sod, buffer.data(), c.w, c.h), c.rc) << c.w << "x" << c.h;
        EXPECT_EQ(cap.entries().size(), c.rc < 0 ? 1u : 0u);
    }
    Detector fresh;  // never initialised: no operation slots
    kemtest::LogCapture cap;
    EXPECT_EQ(sod_set_image(&fresh.sod, buffer.data(), 10, 10), kem_err_invalid_status);
    EXPECT_EQ(sod_set_image(nullptr, buffer.data(), 10, 10), kem_err_invalid_argument);
}

// The three buffers are allocated in the order integral, squares, codes. Failure of either of the
// first two leaves all three pointers null; failure of the third keeps the finished integrals. In
// no case may a pointer to a buffer sized for the 8 x 4 frame survive.
TEST(SetImage, AllocationFailuresAreReportedAndLeaveNoStaleBuffer) {
    // The detector last saw a smaller frame, so this one needs new buffers.
    const Frame small = random_frame(8, 4, 1, 3);
    const Frame f = random_frame(16, 8, 1, 2);
    const struct { long nth; const char* text; bool integral_kept; } cases[] = {
        {1, "from sod->integral = (int*)calloc(1, sizeof(int)*(width+1)*(height+1))", false},
        {2, "from sod->integral_sqrd = (long long*)calloc(1, sizeof(long long)*(width+1)*(height+1))", false},
        {3, "from sod->ecslbp = (unsigned char*)calloc(1, sizeof(unsigned char)*width*height)", true},
    };
    for (const auto& c : cases) {
        Detector d;
        ASSERT_EQ(d.prepare(small), kem_success);
        kemtest::LogCapture cap;
        // Armed only after the small frame has been prepared, so that the count starts with the
        // allocations of the call under test.
        kem::alloc_fault_arm(c.nth);
        EXPECT_EQ(sod_set_image(&d.sod, f.data(), f.width, f.height), kem_err_nomem);
        kem::alloc_fault_arm(0);
        EXPECT_TRUE(cap.contains(c.text)) << c.nth;
        EXPECT_EQ(d.sod.integral != nullptr, c.integral_kept);
        EXPECT_EQ(d.sod.integral_sqrd != nullptr, c.integral_kept);
        EXPECT_EQ(d.sod.ecslbp, nullptr);
        if (c.integral_kept) {
            // The last of the 17 * 9 entries is the sum of all 16 * 8 = 128 luma bytes, which
            // proves that the integral pass had already run on the new frame when the code buffer
            // failed.
            EXPECT_EQ(d.sod.integral[17 * 9 - 1], std::accumulate(f.bytes.begin(), f.bytes.begin() + 128, 0));
        }
    }
}

TEST(SetImage, FramesOfOneSizeKeepTheBuffersAndGiveTheSameImages) {
    const Frame first = random_frame(48, 36, 1, 4), next = random_frame(48, 36, 1, 5);
    Detector kept, fresh;
    ASSERT_EQ(kept.prepare(first), kem_success);
    ASSERT_EQ(fresh.prepare(next), kem_success);
    const void* blocks[3] = {kept.sod.integral, kept.sod.integral_sqrd, kept.sod.ecslbp};
    kem::alloc_fault_arm(1);  // any allocation of the second frame would fail
    ASSERT_EQ(sod_set_image(&kept.sod, next.data(), next.width, next.height), kem_success);
    // A fault still pending means that no allocation used it up. It has to be read before the
    // disarming call below.
    const bool allocated = !kem::alloc_fault_pending();
    kem::alloc_fault_arm(0);
#if defined(__GLIBC__) || defined(__ANDROID__)
    EXPECT_FALSE(allocated);
    EXPECT_EQ(kept.sod.integral, blocks[0]);
    EXPECT_EQ(kept.sod.integral_sqrd, blocks[1]);
    EXPECT_EQ(kept.sod.ecslbp, blocks[2]);
#else
    (void)allocated;
    (void)blocks;
#endif
    const size_t entries = 49 * 37;
    EXPECT_EQ(std::memcmp(kept.sod.integral, fresh.sod.integral, entries * sizeof(int)), 0);
    EXPECT_EQ(std::memcmp(kept.sod.integral_sqrd, fresh.sod.integral_sqrd, entries * sizeof(long long)), 0);
    EXPECT_EQ(std::memcmp(kept.sod.ecslbp, fresh.sod.ecslbp, 48 * 36), 0);

    // A much smaller frame gets buffers of its own size, a larger one new ones.
    const Frame tiny = random_frame(12, 6, 1, 6), big = random_frame(64, 40, 1, 7);
    // The kept detector goes from 48 x 36 down to 12 x 6 and then up to 64 x 40, and after each
    // step must equal a detector that has seen nothing but that frame.
    for (const Frame* g : {&tiny, &big}) {
        Detector other;
        ASSERT_EQ(other.prepare(*g), kem_success);
        ASSERT_EQ(sod_set_image(&kept.sod, g->data(), g->width, g->height), kem_success);
        const size_t n = static_cast<size_t>(g->width + 1) * (g->height + 1);
        EXPECT_EQ(std::memcmp(kept.sod.integral, other.sod.integral, n * sizeof(int)), 0);
        EXPECT_EQ(std::memcmp(kept.sod.ecslbp, other.sod.ecslbp, static_cast<size_t>(g->width) * g->height), 0);
    }
}

namespace {

// calc_variance's own formula over exact sums.
float variance_of(double sum, long long sum_sq, int64_t n) {
    // Both sums are narrowed to float before the division. The tests below compare with EXPECT_EQ,
    // so changing the order or the precision of these steps would break them even where the sums
    // are right.
    const float mean = static_cast<float>(sum) / static_cast<float>(n);
    return static_cast<float>(sum_sq) / static_cast<float>(n) - mean * mean;
}

}  // namespace

// Frames of any size the allocator can hold: a 4096 x 2160 frame (more than
// 2^31 / 255 pixels) is prepared, its window sums are exact, and a detector
// starts on it from a small object.
TEST(SetImage, LargeFramesAndExactWindowSums) {
    const int W = 4096, H = 2160;
    // Luma lies between 246 and 250, about 248 on average, so the full sum is near 2.19e9. That is
    // past the int range but below 2^32, so the integral entries wrap while a window sum still
    // fits in 32 unsigned bits.
    Frame f = make_frame(W, H, 1, [](int x, int y) { return uint8_t(250 - (x * 7 + y * 3) % 5); });
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    const struct { ot_recti r; } cases[] = {{{0, 0, W, H}}, {{100, 50, 3000, 2000}}, {{10, 10, 20, 20}}};
    for (const auto& c : cases) {
        // The same shrinking rule as calc_variance applies: the full-frame rectangle is measured
        // over 4095 x 2159 pixels.
        const int w = c.r.x + c.r.width + 1 > W ? W - c.r.x - 1 : c.r.width;
        const int h = c.r.y + c.r.height + 1 > H ? H - c.r.y - 1 : c.r.height;
        double sum = 0;
        long long sum_sq = 0;
        for (int y = c.r.y + 1; y < c.r.y + 1 + h; ++y)
            for (int x = c.r.x + 1; x < c.r.x + 1 + w; ++x) {
                sum += f.luma(x, y);
                sum_sq += f.luma(x, y) * f.luma(x, y);
            }
        EXPECT_EQ(calc_variance(&d.sod, W, H, &c.r), variance_of(sum, sum_sq, static_cast<int64_t>(w) * h))
            << c.r.width << "x" << c.r.height;
    }
    Detector fresh;
    srand48(3);
    const ot_recti small = {2000, 1000, 24, 24};
    EXPECT_EQ(sod_initialization(&fresh.sod, f.data(), W, H, 1, &small), kem_success);
}

// A window whose sum reaches 2^32 (more than 2^32 / 255 pixels) is summed row
// by row. The integral images are those of a 5000 x 4000 frame of constant
// luma 250, with only the entries the window reads written (the blocks are
// calloc'ed, so the rest costs no memory).
TEST(SetImage, WindowsSummingPastTwoToThe32AreExact) {
    const int W = 5000, H = 4000, L = 250;
    const size_t entries = static_cast<size_t>(W + 1) * (H + 1);
    Detector d;
    // Allocated with kem_calloc because the Detector's destructor hands the record to sod_destroy.
    // No frame is prepared in this test; calc_variance gets by with the two integrals.
    d.sod.integral = static_cast<int*>(kem_calloc(static_cast<uint32_t>(entries), sizeof(int)));
    d.sod.integral_sqrd = static_cast<long long*>(kem_calloc(static_cast<uint32_t>(entries), sizeof(long long)));
    ASSERT_TRUE(d.sod.integral && d.sod.integral_sqrd);
    const ot_recti r = {0, 0, W, H};
    const int w = W - 1, h = H - 1;  // the window from pixel (1, 1)
    auto at = [&](int x, int y) { return static_cast<size_t>(y) * (W + 1) + x; };
    // Summing by rows needs the two ends of each row's span, columns 1 and 1 + w = 5000, at every
    // height from 1 to H, so only these two columns are filled.
    for (int y = 1; y <= H; ++y)
        for (int x : {1, 1 + w}) {
            // The product is formed in 64 bits and then cut to 32, as a wrapped integral would be:
            // the last corner, 250 * 5000 * 4000 = 5,000,000,000, is stored as 705,032,704. One
            // row adds only 250 * 4999 = 1,249,750, so differences between neighbouring rows
            // remain exact.
            d.sod.integral[at(x, y)] = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(L) * x * y));
            d.sod.integral_sqrd[at(x, y)] = static_cast<long long>(L) * L * x * y;
        }
    const double sum = static_cast<double>(L) * w * h;
    // Guards the premise: 250 * 4999 * 3999 = 4,997,500,250. Taken from the four corners modulo
    // 2^32 it would come out as 702,532,954, and a smaller window would not tell the two methods
    // apart.
    ASSERT_GT(sum, 4294967296.0);
    const long long sum_sq = static_cast<long long>(L) * L * w * h;
    EXPECT_EQ(calc_variance(&d.sod, W, H, &r), variance_of(sum, sum_sq, static_cast<int64_t>(w) * h));
}
