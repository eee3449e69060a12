// Radix-2 FFT of the template tracker (see fft.h).
#include "fft.h"

#include <cmath>

namespace kem {
namespace tmpl {

namespace {

// Twiddles and bit reversal for one length, built once.
struct plan {
    int n = 0;
    // Only the first n entries of each table are filled.
    float cos_t[kMaxFft];
    float sin_t[kMaxFft];
    int reversed[kMaxFft];
};

// Rounds up, so 32 gives 5 but 48 would give 6 and select the plan for 64. Lengths must therefore
// be powers of two, and at most 64 to stay inside the table.
int log2_of(int n) {
    int l = 0;
    while ((1 << l) < n) ++l;
    return l;
}

struct plans {
    plan p[7];  // lengths 1, 2, 4, ... 64
    plans() {
        for (int l = 0; l <= 6; ++l) {
            plan& q = p[l];
            q.n = 1 << l;
            unit_circle(q.n, q.cos_t, q.sin_t);
            for (int i = 0; i < q.n; ++i) {
                int r = 0;
                // Mirrors the l index bits: with n = 8, i = 3 (011) becomes 6 (110).
                for (int b = 0; b < l; ++b)
                    if (i & (1 << b)) r |= 1 << (l - 1 - b);
                q.reversed[i] = r;
            }
        }
    }
};

const plan& plan_for(int n) {
    // Built on the first call and read-only afterwards; C++ guarantees that this initialisation
    // runs once, even with several threads.
    static const plans all;
    return all.p[log2_of(n)];
}

}  // namespace

void unit_circle(int n, float* cos_out, float* sin_out) {
    // Lengths 1 and 2 have no whole quarter to step through; their roots are just 1 and -1.
    if (n < 4) {
        for (int k = 0; k < n; ++k) {
            cos_out[k] = k == 0 ? 1.0f : -1.0f;
            sin_out[k] = 0.0f;
        }
        return;
    }
    // Halve the quarter turn until the angle is 2 pi / n.
    double c = 0.0, s = 1.0;
    // Half-angle formulas: cos(a/2) = sqrt((1 + cos a) / 2) and sin(a/2) = sin a / (2 cos(a/2)).
    // For n = 8 one pass turns 90 degrees into 45.
    for (int m = 4; m < n; m *= 2) {
        const double ch = std::sqrt((1.0 + c) * 0.5);
        s = s / (2.0 * ch);
        c = ch;
    }
    // Powers of the first root, each taken from the nearest exact quarter
    // (k = q * n / 4 + r) so that errors do not pile up across the circle.
    double pc[kMaxFft / 4 + 1], ps[kMaxFft / 4 + 1];
    pc[0] = 1.0;
    ps[0] = 0.0;
    const int quarter = n / 4;
    for (int r = 1; r <= quarter; ++r) {
        pc[r] = pc[r - 1] * c - ps[r - 1] * s;
        ps[r] = ps[r - 1] * c + pc[r - 1] * s;
    }
    pc[quarter] = 0.0;
    ps[quarter] = 1.0;
    for (int k = 0; k < n; ++k) {
        // With n = 16, k = 6 splits into q = 1, r = 2: 45 degrees turned once by 90 gives 135,
        // which is 6 * 22.5.
        const int q = k / quarter, r = k % quarter;
        double kc = pc[r], ks = ps[r];
        // Rotate by q quarter turns: (c, s) -> (-s, c).
        for (int i = 0; i < q; ++i) {
            const double t = kc;
            kc = -ks;
            ks = t;
        }
        cos_out[k] = static_cast<float>(kc);
        sin_out[k] = static_cast<float>(ks);
    }
}

double exp_neg(double x) {
    // Written as a negation so that NaN also returns 1.
    if (!(x > 0.0)) return 1.0;
    // e^(-x) = (e^(-x / 1024))^1024, the small power by its Taylor series.
    const double t = x / 1024.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 12; ++k) {
        term = term * (-t) / k;
        sum += term;
    }
    // Ten squarings raise the sum to the power 1024, undoing the division above.
    for (int i = 0; i < 10; ++i) sum *= sum;
    return sum;
}

void fft_1d(cpx* data, int n, int step, bool inverse) {
    const plan& p = plan_for(n);
    for (int i = 0; i < n; ++i) {
        const int j = p.reversed[i];
        // Swaps each pair once; without the test the second visit would undo the first.
        if (j > i) {
            const cpx t = data[i * step];
            data[i * step] = data[j * step];
            data[j * step] = t;
        }
    }
    const float sign = inverse ? 1.0f : -1.0f;
    for (int len = 2; len <= n; len *= 2) {
        const int half = len / 2;
        // One table of n roots serves all stages: for n = 32, the stage of length 4 reads every
        // eighth entry.
        const int stride = n / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const float wr = p.cos_t[k * stride];
                const float wi = sign * p.sin_t[k * stride];
                cpx& a = data[(start + k) * step];
                cpx& b = data[(start + k + half) * step];
                const float br = b.re * wr - b.im * wi;
                const float bi = b.re * wi + b.im * wr;
                // b is written before a because both results need the old value of a.
                b.re = a.re - br;
                b.im = a.im - bi;
                a.re = a.re + br;
                a.im = a.im + bi;
            }
        }
    }
    if (inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            data[i * step].re *= scale;
            data[i * step].im *= scale;
        }
    }
}

void fft_2d(cpx* grid, int n, bool inverse) {
    // Rows first, then columns, which start at grid + x with their points n apart. An inverse
    // divides by n in each pass, so by n * n in all.
    for (int y = 0; y < n; ++y) fft_1d(grid + y * n, n, 1, inverse);
    for (int x = 0; x < n; ++x) fft_1d(grid + x, n, n, inverse);
}

// out must not overlap in, since every output reads all inputs.
void dft_1d(const cpx* in, cpx* out, int n, bool inverse) {
    float c[kMaxFft], s[kMaxFft];
    unit_circle(n, c, s);
    const double sign = inverse ? 1.0 : -1.0;
    for (int k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < n; ++j) {
            // The roots repeat after n steps, so the remainder keeps the index inside the table.
            const int a = (j * k) % n;
            const double wr = c[a], wi = sign * s[a];
            re += in[j].re * wr - in[j].im * wi;
            im += in[j].re * wi + in[j].im * wr;
        }
        if (inverse) {
            re /= n;
            im /= n;
        }
        out[k].re = static_cast<float>(re);
        out[k].im = static_cast<float>(im);
    }
}

}  // namespace tmpl
}  // namespace kem
