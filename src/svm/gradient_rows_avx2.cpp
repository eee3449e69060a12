// AVX2 gradient sweep: four gradients at a time, the row values gathered
// through the column map, widened to double, multiplied and subtracted one
// row after another (separate multiply and subtract, as the portable loop).
#include <immintrin.h>

#include "gradient_rows.h"

namespace kem {

namespace {

template <int N, bool Mapped>
void sweep(double* g, const int* cols, int from, int to, const float* const* rows, const double* a) {
    __m256d av[N];
    for (int k = 0; k < N; ++k) av[k] = _mm256_set1_pd(a[k]);
    int i = from;
    for (; i + 4 <= to; i += 4) {
        const __m128i c = Mapped ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + i)) : _mm_setzero_si128();
        __m256d t = _mm256_loadu_pd(g + i);
        for (int k = 0; k < N; ++k) {
            const __m128 r = Mapped ? _mm_i32gather_ps(rows[k], c, 4) : _mm_loadu_ps(rows[k] + i);
            t = _mm256_sub_pd(t, _mm256_mul_pd(_mm256_cvtps_pd(r), av[k]));
        }
        _mm256_storeu_pd(g + i, t);
    }
    for (; i < to; ++i) {
        const int c = Mapped ? cols[i] : i;
        double t = g[i];
        for (int k = 0; k < N; ++k) t -= static_cast<double>(rows[k][c]) * a[k];
        g[i] = t;
    }
}

template <int N>
void sweep(double* g, const int* cols, int from, int to, const float* const* rows, const double* a) {
    if (cols)
        sweep<N, true>(g, cols, from, to, rows, a);
    else
        sweep<N, false>(g, cols, from, to, rows, a);
}

}  // namespace

void svm_subtract_rows_avx2(double* g, const int* cols, int from, int to, const float* const* rows, const double* a,
                            int n) {
    switch (n) {
    case 4: sweep<4>(g, cols, from, to, rows, a); break;
    case 3: sweep<3>(g, cols, from, to, rows, a); break;
    case 2: sweep<2>(g, cols, from, to, rows, a); break;
    case 1: sweep<1>(g, cols, from, to, rows, a); break;
    default: break;
    }
}

}  // namespace kem
