// Row kernels of the NV12 / NV21 conversions, the hot paths of image_convert.
// The portable kernels give the reference bytes; each SIMD variant converts
// the leading pixels it handles in whole blocks and returns how many, and the
// portable kernel finishes the row. Not exported.
#ifndef KEM_TOOLKIT_IMAGE_CONVERT_ROWS_H
#define KEM_TOOLKIT_IMAGE_CONVERT_ROWS_H

#include <cstdint>

namespace kem {

// One row of a semi-planar 4:2:0 image to RGBA: pixel c takes the chroma pair at
// byte c rounded down to even of uv (U, V; V, U when v_first). width is even.
using nv_row_to_rgba_fn = int (*)(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first);
// One RGBA row to luma; when uv is set also one chroma pair per even pixel,
// sampled from that pixel. width is even.
using rgba_row_to_nv_fn = int (*)(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first);

int nv_row_to_rgba_c(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first);
int rgba_row_to_nv_c(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first);

#if defined(__i386__) || defined(__x86_64__)
int nv_row_to_rgba_sse2(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first);
int rgba_row_to_nv_sse2(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first);
#endif

}  // namespace kem

#endif
