#include <gtest/gtest.h>

#include <cmath>

#include "common/log_capture.h"
#include "detector_fixture.h"

using dettest::Detector;
using dettest::Frame;
using dettest::make_frame;
using dettest::random_frame;

namespace {

const int kBlock = CHISTO_SIZE + TEXTUREHISTO_SIZE;

std::vector<float> feature_of(const Frame& f, const ot_recti& window) {
    Detector d;
    EXPECT_EQ(d.prepare(f), kem_success);
    std::vector<float> v(FEATUREVECTOR_SIZE, -1.0f);
    EXPECT_EQ(calc_sod_feature(&d.sod, f.data(), f.width, f.height, d.sod.ecslbp, &window, v.data()), kem_success);
    return v;
}

// Sums of the luma, U, V and texture bins of block k.
struct BlockSums {
    double y = 0, u = 0, v = 0, t = 0;
};
BlockSums sums(const std::vector<float>& fv, int k) {
    BlockSums s;
    for (int i = 0; i < 16; ++i) {
        s.y += fv[k * kBlock + i];
        s.u += fv[k * kBlock + 16 + i];
        s.v += fv[k * kBlock + 32 + i];
    }
    for (int i = 0; i < TEXTUREHISTO_SIZE; ++i) s.t += fv[k * kBlock + CHISTO_SIZE + i];
    return s;
}

}  // namespace

TEST(FeatureVector, UniformGreyWindow) {
    const Frame f = make_frame(40, 40, 1, [](int, int) { return uint8_t(128); });
    const auto fv = feature_of(f, {2, 2, 30, 30});
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < kBlock; ++i) {
            const bool set = i == 8 || i == 24 || i == 40 || i == 48;
            ASSERT_EQ(fv[k * kBlock + i], set ? 0.5f : 0.0f) << "block " << k << " bin " << i;
        }
}

TEST(FeatureVector, GridCoversOnlyTheTopLeftMultipleOfThree) {
    // Window 31 x 32 at (4, 4): cells of 10 x 10; its last column and last two
    // rows are white and must not show up.
    const Frame f = make_frame(40, 40, 1, [](int x, int y) { return uint8_t((x >= 34 || y >= 34) ? 255 : 100); });
    const auto fv = feature_of(f, {4, 4, 31, 32});
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(fv[k * kBlock + 15], 0.0f) << k;
        EXPECT_EQ(fv[k * kBlock + 6], 0.5f) << k;
        EXPECT_NEAR(sums(fv, k).t, 0.5, 1e-6) << k;
    }
}

TEST(FeatureVector, OddCellsPerFormat) {
    // Window 21 x 21: cells of 7 x 7 (divisor 98). NV12 counts 6 x 6 pixels in
    // the colour bins, YUY2 8 columns x 7 rows; texture always 7 x 7.
    const struct { int format; double y, uv; } cases[] = {{1, 36.0 / 98, 36.0 / 98}, {2, 56.0 / 98, 56.0 / 98}};
    for (const auto& c : cases) {
        const Frame f = random_frame(40, 30, c.format, 21);
        const auto fv = feature_of(f, {3, 2, 21, 21});
        for (int k = 0; k < 9; ++k) {
            const BlockSums s = sums(fv, k);
            EXPECT_NEAR(s.y, c.y, 1e-6) << "format " << c.format << " block " << k;
            EXPECT_NEAR(s.u, c.uv, 1e-6) << "format " << c.format << " block " << k;
            EXPECT_NEAR(s.v, c.uv, 1e-6) << "format " << c.format << " block " << k;
            EXPECT_NEAR(s.t, 0.5, 1e-6) << "format " << c.format << " block " << k;
        }
    }
}

TEST(FeatureVector, NV12CellsOfOneRowHaveNoColour) {
    const Frame f = random_frame(30, 20, 1, 8);
    const auto fv = feature_of(f, {5, 5, 9, 4});  // cells 3 x 1
    for (int k = 0; k < 9; ++k) {
        const BlockSums s = sums(fv, k);
        EXPECT_EQ(s.y + s.u + s.v, 0.0) << k;
        EXPECT_NEAR(s.t, 0.5, 1e-6) << k;
    }
}

TEST(FeatureVector, TextureBinsAgreeBetweenFormatsForEqualLuma) {
    std::mt19937 rng(3);
    std::vector<uint8_t> luma(50 * 40);
    for (auto& l : luma) l = static_cast<uint8_t>(rng());
    auto fn = [&](int x, int y) { return luma[y * 50 + x]; };
    const auto a = feature_of(make_frame(50, 40, 1, fn, 30, 200), {7, 6, 25, 28});
    const auto b = feature_of(make_frame(50, 40, 2, fn, 30, 200), {7, 6, 25, 28});
    for (int k = 0; k < 9; ++k)
        for (int i = CHISTO_SIZE; i < kBlock; ++i) ASSERT_EQ(a[k * kBlock + i], b[k * kBlock + i]) << k << " " << i;
}

TEST(ColourHistogram, YUY2OddWindowAtTheLastColumnStaysInsideTheFrame) {
    // The buffer is exactly the frame: a read past the last row's end is caught
    // by the sanitizer build. The last group counts its first Y and the chroma
    // byte behind it.
    const Frame f = make_frame(20, 6, 2, [](int x, int) { return uint8_t(16 * (x % 16)); }, 64, 192);
    std::vector<float> hist(CHISTO_SIZE, 0.0f);
    const ot_recti last_row = {15, 5, 5, 1};
    ASSERT_EQ(get_color_histogram_yuy2(f.data(), 20, 6, &last_row, hist.data()), kem_success);
    double y = 0, u = 0, v = 0;
    for (int i = 0; i < 16; ++i) {
        y += hist[i];
        u += hist[16 + i];
        v += hist[32 + i];
    }
    EXPECT_EQ(y, 5.0);
    EXPECT_EQ(hist[19 % 16], 1.0f);  // column 19 counted once, column 20 does not exist
    // Groups start at odd column 15: the first chroma byte of each is a V sample.
    EXPECT_EQ(u, 6.0);
    EXPECT_EQ(v, 4.0);
    EXPECT_EQ(hist[16 + (192 >> 4)], 6.0f);

    // Away from the edge the same window width takes one column more.
    std::fill(hist.begin(), hist.end(), 0.0f);
    const ot_recti inner = {13, 5, 5, 1};
    ASSERT_EQ(get_color_histogram_yuy2(f.data(), 20, 6, &inner, hist.data()), kem_success);
    double inner_y = 0;
    for (int i = 0; i < 16; ++i) inner_y += hist[i];
    EXPECT_EQ(inner_y, 6.0);

    // A whole feature vector whose right cells end at the last column.
    const auto fv = feature_of(f, {5, 0, 15, 6});
    EXPECT_NEAR(sums(fv, 8).y, 0.5, 1e-6);
}

TEST(FeatureVector, RefusesWindowsWithoutCellsOrOutsideTheFrame) {
    const Frame f = random_frame(30, 20, 1, 1);
    Detector d;
    ASSERT_EQ(d.prepare(f), kem_success);
    std::vector<float> v(FEATUREVECTOR_SIZE, 0.0f);
    const ot_recti bad[] = {{0, 0, 2, 10}, {0, 0, 10, 2}, {0, 0, 0, 0}, {-1, 0, 6, 6},
                            {25, 0, 6, 6}, {0, 15, 6, 6}};
    for (const auto& w : bad) {
        kemtest::LogCapture cap;
        EXPECT_EQ(calc_sod_feature(&d.sod, f.data(), 30, 20, d.sod.ecslbp, &w, v.data()), kem_err_invalid_argument);
        EXPECT_TRUE(cap.contains("@ calc_sod_feature()"));
    }
    const ot_recti smallest = {27, 17, 3, 3};
    EXPECT_EQ(calc_sod_feature(&d.sod, f.data(), 30, 20, d.sod.ecslbp, &smallest, v.data()), kem_success);
    for (float x : v) ASSERT_FALSE(std::isnan(x));

    kemtest::LogCapture cap;
    EXPECT_EQ(get_color_histogram_nv12(nullptr, 30, 20, &smallest, v.data()), kem_err_invalid_argument);
    EXPECT_EQ(get_color_histogram_yuy2(f.data(), -1, 20, &smallest, v.data()), kem_err_invalid_argument);
    EXPECT_EQ(get_ecslbp_histogram(d.sod.ecslbp, 30, 20, &smallest, nullptr), kem_err_invalid_argument);
    EXPECT_TRUE(cap.contains("@ get_color_histogram_nv12()"));
    EXPECT_TRUE(cap.contains("@ get_ecslbp_histogram()"));
}
