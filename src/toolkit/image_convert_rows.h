// Row kernels of the NV12 / NV21 conversions, the hot paths of image_convert
// and of the full-range RGBA -> NV12 / YUY2 conversions.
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

// Two RGBA rows to two luma rows and their chroma row, full range (RGBA -> NV12
// full range). width is even.
using rgba_rows_to_nv12_full_fn = int (*)(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1,
                                          uint8_t* uv, int width);
// One RGBA row to one YUY2 row, full range. width is even.
using rgba_row_to_yuy2_full_fn = int (*)(const uint8_t* rgba, uint8_t* yuy2, int width);

int nv_row_to_rgba_c(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first);
int rgba_row_to_nv_c(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first);
int rgba_rows_to_nv12_full_c(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width);
int rgba_row_to_yuy2_full_c(const uint8_t* rgba, uint8_t* yuy2, int width);

#if defined(__i386__) || defined(__x86_64__)
int nv_row_to_rgba_sse2(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first);
int rgba_row_to_nv_sse2(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first);
int rgba_rows_to_nv12_full_sse2(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                int width);
int rgba_row_to_yuy2_full_sse2(const uint8_t* rgba, uint8_t* yuy2, int width);
#elif defined(__aarch64__) || defined(__arm__)
int rgba_rows_to_nv12_full_neon(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                int width);
int rgba_row_to_yuy2_full_neon(const uint8_t* rgba, uint8_t* yuy2, int width);
#endif

}  // namespace kem

#endif
