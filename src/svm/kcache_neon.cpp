// NEON kernel-row fill (64-bit ARM): four dot products side by side, of
// doubles or of floats widened to double as they load (exactly). Each keeps
// the lane order of svm_dot (element k in lane k % 8, as four two-lane
// registers), so the sums are the same; only the dependent additions of the
// four products overlap. Separate multiplies and adds for doubles; for floats
// fused multiply-adds, which round the same (the product of two floats is
// exact in double, so only the sum is rounded either way). 32-bit ARM has no
// double-precision vectors and keeps the portable kernel.
#if defined(__aarch64__)
#include <arm_neon.h>

#include "kcache.h"

namespace kem {

namespace {

inline float64x2_t load2(const double* p) { return vld1q_f64(p); }
inline float64x2_t load2(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }  // widened exactly

// ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)) from the registers of
// lanes (0, 1), (2, 3), (4, 5), (6, 7).
inline double fold(float64x2_t s0, float64x2_t s1, float64x2_t s2, float64x2_t s3) {
    const float64x2_t t = vaddq_f64(vaddq_f64(s0, s2), vaddq_f64(s1, s3));
    return vgetq_lane_f64(t, 0) + vgetq_lane_f64(t, 1);
}

inline float64x2_t mul_add(float64x2_t acc, float64x2_t a, float64x2_t b, const double*) {
    return vaddq_f64(acc, vmulq_f64(a, b));
}
inline float64x2_t mul_add(float64x2_t acc, float64x2_t a, float64x2_t b, const float*) {
    return vfmaq_f64(acc, a, b);  // exact product: the same bits as the separate operations
}

template <typename T>
void dot4(const T* a, const T* const b[4], int n, double out[4]) {
    float64x2_t s[4][4];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) s[k][j] = vdupq_n_f64(0.0);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const float64x2_t a0 = load2(a + i), a1 = load2(a + i + 2), a2 = load2(a + i + 4), a3 = load2(a + i + 6);
        for (int k = 0; k < 4; ++k) {
            const T* bk = b[k] + i;
            s[k][0] = mul_add(s[k][0], a0, load2(bk), a);
            s[k][1] = mul_add(s[k][1], a1, load2(bk + 2), a);
            s[k][2] = mul_add(s[k][2], a2, load2(bk + 4), a);
            s[k][3] = mul_add(s[k][3], a3, load2(bk + 6), a);
        }
    }
    for (int k = 0; k < 4; ++k) {
        double r = fold(s[k][0], s[k][1], s[k][2], s[k][3]);
        for (int j = i; j < n; ++j) r += static_cast<double>(a[j]) * static_cast<double>(b[k][j]);
        out[k] = r;
    }
}

}  // namespace

void svm_dot4_neon(const double* a, const double* const b[4], int n, double out[4]) { dot4(a, b, n, out); }
void svm_dot4_neon(const float* a, const float* const b[4], int n, double out[4]) { dot4(a, b, n, out); }

}  // namespace kem
#endif
