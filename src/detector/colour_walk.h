// The pixel walks of the detector's colour histograms, written once. A sink
// receives each luma bin (with the index of the sample within its 2 x 2 block
// or pixel pair, so counting sinks can spread over several tables) and each U
// and V bin; it decides what a sample adds.
#ifndef KEM_DETECTOR_COLOUR_WALK_H
#define KEM_DETECTOR_COLOUR_WALK_H

#include <cstdint>

namespace kem_detector {

// NV12: 2 x 2 blocks from (x, y); the chroma pair of a block is taken at the
// even column at or left of x, one chroma row per block row. An odd last row
// or column is left out.
template <class Sink>
inline void walk_colour_nv12(const uint8_t* img, int width, int height, int x, int y, int w, int h, Sink& sink) {
    const int w2 = (w / 2) * 2;
    const int pairs = h / 2;
    const long W = width;
    const uint8_t* chroma = img + W * height;
    const int cx = (x / 2) * 2;
    for (int k = 0; k < pairs; ++k) {
        const uint8_t* r0 = img + (y + 2 * k) * W + x;
        const uint8_t* r1 = r0 + W;
        const uint8_t* uv = chroma + (y / 2 + k) * W + cx;
        for (int j = 0; j < w2; j += 2) {
            sink.luma(0, r0[j] >> 4);
            sink.luma(1, r0[j + 1] >> 4);
            sink.luma(2, r1[j] >> 4);
            sink.luma(3, r1[j + 1] >> 4);
            sink.u(uv[j] >> 4);
            sink.v(uv[j + 1] >> 4);
        }
    }
}

// YUY2: pixel pairs from column x; a window of odd width takes one column past
// its right edge. That column does not exist when the window ends at the
// frame's last column: there the last group counts only its first Y sample and
// the chroma byte behind it, so the walk never leaves the row.
template <class Sink>
inline void walk_colour_yuy2(const uint8_t* img, int width, int x, int y, int w, int h, Sink& sink) {
    const long row_bytes = 2L * width;
    for (int r = 0; r < h; ++r) {
        const uint8_t* q = img + (y + r) * row_bytes + 2L * x;
        int j = 0;
        for (; j < w && x + j + 1 < width; j += 2, q += 4) {
            sink.luma(0, q[0] >> 4);
            sink.u(q[1] >> 4);
            sink.v(q[3] >> 4);
            sink.luma(1, q[2] >> 4);
        }
        if (j < w && x + j < width) {
            sink.luma(0, q[0] >> 4);
            sink.u(q[1] >> 4);
        }
    }
}

}  // namespace kem_detector

#endif
