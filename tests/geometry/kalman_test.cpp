/*
 * Checks the one-dimensional integer Kalman filter by setting up a state, running single steps and
 * comparing the resulting fields with values worked out by hand. The aggregate initialisers list
 * value, rate, the four covariances, the four process noises and r, in that order. Each step
 * predicts over dt first and then corrects with the measurement, so the expected numbers start
 * from the predicted covariance.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kem/kem_geometry.h"

namespace {

kem_kalmanfilter1d32i filter_with(int value, int cov00, int r) {
    kem_kalmanfilter1d32i kf;
    kem_kalmanfilter1d32i_init(&kf, &value, cov00);
    kf.r = r;
    return kf;
}

}  // namespace

TEST(Kalman, InitZeroesEverythingButValueAndCov00) {
    kem_kalmanfilter1d32i kf;
    // The fill pattern makes a field that init forgets to write show up in the memcmp below.
    std::memset(&kf, 0x5a, sizeof kf);
    const int v = 42;
    kem_kalmanfilter1d32i_init(&kf, &v, 7);
    const kem_kalmanfilter1d32i want{42, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&kf, &want, sizeof kf), 0);
    kem_kalmanfilter1d32i_init(&kf, nullptr, 3);
    EXPECT_EQ(kf.value, 0);
    EXPECT_EQ(kf.cov00, 3);
}

TEST(Kalman, OneStepTruncatesTowardZero) {
    // The variance is 100 and so is the noise, so half the measurement is taken: 51 * 100 / 200 is
    // 25.5 and becomes 25. The row for -51 tells truncation from flooring, which would give -26.
    const struct { int z, filtered; } cases[] = {{50, 25}, {51, 25}, {-51, -25}, {0, 0}};
    for (const auto& c : cases) {
        kem_kalmanfilter1d32i kf = filter_with(0, 100, 100);
        int out = 12345;
        kem_kalmanfilter1d32i_filter(&kf, &c.z, 1, &out);
        EXPECT_EQ(out, c.filtered) << c.z;
        EXPECT_EQ(kf.value, c.filtered);
        EXPECT_EQ(kf.rate, 0);
        EXPECT_EQ(kf.cov00, 50);
        EXPECT_EQ(kf.cov01, 0);
        EXPECT_EQ(kf.cov10, 0);
        EXPECT_EQ(kf.cov11, 0);
        EXPECT_EQ(kf.r, 100);  // noise untouched
    }
}

TEST(Kalman, RateAndCovarianceFollowThePrediction) {
    // State (10, 2) with a full covariance, dt = 3.
    kem_kalmanfilter1d32i kf{10, 2, 40, 4, 6, 8, 1, 2, 3, 4, 20};
    const int z = 30;
    int out = 0;
    kem_kalmanfilter1d32i_filter(&kf, &z, 3, &out);
    // v' = 16; P'00 = 40 + 18 + 3 * (4 + 24) + 1 = 143; P'01 = 4 + 24 + 2 = 30;
    // P'10 = 6 + 24 + 3 = 33; P'11 = 12; y = 14; S = 163.
    EXPECT_EQ(out, 16 + 14 * 143 / 163);
    // The rate's gain uses P'10 = 33 and not P'01 = 30; the unequal covariances reveal a swap. 462
    // / 163 truncates to 2, so the rate becomes 4.
    EXPECT_EQ(kf.rate, 2 + 14 * 33 / 163);
    EXPECT_EQ(kf.cov00, static_cast<int>(20.0 * 143 / 163));
    EXPECT_EQ(kf.cov01, static_cast<int>(20.0 * 30 / 163));
    EXPECT_EQ(kf.cov10, static_cast<int>((143.0 * -33 + 33.0 * 163) / 163));
    EXPECT_EQ(kf.cov11, static_cast<int>((30.0 * -33 + 12.0 * 163) / 163));
    EXPECT_EQ(kf.q00, 1);
    EXPECT_EQ(kf.q11, 4);
}

TEST(Kalman, ZeroInnovationVarianceKeepsThePrediction) {
    // With all noise 0 the covariance is 0 after one step; the next step has
    // S = 0 and must neither divide by it nor lose the motion.
    kem_kalmanfilter1d32i kf{100, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int z = 500;
    int out = 0;
    kem_kalmanfilter1d32i_filter(&kf, &z, 2, &out);
    EXPECT_EQ(out, 110);
    EXPECT_EQ(kf.value, 110);
    EXPECT_EQ(kf.rate, 5);
    EXPECT_EQ(kf.cov00, 0);
    // S = 0 with non-zero parts: P'00 = 7 + 0 + 0 and r = -7.
    kem_kalmanfilter1d32i odd{0, 0, 7, 1, 2, 3, 0, 0, 0, 0, -7};
    kem_kalmanfilter1d32i_filter(&odd, &z, 0, &out);
    // The measurement of 500 is ignored and the predicted covariance is stored unchanged.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(odd.cov00, 7);
    EXPECT_EQ(odd.cov11, 3);
}

TEST(Kalman, MissingPointers) {
    kem_kalmanfilter1d32i kf = filter_with(0, 100, 100);
    kem_kalmanfilter1d32i_filter(&kf, nullptr, 1, nullptr);
    // An unchanged cov00 shows that the prediction was skipped too, not only the correction.
    EXPECT_EQ(kf.cov00, 100);  // nothing happened
    const int z = 50;
    kem_kalmanfilter1d32i_filter(&kf, &z, 1, nullptr);  // output optional
    EXPECT_EQ(kf.value, 25);
    kem_kalmanfilter1d32i_filter(nullptr, &z, 1, nullptr);
    kem_kalmanfilter1d32i_init(nullptr, &z, 1);
}
