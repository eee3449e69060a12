// Window score from bin counts in NEON (64-bit ARM): four values per step,
// the partial sums s0, s1 and s2, s3 in two registers (each lane one sum of
// the portable loop, same products, same order). 32-bit ARM's NEON has
// neither a division nor double-precision lanes: it keeps the portable kernel.
#if defined(__aarch64__)
#include <arm_neon.h>

#include "scan_score.h"

namespace kem_detector {

double score_counts_neon(const uint16_t* counts, int n, float divisor, const double* a, float* x) {
    const float32x4_t d = vdupq_n_f32(divisor);
    float64x2_t s01 = vdupq_n_f64(0.0), s23 = s01;
    for (int j = 0; j < n; j += 4) {
        const float32x4_t v = vdivq_f32(vcvtq_f32_u32(vmovl_u16(vld1_u16(counts + j))), d);
        vst1q_f32(x + j, v);
        s01 = vaddq_f64(s01, vmulq_f64(vcvt_f64_f32(vget_low_f32(v)), vld1q_f64(a + j)));
        s23 = vaddq_f64(s23, vmulq_f64(vcvt_high_f64_f32(v), vld1q_f64(a + j + 2)));
    }
    return (vgetq_lane_f64(s01, 0) + vgetq_lane_f64(s01, 1)) + (vgetq_lane_f64(s23, 0) + vgetq_lane_f64(s23, 1));
}

}  // namespace kem_detector
#endif
