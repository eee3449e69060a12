// Two-point similarity mapping and the bilinear warp of one 8-bit plane,
// shared by the exported point and image warps.
#ifndef KEM_TOOLKIT_WARP_INTERNAL_H
#define KEM_TOOLKIT_WARP_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kem/kem_geometry.h"

namespace kem {
namespace warp {

// Destination position (i, j) maps to the source position (Nx / D, Ny / D):
//   Nx = A (i - cqx) + B (j - cqy) + cpx D,  Ny = A (j - cqy) - B (i - cqx) + cpy D.
// Products wrap in 64 bits; D itself is exact.
struct mapping {
    int64_t a, b, d;
    int64_t cpx, cpy, cqx, cqy;
};

// False when q1 and q2 coincide (D < 1) or lie 2^31 or more apart along an
// axis (D would not fit 63 bits).
bool make_mapping(kem_point p1, kem_point p2, kem_point q1, kem_point q2, mapping* m);
void map_position(const mapping& m, int64_t i, int64_t j, int64_t* nx, int64_t* ny);

// A source plane: w x h samples, step bytes apart in a row, rows pitch bytes apart.
struct plane {
    const uint8_t* data;
    int w, h;
    ptrdiff_t pitch;
    int step;
};

// Destination rows: either a row table or a base with a stride.
struct dst_rows {
    uint8_t* const* table;
    uint8_t* base;
    ptrdiff_t stride;
    uint8_t* row(int j) const { return table ? table[j] : base + j * stride; }
};

// Which arithmetic warp_plane uses: the 32-bit path when every intermediate
// value fits (the usual case), or the 64-bit one. Both give the same bytes.
enum class width { automatic, narrow, wide };

// True when the 32-bit path is exact for this mapping and destination size.
bool fits_narrow(const mapping& m, int dst_w, int dst_h);

// Samples src at every destination pixel; src must be at least 2 x 2 and
// the destination non-empty.
void warp_plane(const plane& src, const mapping& m, const dst_rows& dst, int dst_w, int dst_h,
                width arithmetic = width::automatic);

}  // namespace warp
}  // namespace kem

#endif
