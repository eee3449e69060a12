/*
 * Checks the integer math routines against fixed examples and against the floating-point functions
 * of the standard library. The tables come first, because the trigonometric functions are then
 * compared with values derived from them by symmetry. Cosines and sines in degrees carry 16
 * fraction bits, while tangents and the five-degree rotation tables carry 10. The arctangent and
 * square root tests pin down approximate results, so their examples include values that differ
 * from the correctly rounded ones.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "kem/kem_imgproc.h"
#include "kem/kem_math.h"

TEST(MathTables, KnownEntries) {
    const struct { int d, cos, tan; } cases[] = {
        {0, 65536, 0}, {1, 65526, 18}, {30, 56755, 591}, {45, 46340, 1024},
        {60, 32767, 1774}, {80, 11380, 5807}, {89, 1143, 58665}, {90, 0, 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kem_math_cosi16_d_table[c.d], c.cos) << c.d;
        EXPECT_EQ(kem_math_tan_d_table[c.d], c.tan) << c.d;
    }
    for (int d = 0; d <= 90; ++d) {
        EXPECT_EQ(kem_math_cos_tiny_table[d], kem_math_cosi16_d_table[d]) << d;
        // The entry for 60 is 32767, although 65536 * 0.5 is exactly 32768, so the formula below
        // cannot cover it.
        if (d != 60) {
            // The cosine entries are floored, unlike the rounded tangents. The small addend keeps
            // a product that lands a hair below a whole number from losing one.
            EXPECT_EQ(kem_math_cosi16_d_table[d], static_cast<int>(std::floor(65536 * std::cos(d * M_PI / 180) + 1e-9)))
                << d;
        }
        // The tangent of 90 degrees has no finite value; its entry is the largest int.
        if (d < 90) {
            EXPECT_EQ(kem_math_tan_d_table[d], static_cast<int>(std::lround(1024 * std::tan(d * M_PI / 180)))) << d;
        }
        if (d > 0) {
            EXPECT_LT(kem_math_cosi16_d_table[d], kem_math_cosi16_d_table[d - 1]);
        }
    }
}

TEST(MathTables, RotationTablesInFiveDegreeSteps) {
    const struct { int i, cos, sin; } cases[] = {
        {0, -1024, 0}, {1, -1020, -89}, {18, 0, -1024}, {36, 1024, 0}, {54, 0, 1024}, {72, -1024, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cos_shift10[c.i], c.cos) << c.i;
        EXPECT_EQ(sin_shift10[c.i], c.sin) << c.i;
    }
    for (int i = 0; i < 73; ++i) {
        // Index i stands for 5 * i - 180 degrees, so 73 entries include both ends. Index 1 is -175
        // degrees, whose cosine times 1024 rounds to -1020.
        const double a = (5 * i - 180) * M_PI / 180;
        EXPECT_EQ(cos_shift10[i], static_cast<int>(std::lround(1024 * std::cos(a)))) << i;
        EXPECT_EQ(sin_shift10[i], static_cast<int>(std::lround(1024 * std::sin(a)))) << i;
    }
}

TEST(MathTrig, ExamplesAndNormalisation) {
    EXPECT_EQ(kem_math_cosi16_d(120), -32767);
    EXPECT_EQ(kem_math_sini16_d(225), -46340);
    EXPECT_EQ(kem_math_cosi16_d(-30), 56755);
    EXPECT_EQ(kem_math_sini16_d(-361), -1143);
    EXPECT_EQ(kem_math_cosi16_d(720), 65536);
    EXPECT_EQ(kem_math_cosi16_d(60), 32767);
    EXPECT_EQ(kem_math_cosi16_d(90), 0);
    EXPECT_EQ(kem_math_sini16_d(90), 65536);
    // Whole-range sweep: the four functions agree, the angle is taken modulo
    // 360 (also at the ends of the int range), and the values follow the
    // quarter-wave symmetry of the table.
    const int extremes[] = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1};
    for (int a : extremes) {
        // The remainder of a negative angle is negative in C++, hence the added turn: INT_MIN %
        // 360 is -128, which becomes 232.
        const int m = static_cast<int>(((static_cast<long long>(a) % 360) + 360) % 360);
        EXPECT_EQ(kem_math_cosi16_d(a), kem_math_cosi16_d(m)) << a;
        EXPECT_EQ(kem_math_sin_tiny(a), kem_math_sini16_d(m)) << a;
    }
    for (int a = -1080; a <= 1080; ++a) {
        const int m = ((a % 360) + 360) % 360;
        const int c = kem_math_cosi16_d(a), s = kem_math_sini16_d(a);
        ASSERT_EQ(c, kem_math_cos_tiny(a)) << a;
        ASSERT_EQ(s, kem_math_sin_tiny(a)) << a;
        ASSERT_EQ(c, kem_math_cosi16_d(m)) << a;
        ASSERT_EQ(s, kem_math_sini16_d(m)) << a;
        // Flooring loses less than 1 and the entry for 60 is off by exactly 1, so 1.01 leaves a
        // little room for floating-point error.
        ASSERT_NEAR(c, 65536 * std::cos(a * M_PI / 180), 1.01) << a;
        ASSERT_NEAR(s, 65536 * std::sin(a * M_PI / 180), 1.01) << a;
        ASSERT_EQ(s, kem_math_cosi16_d(90 - a)) << a;
    }
    EXPECT_EQ(kem_math_cos(0.0), 1.0);
    EXPECT_DOUBLE_EQ(kem_math_sin(M_PI / 6), std::sin(M_PI / 6));
}

TEST(MathArctan, ExamplesAndLastProbe) {
    // Arguments are y before x. The results follow neither truncation nor rounding throughout: (1,
    // 2) is 26.57 degrees and gives 26, while (3, 4) is 36.87 and gives 37.
    const struct { int y, x, deg; } cases[] = {
        {1, 1, 45}, {1, 2, 26}, {3, 4, 37}, {1, -1, 135}, {-1, -1, -135}, {-1, 1, -45},
        {0, -5, 180}, {0, 5, 0}, {0, 0, 90}, {-3, 0, -90}, {57, 1, 89}, {59, 1, 90}, {-59, 1, -90},
        {58, 1, 90}, {INT_MIN, INT_MIN, -135}, {INT_MAX, 1, 90}, {1, INT_MIN, 180},
    };
    for (const auto& c : cases) EXPECT_EQ(kem_math_arctan(c.y, c.x), c.deg) << c.y << "," << c.x;
    // The search stops at its last probe, so the result stays within a degree
    // of the true angle and inside -179 ... 180.
    for (int y = -60; y <= 60; y += 7)
        for (int x = -60; x <= 60; x += 3) {
            const int a = kem_math_arctan(y, x);
            ASSERT_GE(a, -179);
            ASSERT_LE(a, 180);
            if (x == 0) continue;
            double want = std::atan2(y, x) * 180 / M_PI;
            if (y == 0 && x < 0) want = 180;
            double diff = std::fabs(a - want);
            // Angles meet at the half turn, so 180 against -179.5 counts as 0.5 apart and not
            // 359.5.
            if (diff > 180) diff = 360 - diff;
            ASSERT_LT(diff, 1.5) << y << "," << x;
        }
}

TEST(MathSqrt, NewtonSteps) {
    // The result may be one above the floored root, as for 3, 8 and 99. Negative input is read as
    // unsigned: -1 is 4294967295, whose root comes out as 65536.
    const struct { int n, root; } cases[] = {
        {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {8, 3}, {15, 4}, {16, 4}, {24, 5}, {99, 10},
        {1000000, 1000}, {2147483647, 46341}, {-1, 65536}, {INT_MIN, 46341},
    };
    for (const auto& c : cases) EXPECT_EQ(kem_math_sqrt(c.n), c.root) << c.n;
    // Ends within one of the true root everywhere (and terminates).
    for (long long n = 3; n < (1ll << 32); n = n * 5 / 4 + 1) {
        // Values from 2^31 up reach the function as negative ints. The + 1 in the loop step is
        // needed at the start, where 3 * 5 / 4 is 3 again.
        const unsigned u = static_cast<unsigned>(n);
        const double root = std::sqrt(static_cast<double>(u));
        ASSERT_NEAR(kem_math_sqrt(static_cast<int>(u)), root, 1.0) << u;
    }
}
