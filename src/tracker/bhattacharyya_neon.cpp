// NEON Bhattacharyya sum (64-bit ARM): the eight lanes in two registers,
// combined exactly as the portable kernel does, with exact products and
// square roots; groups of eight bins without a product to add are skipped.
// 32-bit ARM's NEON has no square root and flushes subnormal numbers to zero,
// so it keeps the portable kernel.
#if defined(__aarch64__)
#include <arm_neon.h>

#include "histogram.h"

namespace kem {
namespace tracker {

namespace {

// True when the 32 floats at f are all +0.
bool all_zero_bits(const float* f) {
    const uint32_t* u = reinterpret_cast<const uint32_t*>(f);
    uint32x4_t o = vorrq_u32(vorrq_u32(vld1q_u32(u), vld1q_u32(u + 4)), vorrq_u32(vld1q_u32(u + 8), vld1q_u32(u + 12)));
    o = vorrq_u32(o, vorrq_u32(vorrq_u32(vld1q_u32(u + 16), vld1q_u32(u + 20)),
                               vorrq_u32(vld1q_u32(u + 24), vld1q_u32(u + 28))));
    return vmaxvq_u32(o) == 0;
}

// Lanes where neither value compares equal to zero (NaN counts as non-zero).
inline uint32x4_t both_nonzero(float32x4_t a, float32x4_t b) {
    return vandq_u32(vmvnq_u32(vceqzq_f32(a)), vmvnq_u32(vceqzq_f32(b)));
}

}  // namespace

float bhattacharyya_neon(const float* p, const float* q) {
    float32x4_t acc0 = vdupq_n_f32(0.0f);
    float32x4_t acc1 = acc0;
    // Blocks of four groups in which either histogram is all zero bits are
    // passed over first (their groups would all be skipped); -0 bins, which
    // compare equal to 0 but have a bit set, go through the groups as before.
    for (int j = 0; j < 4096; j += 32) {
        if (all_zero_bits(p + j) || all_zero_bits(q + j)) continue;
        for (int i = j; i < j + 32; i += 8) {
            const float32x4_t a0 = vld1q_f32(p + i), b0 = vld1q_f32(q + i);
            const float32x4_t a1 = vld1q_f32(p + i + 4), b1 = vld1q_f32(q + i + 4);
            const uint32x4_t m0 = both_nonzero(a0, b0), m1 = both_nonzero(a1, b1);
            if (vmaxvq_u32(vorrq_u32(m0, m1)) == 0) continue;
            const uint32x4_t r0 = vandq_u32(vreinterpretq_u32_f32(vsqrtq_f32(vmulq_f32(a0, b0))), m0);
            const uint32x4_t r1 = vandq_u32(vreinterpretq_u32_f32(vsqrtq_f32(vmulq_f32(a1, b1))), m1);
            acc0 = vaddq_f32(acc0, vreinterpretq_f32_u32(r0));
            acc1 = vaddq_f32(acc1, vreinterpretq_f32_u32(r1));
        }
    }
    const float32x4_t s = vaddq_f32(acc0, acc1);
    return (vgetq_lane_f32(s, 0) + vgetq_lane_f32(s, 1)) + (vgetq_lane_f32(s, 2) + vgetq_lane_f32(s, 3));
}

}  // namespace tracker
}  // namespace kem
#endif
