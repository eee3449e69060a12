/*
 * Runs the sliding-window object scan on synthetic frames with hand-made linear models, so that
 * the winning window, or the absence of one, is known in advance. A scan test prepares a Detector
 * for its frame, sets the variance threshold bvar, installs weights through give_model and then
 * calls scan, which hands back code, confidence and rectangle together. Further down, one test
 * checks the score and label of single classifications, and two compare the incremental counting
 * path bit for bit with counting or classifying windows afresh.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/log_capture.h"
#include "detector_fixture.h"

using dettest::Detector;
using dettest::Frame;
using dettest::random_frame;

namespace {

// Confidence left by a scan that ran but accepted no window. It differs from the -1.0 that scan
// presets, so a fruitless scan can be told from a refused call.
const double kNone = 1.1754943508222875e-38;
// Preset for the output rectangle. No real window has negative sides, so finding this value
// afterwards proves that nothing was written.
const ot_recti kUntouched = {-7, -7, -7, -7};

struct ScanResult {
    kem_err rc;
    double confidence;
    ot_recti rect;
};

ScanResult scan(Detector& d, const Frame& f, float bw, float bh, float scale, unsigned selector) {
    // The presets must go in before the call: the tests read them back to see which outputs
    // sod_detection left alone.
    ScanResult r{0, -1.0, kUntouched};
    r.rc = sod_detection(&d.sod, f.data(), f.width, f.height, bw, bh, scale, &r.confidence, &r.rect, selector);
    return r;
}

bool same(const ot_recti& a, const ot_recti& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// Expected corners follow from the room left for the window: rx = 50 - 20 = 30 and ry = 40 - 10 =
// 30, halved to 15. Selector 0 starts top right, 1 bottom left, 2 bottom right, 3 in the middle at
// 30 / 4 = 7, and 4 top left. With rx = 1 the half is 0, so a range from 0 to the half is empty,
// while the one from the half to rx still holds corner 0.
TEST(Scan, SubAreasStartAtTheirFirstCornerAndTiesKeepIt) {
    // Every window scores 1.0: the first window of the sub-area wins, later equal ones do not replace it.
    const struct { int fw, fh; unsigned sel; bool found; int x, y; } cases[] = {
        {50, 40, 0, true, 15, 0}, {50, 40, 1, true, 0, 15}, {50, 40, 2, true, 15, 15},
        {50, 40, 3, true, 7, 7},  {50, 40, 4, true, 0, 0},
        // rx = ry = 1: only the bottom-right sub-area holds a corner.
        {21, 11, 0, false, 0, 0}, {21, 11, 1, false, 0, 0}, {21, 11, 2, true, 0, 0},
        {21, 11, 3, false, 0, 0}, {21, 11, 4, false, 0, 0},
        // Window as large as the frame.
        {20, 10, 2, false, 0, 0},
    };
    for (const auto& c : cases) {
        const Frame f = random_frame(c.fw, c.fh, 1, 5);
        Detector d;
        ASSERT_EQ(d.prepare(f), kem_success);
        // A variance cannot be negative, so a threshold of -1 lets all windows through to the
        // model.
        d.sod.bvar = -1.0f;
        // Zero weights and bias -1 give 0 - (-1) = 1.0 whatever the pixels are, which produces the
        // ties.
        d.give_model(-1.0, [](int) { return 0.0; });
        const ScanResult r = scan(d, f, 20.0f, 10.0f, 1.0f, c.sel);
        ASSERT_EQ(r.rc, kem_success);
        if (c.found) {
            EXPECT_EQ(r.confidence, 1.0) << c.fw << " sel " << c.sel;
            EXPECT_TRUE(same(r.rect, {c.x, c.y, 20, 10})) << c.fw << " sel " << c.sel << ": " << r.rect.x << "," << r.rect.y;
        } else {
            EXPECT_EQ(r.confidence, kNone) << c.fw << " sel " << c.sel;
            EXPECT_TRUE(same(r.rect, kUntouched)) << c.fw << " sel " << c.sel;
        }
    }
}

// Luma does not change with y, so lower rows can only tie and y stays 0. In x the corners visited
// are 0, 2, 4 up to 32; a step of one column would end on 33 instead. The ramp reaches 3 * 79 =
// 237 and so never wraps in a byte.
TEST(Scan, ImprovingWindowsAreFollowedTwoColumnsAtATime) {
    // Luma grows to the right and the model rewards bright luma bins, so each
    // window beats the last; the scan steps by 2 and ends on the last such corner.
    const Frame f = dettest::make_frame(80, 30, 1, [](int x, int) { return uint8_t(3 * x); });
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    d.sod.bvar = -1.0f;
    // The first 16 entries of a 112-entry block weigh 0 to 15, so pixels that move to a brighter
    // bin raise the score.
    d.give_model(0.0, [](int j) { return (j % 112) < 16 ? double(j % 112) : 0.0; });
    const ScanResult r = scan(d, f, 12.0f, 12.0f, 1.0f, 4);  // rx = 68: x in [0, 34), y in [0, 9)
    ASSERT_EQ(r.rc, kem_success);
    EXPECT_TRUE(same(r.rect, {32, 0, 12, 12})) << r.rect.x << "," << r.rect.y;
    EXPECT_GT(r.confidence, 0.0);
}

TEST(Scan, FlatWindowsAreNotClassified) {
    const Frame f = random_frame(60, 40, 1, 9);
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    // 8-bit pixels have a variance of at most 127.5 * 127.5 = 16256.25, far below this threshold,
    // so even random texture counts as flat. The model would score 1.0 everywhere, hence a
    // classified window would show up in the result.
    d.sod.bvar = 1e9f;
    d.give_model(-1.0, [](int) { return 0.0; });
    const ScanResult r = scan(d, f, 10.0f, 10.0f, 1.0f, 3);
    EXPECT_EQ(r.rc, kem_success);
    EXPECT_EQ(r.confidence, kNone);
    EXPECT_TRUE(same(r.rect, kUntouched));
}

// A classification that fails counts as a window without a hit: it is logged, but the scan still
// returns success. The first scan has to run before give_model, which would make classification
// work.
TEST(Scan, NoDetectionWithoutModelOrWithWindowsUnderThreePixels) {
    const Frame f = random_frame(60, 40, 1, 9);
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    d.sod.bvar = -1.0f;
    {
        kemtest::LogCapture cap;  // no finish step yet: every classification fails
        const ScanResult r = scan(d, f, 10.0f, 10.0f, 1.0f, 2);
        EXPECT_EQ(r.rc, kem_success);
        EXPECT_EQ(r.confidence, kNone);
        EXPECT_TRUE(same(r.rect, kUntouched));
        EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_status)  @ sod_classification()"));
    }
    d.give_model(-1.0, [](int) { return 0.0; });
    // A window too small to classify is an empty result, not a bad argument, so success is
    // expected here while a negative scale is refused in the next test.
    for (float scale : {0.0f, 0.2f}) {  // windows 0 x 0 and 2 x 2
        const ScanResult r = scan(d, f, 10.0f, 10.0f, scale, 2);
        EXPECT_EQ(r.rc, kem_success) << scale;
        EXPECT_EQ(r.confidence, kNone) << scale;
        EXPECT_TRUE(same(r.rect, kUntouched)) << scale;
    }
}

TEST(Scan, RefusesBadArguments) {
    const Frame f = random_frame(60, 40, 1, 9);
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    d.give_model(-1.0, [](int) { return 0.0; });
    // The cases step just outside the limits: selector 5 where 4 is the last, width 61 in a frame
    // of 60, and 35 * 1.2 = 42 rows in a frame of 40. NaN compares false with everything, so a
    // plain "too small or too large" check would let it pass, and 3e9 does not fit a 32-bit int.
    const struct { float bw, bh, scale; unsigned sel; } cases[] = {
        {10, 10, 1.0f, 5}, {10, 10, 1.0f, 99}, {10, 10, -0.5f, 0}, {-1, 10, 1.0f, 0}, {61, 10, 1.0f, 0}, {10, 35, 1.2f, 0},
        {10, 10, NAN, 0}, {NAN, 10, 1.0f, 0}, {10, 10, INFINITY, 0}, {3e9f, 10, 1.0f, 0},
    };
    for (const auto& c : cases) {
        kemtest::LogCapture cap;
        const ScanResult r = scan(d, f, c.bw, c.bh, c.scale, c.sel);
        EXPECT_EQ(r.rc, kem_err_invalid_argument) << c.bw << " " << c.bh << " " << c.scale << " " << c.sel;
        // A refused call must leave the preset confidence as it was.
        EXPECT_EQ(r.confidence, -1.0);
        EXPECT_TRUE(cap.contains("@ sod_detection()"));
    }
}

TEST(Classification, ScoreIsWeightsTimesFeaturesMinusBias) {
    const Frame f = dettest::make_frame(40, 40, 1, [](int, int) { return uint8_t(128); });
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    const ot_recti w = {2, 2, 30, 30};  // bins 8, 24, 40, 48 of every block hold 0.5
    double score = 99.0;
    const struct { double bias; double w8; int label; double score; } cases[] = {
        {0.0, 0.0, 1, 0.0},           // exactly 0 classifies as object
        {0.25, 0.0, -1, -0.25},
        {1.0, 1.0, 1, 9 * 0.5 - 1.0},  // nine blocks, bin 8 weighted 1
        {5.0, 1.0, -1, 4.5 - 5.0},
    };
    for (const auto& c : cases) {
        // The remainder puts the weight on the same bin of all nine blocks: entries 8, 120, 232
        // and so on up to 904. Nine bins of 0.5 add up to 4.5 before the bias is taken off.
        d.give_model(c.bias, [&](int j) { return j % 112 == 8 ? c.w8 : 0.0; });
        EXPECT_EQ(sod_classification(&d.sod, f.data(), 40, 40, d.sod.ecslbp, &w, &score), c.label);
        EXPECT_DOUBLE_EQ(score, c.score);
    }
    // A NaN score is not >= 0, so the label must fall to -1 and not to object.
    d.give_model(0.0, [](int) { return std::nan(""); });
    EXPECT_EQ(sod_classification(&d.sod, f.data(), 40, 40, d.sod.ecslbp, &w, &score), -1);

    kemtest::LogCapture cap;
    // The calls above have written score, so it is set again to show that a failing call leaves it
    // alone.
    score = 99.0;
    const ot_recti thin = {2, 2, 2, 30};
    EXPECT_EQ(sod_classification(&d.sod, f.data(), 40, 40, d.sod.ecslbp, &thin, &score), kem_err_invalid_argument);
    EXPECT_EQ(score, 99.0);
    EXPECT_TRUE(cap.contains("from calc_sod_feature(sod, img, width, height, ecslbp, candidate, sod->candidate)"));
    EXPECT_EQ(sod_classification(&d.sod, f.data(), 40, 40, nullptr, &w, &score), kem_err_invalid_argument);
}

namespace {

// The NV12 and YUY2 builders behind a slot the scan does not know, so that it
// classifies every window through sod_classification.
kem_err plain_nv12(const uint8_t* img, int width, int height, const ot_recti* w, float* hist) {
    return get_color_histogram_nv12(img, width, height, w, hist);
}
kem_err plain_yuy2(const uint8_t* img, int width, int height, const ot_recti* w, float* hist) {
    return get_color_histogram_yuy2(img, width, height, w, hist);
}

// A frame with flat patches (windows the variance filter skips) beside texture.
Frame patchy_frame(int width, int height, int format, unsigned seed) {
    Frame f = random_frame(width, height, format, seed);
    const Frame flat = dettest::make_frame(width, height, format, [](int x, int y) {
        return uint8_t(((x / 9 + y / 7) % 3 == 0) ? 90 : 0);
    });
    // In the mask 0 means "keep the random byte" and 90 replaces it. Columns 0 to 8 of rows 0 to 6
    // give (0 + 0) % 3 = 0 and become flat; columns 9 to 17 of those rows give 1 and stay
    // textured.
    for (size_t i = 0; i < f.bytes.size(); ++i)
        if (flat.bytes[i]) f.bytes[i] = flat.bytes[i];
    return f;
}

}  // namespace

TEST(ScanCounts, MovingTwoRowsDownEqualsCountingAgain) {
    // Windows of every cell-height parity, cells one row high, odd widths and
    // windows ending at the frame's last column (where YUY2 walks stop short).
    const ot_recti windows[] = {{0, 0, 9, 9},   {3, 1, 10, 11}, {1, 4, 13, 3},  {5, 2, 11, 5},
                                {0, 7, 37, 20}, {26, 3, 11, 8}, {24, 0, 13, 26}, {2, 5, 4, 4}};
    for (int format : {1, 2}) {
        const Frame f = random_frame(37, 29, format, 40 + format);
        Detector d;
        ASSERT_EQ(d.prepare(f), kem_success);
        for (const ot_recti& w : windows) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " window " << w.x << "," << w.y << " "
                                              << w.width << "x" << w.height);
            // The slide needs two spare rows below the window. {0, 7, 37, 20} uses the frame up
            // exactly: 7 + 2 + 20 = 29.
            ASSERT_LE(w.y + 2 + w.height, f.height);
            kem_detector::scan_counts moved, fresh;
            ASSERT_TRUE(kem_detector::count_scan_window(&d.sod, f.data(), f.width, f.height, d.sod.ecslbp, &w, &moved));
            // The slide takes the old window and updates the counts in place, so they must first
            // have been counted for that same window.
            ASSERT_TRUE(kem_detector::slide_scan_window(&d.sod, f.data(), f.width, f.height, d.sod.ecslbp, &w, &moved));
            const ot_recti down = {w.x, w.y + 2, w.width, w.height};
            ASSERT_TRUE(kem_detector::count_scan_window(&d.sod, f.data(), f.width, f.height, d.sod.ecslbp, &down, &fresh));
            // Bytes are compared, so a member added to scan_counts has to be filled alike by both
            // functions.
            EXPECT_EQ(std::memcmp(&moved, &fresh, sizeof moved), 0);
            // And the counts give calc_sod_feature's floats.
            std::vector<float> from_counts(FEATUREVECTOR_SIZE), direct(FEATUREVECTOR_SIZE);
            kem_detector::scan_feature(fresh, &down, from_counts.data());
            ASSERT_EQ(calc_sod_feature(&d.sod, f.data(), f.width, f.height, d.sod.ecslbp, &down, direct.data()),
                      kem_success);
            EXPECT_EQ(std::memcmp(from_counts.data(), direct.data(), FEATUREVECTOR_SIZE * sizeof(float)), 0);
        }
    }
}

TEST(Scan, CountedScanFindsWhatWindowByWindowClassificationFinds) {
    struct Case {
        int format, width, height;
        float bw, bh;
        unsigned selector;
        float bvar;
    };
    // Together the cases cover both formats and all five sub-areas. A threshold of -1 classifies
    // all windows, while 300 lets the variance filter skip the flat patches.
    const Case cases[] = {
        {1, 96, 72, 21.0f, 17.0f, 4, -1.0f},   {1, 96, 72, 21.0f, 17.0f, 3, 300.0f},
        {2, 95, 70, 20.0f, 23.0f, 2, -1.0f},   {2, 95, 70, 13.0f, 9.0f, 0, 300.0f},
        {1, 160, 120, 30.0f, 40.0f, 1, 300.0f}, {2, 64, 48, 5.0f, 5.0f, 4, 300.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " " << c.width << "x" << c.height << " window "
                                          << c.bw << "x" << c.bh << " sub-area " << c.selector);
        const Frame f = patchy_frame(c.width, c.height, c.format, 7 * c.width + c.selector);
        // Weights that make the best window move around the frame.
        auto weight = [](int j) { return std::sin(0.37 * j) * (1.0 + (j % 7)); };
        Detector counted, plain;
        ASSERT_EQ(counted.prepare(f), kem_success);
        ASSERT_EQ(plain.prepare(f), kem_success);
        // Set after prepare, so that the replacement is what the scan finds in the slot.
        plain.sod.get_color_histogram = c.format == 1 ? plain_nv12 : plain_yuy2;
        for (Detector* d : {&counted, &plain}) {
            d->sod.bvar = c.bvar;
            d->give_model(0.01, weight);
        }
        const ScanResult a = scan(counted, f, c.bw, c.bh, 1.0f, c.selector);
        const ScanResult b = scan(plain, f, c.bw, c.bh, 1.0f, c.selector);
        ASSERT_EQ(a.rc, kem_success);
        ASSERT_EQ(b.rc, kem_success);
        // No tolerance is allowed: both paths must add the same floats in the same way, or a near
        // tie could pick another window.
        EXPECT_EQ(std::memcmp(&a.confidence, &b.confidence, sizeof(double)), 0) << a.confidence << " " << b.confidence;
        EXPECT_TRUE(same(a.rect, b.rect));
        // The last window's feature vector stays in the record either way.
        EXPECT_EQ(std::memcmp(counted.sod.candidate, plain.sod.candidate, FEATUREVECTOR_SIZE * sizeof(float)), 0);
    }
}
