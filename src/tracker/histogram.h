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

// Similarity kernels: all sum in the same eight lanes (bin u into lane u % 8,
// lanes combined as ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7))), so they
// give identical results. A group of eight bins in which either histogram is
// all zeros adds exactly 0 to every lane and is skipped.
float bhattacharyya_c(const float* p, const float* q);
float bhattacharyya_sse2(const float* p, const float* q);
float bhattacharyya_avx2(const float* p, const float* q);
float bhattacharyya_neon(const float* p, const float* q);  // 64-bit ARM

// bin = 256 * (V >> 4) + 16 * (U >> 4) + (Y >> 4)
inline unsigned colour_bin(unsigned y, unsigned u, unsigned v) { return ((v >> 4) << 8) | (u & 0xf0u) | (y >> 4); }

}  // namespace tracker
}  // namespace kem

#endif
