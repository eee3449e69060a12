// The template tracker's Fourier transforms: radix-2 complex FFTs of the
// power-of-two sizes it uses (one dimension, and square grids), with twiddle
// factors built from square roots only, so that every target computes the same
// bits. Forward transforms carry no scaling, the inverse divides by the count.
#ifndef KEM_TEMPLATE_FFT_H
#define KEM_TEMPLATE_FFT_H

namespace kem {
namespace tmpl {

struct cpx {
    float re;
    float im;
};

// Largest transform length.
constexpr int kMaxFft = 64;

// cos(2 pi k / n) and sin(2 pi k / n) for k = 0 ... n - 1 (n a power of two,
// 1 ... kMaxFft), from half-angle steps in double rounded once to float.
void unit_circle(int n, float* cos_out, float* sin_out);

// e^(-x) for 0 <= x <= 700 with basic arithmetic only: the same bits everywhere.
double exp_neg(double x);

// In-place transform of n points spaced `step` apart. n a power of two, 2 ... kMaxFft.
void fft_1d(cpx* data, int n, int step, bool inverse);

// In-place transform of an n x n grid stored row by row.
void fft_2d(cpx* grid, int n, bool inverse);

// The plain O(n^2) transform, for tests.
void dft_1d(const cpx* in, cpx* out, int n, bool inverse);

}  // namespace tmpl
}  // namespace kem

#endif
