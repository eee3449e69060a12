// Gradient sweeps of the solver over cached kernel rows.
#ifndef KEM_SVM_GRADIENT_ROWS_H
#define KEM_SVM_GRADIENT_ROWS_H

namespace kem {

// g[i] -= rows[k][c] * a[k] for k = 0 .. n-1 in order (1 <= n <= 4), for
// i = from .. to-1, where c = cols[i] (or i when cols is null): each product
// rounded to double, then subtracted, as n sweeps one row after another
// would. The portable loop and the AVX2 one give the same bits;
// svm_subtract_rows picks one from kem::cpu_level().
void svm_subtract_rows_c(double* g, const int* cols, int from, int to, const float* const* rows, const double* a,
                         int n);
void svm_subtract_rows_avx2(double* g, const int* cols, int from, int to, const float* const* rows, const double* a,
                            int n);
void svm_subtract_rows(double* g, const int* cols, int from, int to, const float* const* rows, const double* a, int n);

}  // namespace kem

#endif
