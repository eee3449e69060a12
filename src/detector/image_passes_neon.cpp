// NEON whole-frame passes (64- and 32-bit ARM): 8 pixels per step for the
// integral images (prefix sums in 16-bit lanes, widened to 32 and 64 bits as
// the running sums need), 16 positions per step for the texture codes
// (compared as unsigned bytes). YUY2 samples come out of de-interleaving
// loads. Integer results, identical to the portable passes.
#include <arm_neon.h>

#include "image_passes.h"

namespace kem_detector {
namespace {

// Eight luma samples from sample pointer p, zero-extended to 16 bits.
template <int STEP>
inline uint16x8_t load8(const uint8_t* p) {
    if (STEP == 1) return vmovl_u8(vld1_u8(p));
    return vmovl_u8(vld2_u8(p).val[0]);
}

// Sixteen luma samples from sample pointer p, as bytes in order.
template <int STEP>
inline uint8x16_t load16(const uint8_t* p) {
    if (STEP == 1) return vld1q_u8(p);
    return vld2q_u8(p).val[0];
}

// Inclusive prefix sums of four 32-bit lanes.
inline uint32x4_t prefix4(uint32x4_t s) {
    const uint32x4_t zero = vdupq_n_u32(0);
    s = vaddq_u32(s, vextq_u32(zero, s, 3));
    return vaddq_u32(s, vextq_u32(zero, s, 2));
}

inline uint32x4_t last_u32(uint32x4_t s) { return vdupq_n_u32(vgetq_lane_u32(s, 3)); }

// long long and int64_t are distinct types of one size on 64-bit ARM.
inline int64x2_t load_s64(const long long* p) { return vld1q_s64(reinterpret_cast<const int64_t*>(p)); }
inline void store_s64(long long* p, int64x2_t v) { vst1q_s64(reinterpret_cast<int64_t*>(p), v); }

template <int STEP>
void integral_rows(const uint8_t* img, int width, int height, int* integral, long long* integral_sqrd) {
    const uint16x8_t zero16 = vdupq_n_u16(0);
    for (int y = 0; y < height; ++y) {
        const auto [row, prev, cur, sprev, scur] = integral_row_at(img, STEP, width, y, integral, integral_sqrd);
        uint32x4_t carry = vdupq_n_u32(0);   // running row sum, in every lane
        int64x2_t carry_sq = vdupq_n_s64(0);  // running row sum of squares, in both lanes
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const uint16x8_t v = load8<STEP>(row + x * STEP);
            // Prefix sums of the values (at most 8 * 255, fits 16 bits).
            uint16x8_t p = vaddq_u16(v, vextq_u16(zero16, v, 7));
            p = vaddq_u16(p, vextq_u16(zero16, p, 6));
            p = vaddq_u16(p, vextq_u16(zero16, p, 4));
            const uint32x4_t lo = vaddq_u32(vmovl_u16(vget_low_u16(p)), carry);
            const uint32x4_t hi = vaddq_u32(vmovl_u16(vget_high_u16(p)), carry);
            carry = last_u32(hi);
            vst1q_s32(cur + x, vreinterpretq_s32_u32(vaddq_u32(lo, vreinterpretq_u32_s32(vld1q_s32(prev + x)))));
            vst1q_s32(cur + x + 4, vreinterpretq_s32_u32(vaddq_u32(hi, vreinterpretq_u32_s32(vld1q_s32(prev + x + 4)))));

            // Squares fit unsigned 16 bits; eight of them fit 32.
            const uint16x8_t sq = vmulq_u16(v, v);
            const uint32x4_t sl = prefix4(vmovl_u16(vget_low_u16(sq)));
            const uint32x4_t sh = vaddq_u32(prefix4(vmovl_u16(vget_high_u16(sq))), last_u32(sl));
            const int64x2_t q0 = vaddq_s64(vreinterpretq_s64_u64(vmovl_u32(vget_low_u32(sl))), carry_sq);
            const int64x2_t q1 = vaddq_s64(vreinterpretq_s64_u64(vmovl_u32(vget_high_u32(sl))), carry_sq);
            const int64x2_t q2 = vaddq_s64(vreinterpretq_s64_u64(vmovl_u32(vget_low_u32(sh))), carry_sq);
            const int64x2_t q3 = vaddq_s64(vreinterpretq_s64_u64(vmovl_u32(vget_high_u32(sh))), carry_sq);
            carry_sq = vdupq_n_s64(vgetq_lane_s64(q3, 1));
            store_s64(scur + x, vaddq_s64(q0, load_s64(sprev + x)));
            store_s64(scur + x + 2, vaddq_s64(q1, load_s64(sprev + x + 2)));
            store_s64(scur + x + 4, vaddq_s64(q2, load_s64(sprev + x + 4)));
            store_s64(scur + x + 6, vaddq_s64(q3, load_s64(sprev + x + 6)));
        }
        const uint32_t sum = vgetq_lane_u32(carry, 0);
        const long long sum_sq = vgetq_lane_s64(carry_sq, 0);
        integral_row_tail(row, STEP, x, width, prev, cur, sprev, scur, sum, sum_sq);
    }
}

// Codes of positions p ... p + 15.
template <int STEP>
inline void codes16(const uint8_t* img, int width, int p, uint8_t* out) {
    const auto at = [&](long q) { return load16<STEP>(img + q * STEP); };
    const uint8x16_t nw = at(p - width - 1), n = at(p - width), ne = at(p - width + 1);
    const uint8x16_t w = at(p - 1), e = at(p + 1);
    const uint8x16_t sw = at(p + width - 1), s = at(p + width), se = at(p + width + 1);
    const auto bit = [](uint8x16_t a, uint8x16_t b, uint8_t value) { return vandq_u8(vcgtq_u8(a, b), vdupq_n_u8(value)); };
    uint8x16_t c = bit(nw, sw, 1);
    c = vorrq_u8(c, bit(ne, se, 2));
    c = vorrq_u8(c, bit(nw, se, 4));
    c = vorrq_u8(c, bit(n, s, 8));
    c = vorrq_u8(c, bit(ne, sw, 16));
    c = vorrq_u8(c, bit(e, w, 32));
    vst1q_u8(out + p, c);
}

template <int STEP>
void ecslbp_rows(const uint8_t* img, int width, int height, uint8_t* out) {
    if (!ecslbp_blocks<16>(width, height, [&](int p) { codes16<STEP>(img, width, p, out); }))
        ecslbp_c(img, STEP, width, height, out);
}

}  // namespace

void integral_neon(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
    if (step == 2)
        integral_rows<2>(img, width, height, integral, integral_sqrd);
    else
        integral_rows<1>(img, width, height, integral, integral_sqrd);
}

void ecslbp_neon(const uint8_t* img, int step, int width, int height, uint8_t* out) {
    if (step == 2)
        ecslbp_rows<2>(img, width, height, out);
    else
        ecslbp_rows<1>(img, width, height, out);
}

}  // namespace kem_detector
