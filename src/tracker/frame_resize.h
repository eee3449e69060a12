// Shared between the downscalers and their SIMD row gather.
#ifndef KEM_TRACKER_FRAME_RESIZE_H
#define KEM_TRACKER_FRAME_RESIZE_H

#include <cstdint>

namespace kem {
namespace tracker {

// Eight (or four) destination bytes taken from the sixteen source bytes at
// `base`: byte j is source byte base + mask[j] (every mask byte below 16).
struct gather_chunk {
    uint32_t base;
    union {
        uint8_t mask[8];
        uint32_t mask4;  // the first four mask bytes, for four-byte chunks
    };
};

// Write 8 * n (4 * n) bytes to drow, chunk i to drow + 8 * i (4 * i).
void gather_chunks_ssse3(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n);
void gather_chunks4_ssse3(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n);
void gather_chunks_neon(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n);
void gather_chunks4_neon(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, int n);

}  // namespace tracker
}  // namespace kem

#endif
