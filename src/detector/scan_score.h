// The score of a scan window straight from its bin counts: the feature values
// count / divisor (single precision) written to x, and their dot product with
// the weights a in double precision as four partial sums (lane j % 4) in a
// fixed order, returned as (s0 + s1) + (s2 + s3). The SIMD variants compute
// the same lanes in the same order and give the same bits.
#ifndef KEM_DETECTOR_SCAN_SCORE_H
#define KEM_DETECTOR_SCAN_SCORE_H

#include <cstdint>

namespace kem_detector {

// The dot product of x and a as four partial sums (lane j % 4) in a fixed
// order, returned as (s0 + s1) + (s2 + s3); n is a multiple of 4.
double dot_lanes(const float* x, const double* a, int n);

// n is a multiple of 4.
double score_counts_c(const uint16_t* counts, int n, float divisor, const double* a, float* x);
double score_counts_sse2(const uint16_t* counts, int n, float divisor, const double* a, float* x);
double score_counts_avx2(const uint16_t* counts, int n, float divisor, const double* a, float* x);
double score_counts_neon(const uint16_t* counts, int n, float divisor, const double* a, float* x);  // 64-bit ARM
double score_counts_best(const uint16_t* counts, int n, float divisor, const double* a, float* x);

}  // namespace kem_detector

#endif
