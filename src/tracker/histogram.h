// Kernel histograms and the mean-shift step, per frame format. The exported
// builders are declared in kem/kem_tracker.h; this header adds the internals
// shared by the builders, the similarity and their tests.
#ifndef KEM_TRACKER_HISTOGRAM_H
#define KEM_TRACKER_HISTOGRAM_H

#include "tracker_record.h"

// (Re)builds the Epanechnikov map for bb's size unless it already has it.
kem_err make_kernel(const ot_recti* bb, kernel_t* kernel);

namespace kem {
namespace tracker {

// Similarity kernels: the portable one and the SSE2 one sum in the same four
// lanes (bin u into lane u % 4, lanes combined as (l0 + l1) + (l2 + l3)), so they
// give identical results.
float bhattacharyya_c(const float* p, const float* q);
float bhattacharyya_sse2(const float* p, const float* q);

// bin = 256 * (V >> 4) + 16 * (U >> 4) + (Y >> 4)
inline unsigned colour_bin(unsigned y, unsigned u, unsigned v) { return ((v >> 4) << 8) | (u & 0xf0u) | (y >> 4); }

}  // namespace tracker
}  // namespace kem

#endif
