// NEON kernels of the full-range RGBA -> NV12 / YUY2 conversions (64- and
// 32-bit ARM), 16 pixels (of two rows for NV12) per step, giving the portable
// kernel's bytes: the channels come apart in de-interleaving loads, every
// product and sum is formed exactly in 32-bit lanes, shifted as the portable
// code shifts, and narrowed by saturating moves (the clamp to 0 ... 255).
#include <arm_neon.h>

#include "image_convert_rows.h"

namespace kem {

namespace {

// Luma of eight pixels: (19595 R + 38470 G + 7471 B + 32768) >> 16, at most 255.
inline uint8x8_t luma8(uint8x8_t r8, uint8x8_t g8, uint8x8_t b8) {
    const uint16x8_t r = vmovl_u8(r8), g = vmovl_u8(g8), b = vmovl_u8(b8);
    const uint32x4_t round = vdupq_n_u32(32768);
    uint32x4_t lo = vmlal_n_u16(vmlal_n_u16(vmlal_n_u16(round, vget_low_u16(r), 19595), vget_low_u16(g), 38470),
                                vget_low_u16(b), 7471);
    uint32x4_t hi = vmlal_n_u16(vmlal_n_u16(vmlal_n_u16(round, vget_high_u16(r), 19595), vget_high_u16(g), 38470),
                                vget_high_u16(b), 7471);
    return vmovn_u16(vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16)));
}

inline uint8x16_t luma16(const uint8x16x4_t& px) {
    return vcombine_u8(luma8(vget_low_u8(px.val[0]), vget_low_u8(px.val[1]), vget_low_u8(px.val[2])),
                       luma8(vget_high_u8(px.val[0]), vget_high_u8(px.val[1]), vget_high_u8(px.val[2])));
}

// ((kr R + kg G + kb B + 32768) >> 16) + 128 of four mean colours, arithmetic shift.
inline int32x4_t chroma4(uint16x4_t r, uint16x4_t g, uint16x4_t b, int32_t kr, int32_t kg, int32_t kb) {
    const int32x4_t r32 = vreinterpretq_s32_u32(vmovl_u16(r));
    const int32x4_t g32 = vreinterpretq_s32_u32(vmovl_u16(g));
    const int32x4_t b32 = vreinterpretq_s32_u32(vmovl_u16(b));
    int32x4_t s = vmlaq_n_s32(vmlaq_n_s32(vmlaq_n_s32(vdupq_n_s32(32768), r32, kr), g32, kg), b32, kb);
    return vaddq_s32(vshrq_n_s32(s, 16), vdupq_n_s32(128));
}

// Eight chroma values from eight mean colours, clamped to 0 ... 255.
inline uint8x8_t chroma8(uint16x8_t r, uint16x8_t g, uint16x8_t b, int32_t kr, int32_t kg, int32_t kb) {
    const int32x4_t lo = chroma4(vget_low_u16(r), vget_low_u16(g), vget_low_u16(b), kr, kg, kb);
    const int32x4_t hi = chroma4(vget_high_u16(r), vget_high_u16(g), vget_high_u16(b), kr, kg, kb);
    return vqmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi)));
}

inline uint8x8x2_t chroma_pairs(uint16x8_t r, uint16x8_t g, uint16x8_t b) {
    uint8x8x2_t uv;
    uv.val[0] = chroma8(r, g, b, -11059, -21709, 32768);
    uv.val[1] = chroma8(r, g, b, 32768, -27439, -5329);
    return uv;
}

}  // namespace

int rgba_rows_to_nv12_full_neon(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8x16x4_t a = vld4q_u8(p0 + 4 * x), b = vld4q_u8(p1 + 4 * x);
        vst1q_u8(y0 + x, luma16(a));
        vst1q_u8(y1 + x, luma16(b));
        // (sum of the 2 x 2 block + 2) >> 2 for each channel.
        uint16x8_t m[3];
        for (int k = 0; k < 3; ++k) m[k] = vrshrq_n_u16(vaddq_u16(vpaddlq_u8(a.val[k]), vpaddlq_u8(b.val[k])), 2);
        vst2_u8(uv + x, chroma_pairs(m[0], m[1], m[2]));
    }
    return x;
}

int rgba_row_to_yuy2_full_neon(const uint8_t* p, uint8_t* yuy2, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8x16x4_t a = vld4q_u8(p + 4 * x);
        const uint8x16_t y = luma16(a);
        // (sum of the pair + 1) >> 1 for each channel.
        uint16x8_t m[3];
        for (int k = 0; k < 3; ++k) m[k] = vrshrq_n_u16(vpaddlq_u8(a.val[k]), 1);
        const uint8x8x2_t c = chroma_pairs(m[0], m[1], m[2]);
        const uint8x8x2_t ys = vuzp_u8(vget_low_u8(y), vget_high_u8(y));  // even pixels, odd pixels
        uint8x8x4_t out;
        out.val[0] = ys.val[0];
        out.val[1] = c.val[0];
        out.val[2] = ys.val[1];
        out.val[3] = c.val[1];
        vst4_u8(yuy2 + 2 * x, out);  // Y0 U0 Y1 V0 ...
    }
    return x;
}

}  // namespace kem
