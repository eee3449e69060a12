// The template tracker's transforms against the plain DFT, at every length the
// tracker uses (and the others the code accepts), and its exact-arithmetic
// circle and exponential against the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "template/cells.h"
#include "template/fft.h"

using kem::tmpl::cpx;

namespace {

// Values run from -10 to 10 in steps of 0.01: a remainder of 0 gives -10, 2000 gives 10. Reseeding
// on each call makes the points depend on n and seed alone, so a failing length can be reproduced.
std::vector<cpx> random_points(int n, unsigned seed) {
    std::srand(seed);
    std::vector<cpx> v(static_cast<size_t>(n));
    for (cpx& c : v) {
        c.re = static_cast<float>(std::rand() % 2001 - 1000) / 100.0f;
        c.im = static_cast<float>(std::rand() % 2001 - 1000) / 100.0f;
    }
    return v;
}

// Largest difference in a single real or imaginary part, not the modulus of the complex
// difference. The loop runs over a's length, so b must hold at least as many points.
double max_error(const std::vector<cpx>& a, const std::vector<cpx>& b) {
    double e = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        e = std::fmax(e, std::fmax(std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im)));
    return e;
}

}  // namespace

TEST(Fft, MatchesTheDftAtEveryLength) {
    for (int n = 2; n <= kem::tmpl::kMaxFft; n *= 2) {
        for (int inverse = 0; inverse <= 1; ++inverse) {
            // The seed differs for each case: n = 4 uses 8 forward and 9 inverse.
            const std::vector<cpx> in = random_points(n, static_cast<unsigned>(n * 2 + inverse));
            std::vector<cpx> want(in.size());
            kem::tmpl::dft_1d(in.data(), want.data(), n, inverse != 0);
            // fft_1d overwrites its argument, so it gets a copy.
            std::vector<cpx> got = in;
            kem::tmpl::fft_1d(got.data(), n, 1, inverse != 0);
            // Inputs up to 10 in magnitude: the sums reach 10 n.
            EXPECT_LT(max_error(got, want), 1e-5 * 10 * n) << "n " << n << " inverse " << inverse;
        }
    }
}

TEST(Fft, GridTransformIsTheDftOfRowsThenColumnsAndComesBack) {
    const int n = kem::tmpl::kGrid;
    const std::vector<cpx> in = random_points(n * n, 7);
    // Reference: the DFT of each row, then of each column.
    std::vector<cpx> want(in.size()), line(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    for (int y = 0; y < n; ++y) kem::tmpl::dft_1d(&in[static_cast<size_t>(y * n)], &want[static_cast<size_t>(y * n)], n, false);
    for (int x = 0; x < n; ++x) {
        // dft_1d takes contiguous points, so column x is gathered from every n-th element,
        // starting at x, and scattered back afterwards.
        for (int y = 0; y < n; ++y) line[static_cast<size_t>(y)] = want[static_cast<size_t>(y * n + x)];
        kem::tmpl::dft_1d(line.data(), out.data(), n, false);
        for (int y = 0; y < n; ++y) want[static_cast<size_t>(y * n + x)] = out[static_cast<size_t>(y)];
    }
    std::vector<cpx> got = in;
    kem::tmpl::fft_2d(got.data(), n, false);
    EXPECT_LT(max_error(got, want), 1e-5 * 10 * n * n);
    // Nothing is divided here, so the inverse itself must include the 1/(n * n) scale for the
    // input to come back.
    kem::tmpl::fft_2d(got.data(), n, true);
    EXPECT_LT(max_error(got, in), 1e-4);
}

TEST(Fft, UnitCircleAndExponentialMatchTheCLibrary) {
    for (int n = 1; n <= kem::tmpl::kMaxFft; n *= 2) {
        std::vector<float> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
        kem::tmpl::unit_circle(n, c.data(), s.data());
        for (int k = 0; k < n; ++k) {
            // The angle grows with k: for n = 4, k = 1 it is pi/2, so the expected pair is (0, 1).
            const double a = 2.0 * M_PI * k / n;
            // Adjacent floats just below 1 are about 6e-8 apart, so this allows roughly one step
            // of error.
            EXPECT_NEAR(c[static_cast<size_t>(k)], std::cos(a), 1e-7) << n << " " << k;
            EXPECT_NEAR(s[static_cast<size_t>(k)], std::sin(a), 1e-7) << n << " " << k;
        }
    }
    for (double x : {0.0, 1e-6, 0.3, 1.0, 2.5, 10.0, 50.0, 300.0}) {
        const double want = std::exp(-x);
        EXPECT_NEAR(kem::tmpl::exp_neg(x), want, 1e-12 * 1024 + want * 1e-12) << x;
        // The absolute bound above, about 1e-9, says little once exp(-x) is tiny: at x = 50 the
        // value is near 2e-22 and even 0 would pass. The ratio checks relative accuracy there, and
        // at x = 300 the divisor, about 5e-131, is still a normal double.
        EXPECT_NEAR(kem::tmpl::exp_neg(x) / want, 1.0, 1e-11) << x;
    }
}
