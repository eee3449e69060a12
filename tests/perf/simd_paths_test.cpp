// Fast paths against their portable references on random inputs: every
// result must be the same bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "detector/detector_record.h"
#include "kem/kem_detector.h"
#include "support/cpu.h"
#include "svm/kcache.h"

namespace {

bool have(kem::cpu_level_t level) { return kem::cpu_detected_level() >= level; }

template <typename T>
bool same_bits(const T* a, const T* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(T)) == 0;
}

}  // namespace

TEST(SvmDot4, Avx2MatchesPortableForEveryLengthAndOffset) {
    if (!have(kem::cpu_level_avx2)) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::vector<double> a(1020), b(4 * 1020);
    for (double& x : a) x = u(rng);  // float-valued, like the feature vectors
    for (double& x : b) x = u(rng);
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 1007, 1008, 1011}) {
        for (int off : {0, 1, 3}) {
            const double* bs[4] = {b.data() + off, b.data() + 1020 + 2 * off, b.data() + 2040 + 1, b.data() + 3060};
            double want[4], got[4];
            kem::svm_dot4_c(a.data() + off, bs, n, want);
            kem::svm_dot4_avx2(a.data() + off, bs, n, got);
            EXPECT_TRUE(same_bits(want, got, 4)) << "n " << n << " offset " << off;
        }
    }
    // Large magnitudes and cancellation make a changed summation order visible.
    std::uniform_real_distribution<double> wide(-1e12, 1e12);
    for (double& x : a) x = wide(rng);
    for (double& x : b) x = wide(rng) * 1e-9;
    const double* bs[4] = {b.data(), b.data() + 1020, b.data() + 2040, b.data() + 3060};
    double want[4], got[4];
    kem::svm_dot4_c(a.data(), bs, 1008, want);
    kem::svm_dot4_avx2(a.data(), bs, 1008, got);
    EXPECT_TRUE(same_bits(want, got, 4));
}

namespace {

// calc_sod_feature as the slot walks define it: clear, add cell by cell, divide.
void feature_by_walks(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                      const uint8_t* codes, const ot_recti& win, float* out) {
    const int cw = win.width / 3, ch = win.height / 3;
    std::memset(out, 0, FEATUREVECTOR_SIZE * sizeof(float));
    for (int gj = 0; gj < NXGRID; ++gj)
        for (int gi = 0; gi < NXGRID; ++gi) {
            const ot_recti cell = {win.x + gi * cw, win.y + gj * ch, cw, ch};
            float* block = out + (gj * NXGRID + gi) * (CHISTO_SIZE + TEXTUREHISTO_SIZE);
            sod->get_color_histogram(img, width, height, &cell, block);
            get_ecslbp_histogram(codes, width, height, &cell, block + CHISTO_SIZE);
        }
    const float divisor = static_cast<float>(2 * cw * ch);
    for (int i = 0; i < FEATUREVECTOR_SIZE; ++i) out[i] /= divisor;
}

}  // namespace

TEST(FeatureByCounts, SameFloatsAsTheHistogramWalks) {
    std::mt19937 rng(5);
    for (int format : {1, 2}) {
        for (int size : {0, 1}) {
            const int width = size ? 161 + (format == 1 ? 1 : 0) : 64, height = size ? 97 + (format == 1 ? 1 : 0) : 48;
            std::vector<uint8_t> img(static_cast<size_t>(width) * height * 2), codes(static_cast<size_t>(width) * height);
            // Few distinct values: long runs of one bin, as flat image areas give.
            for (auto& b : img) b = static_cast<uint8_t>((rng() % 4) * 60 + rng() % 3);
            for (auto& c : codes) c = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 64 : 0);
            svm_online_detector sod;
            std::memset(&sod, 0, sizeof sod);
            sod.get_color_histogram = format == 1 ? get_color_histogram_nv12 : get_color_histogram_yuy2;
            for (int trial = 0; trial < 300; ++trial) {
                ot_recti win;
                win.width = 3 + static_cast<int>(rng() % (width - 3));
                win.height = 3 + static_cast<int>(rng() % (height - 3));
                win.x = static_cast<int>(rng() % (width - win.width + 1));
                win.y = static_cast<int>(rng() % (height - win.height + 1));
                if (trial == 0) win = {width - 31, height - 20, 31, 20};  // odd width at the right edge
                float want[FEATUREVECTOR_SIZE], got[FEATUREVECTOR_SIZE];
                feature_by_walks(&sod, img.data(), width, height, codes.data(), win, want);
                ASSERT_TRUE(kem_detector::feature_by_counts(&sod, img.data(), width, height, codes.data(), &win, got));
                ASSERT_TRUE(same_bits(want, got, FEATUREVECTOR_SIZE))
                    << "format " << format << " window " << win.x << "," << win.y << " " << win.width << "x"
                    << win.height;
            }
        }
    }
}

TEST(FeatureByCounts, OtherColourSlotTakesTheWalks) {
    svm_online_detector sod;
    std::memset(&sod, 0, sizeof sod);
    sod.get_color_histogram = [](const uint8_t*, int, int, const ot_recti*, float*) -> kem_err { return kem_success; };
    std::vector<uint8_t> img(64 * 48 * 2), codes(64 * 48);
    const ot_recti win = {0, 0, 30, 30};
    float out[FEATUREVECTOR_SIZE];
    EXPECT_FALSE(kem_detector::feature_by_counts(&sod, img.data(), 64, 48, codes.data(), &win, out));
}
