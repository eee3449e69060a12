// Cheap checks that keep the histogram walks and the mean-shift step inside the
// frame buffer, whatever rectangle they are handed.
#ifndef KEM_TRACKER_FRAME_GUARD_H
#define KEM_TRACKER_FRAME_GUARD_H

#include <cstddef>
#include <cstdint>

#include "kem/kem_tracker.h"

namespace kem {
namespace tracker {

// At least 2 x 2 (a smaller kernel has no weight) and inside width x height.
inline bool rect_inside(const ot_recti* bb, int width, int height) {
    return bb->width >= 2 && bb->height >= 2 && bb->x >= 0 && bb->y >= 0 &&
           static_cast<int64_t>(bb->x) + bb->width <= width && static_cast<int64_t>(bb->y) + bb->height <= height;
}

// NV12: the histogram walk reads the pair at the corner of each 2 x 2 block and
// the mean-shift step each pixel's own pair; both lie inside the buffer for any
// rectangle inside the frame except one pair: the last column's pair in the
// last chroma row of an odd-width frame, whose V byte would lie past the end.
// The mean-shift step takes the V of the pair before it there.
inline bool nv12_rect_readable(const ot_recti* bb, int width, int height) { return rect_inside(bb, width, height); }

// YUY2: groups are read from x rounded down to even, ceil(w / 2) of them. With
// an odd frame width the last column's group takes its Y1 and V bytes from the
// next row; in the frame's last row those lie past the buffer, and the walks
// take the V of the group before it there (Y1 is outside the rectangle).
inline bool yuy2_rect_readable(const ot_recti* bb, int width, int height) { return rect_inside(bb, width, height); }

// Whether the group at g, the rectangle's last of a row, reaches past the
// buffer: only the last column's group of an odd width's last row does.
inline bool yuy2_group_cut(int width, int height, int row, int group_x) {
    return row == height - 1 && group_x == width - 1;
}

inline const uint8_t* yuy2_row(const uint8_t* img, int width, int row, int x) {
    return img + static_cast<size_t>(row) * 2 * static_cast<size_t>(width) + 2 * static_cast<size_t>(x & ~1);
}

inline bool kernel_fits(const kernel_t* kernel, const ot_recti* bb) {
    return kernel->map && kernel->width == bb->width && kernel->height == bb->height;
}

}  // namespace tracker
}  // namespace kem

#endif
