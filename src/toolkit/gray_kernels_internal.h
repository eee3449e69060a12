// Row helpers of the gray-image kernels with their SIMD variants. Every
// variant gives the same bytes as the portable one.
#ifndef KEM_TOOLKIT_GRAY_KERNELS_INTERNAL_H
#define KEM_TOOLKIT_GRAY_KERNELS_INTERNAL_H

#include <cstdint>

namespace kem {
namespace gray {

// dst[j] = src[2 j] for j < n (reads src[0 ... 2 n - 1]).
void take_every_second_c(uint8_t* dst, const uint8_t* src, int n);
void take_every_second_sse2(uint8_t* dst, const uint8_t* src, int n);

// Census codes of the windows with top-left bytes t = 0 ... count - 1 of a
// plane walked linearly with row pitch w; code of window t goes to dst[t].
void census_run_c(const uint8_t* src, int w, int64_t count, uint16_t* dst);
void census_run_sse2(const uint8_t* src, int w, int64_t count, uint16_t* dst);

}  // namespace gray
}  // namespace kem

#endif
