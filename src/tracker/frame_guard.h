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

// NV12: the histogram walk reads the pair at the corner of each 2 x 2 block, which
// is always inside; the mean-shift step reads each pixel's own pair, whose V byte
// lies past the row for the last column of an odd-width frame.
inline bool nv12_rect_readable(const ot_recti* bb, int width, int height, bool own_chroma = false) {
    if (!rect_inside(bb, width, height)) return false;
    return !own_chroma || 2 * ((static_cast<int64_t>(bb->x) + bb->width - 1) / 2) + 1 < width;
}

// YUY2: groups are read from x rounded down to even, ceil(w / 2) of them; the
// last one must lie within the row (only an odd frame width can break that).
inline bool yuy2_rect_readable(const ot_recti* bb, int width, int height) {
    if (!rect_inside(bb, width, height)) return false;
    return static_cast<int64_t>(bb->x & ~1) + 2 * ((static_cast<int64_t>(bb->width) + 1) / 2) <= width;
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
