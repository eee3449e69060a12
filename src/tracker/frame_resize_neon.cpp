// NEON row gather of the downscalers (64- and 32-bit ARM): eight (or, for
// larger steps, four) destination bytes per table look-up in sixteen source
// bytes.
#include <arm_neon.h>

#include <cstring>

#include "frame_resize.h"

namespace kem {
namespace tracker {

namespace {

inline uint8x8_t gather8(const uint8_t* srow, const gather_chunk& chunk) {
    const uint8x8_t m = vld1_u8(chunk.mask);
#if defined(__aarch64__)
    return vqtbl1_u8(vld1q_u8(srow + chunk.base), m);
#else
    uint8x8x2_t s;
    s.val[0] = vld1_u8(srow + chunk.base);
    s.val[1] = vld1_u8(srow + chunk.base + 8);
    return vtbl2_u8(s, m);
#endif
}

}  // namespace

void gather_chunks_neon(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n) {
    for (int i = 0; i < n; ++i) vst1_u8(drow + 8 * i, gather8(srow, chunks[i]));
}

// The four-byte chunks' masks hold zeros past their first four bytes.
void gather_chunks4_neon(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t out = vget_lane_u32(vreinterpret_u32_u8(gather8(srow, chunks[i])), 0);
        std::memcpy(drow + 4 * i, &out, 4);
    }
}

}  // namespace tracker
}  // namespace kem
