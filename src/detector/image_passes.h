// Whole-frame passes over the luma of a frame: the two integral images and the
// ECS-LBP texture codes. Luma sample i (frame read row after row) is
// img[i * step]: step 1 for NV12, 2 for YUY2.
//
// Each pass has a portable version and SSE2, SSE4.1, AVX2 and NEON versions giving the same bytes;
// the *_best entry points pick one from kem::cpu_level() on every call.
#ifndef KEM_DETECTOR_IMAGE_PASSES_H
#define KEM_DETECTOR_IMAGE_PASSES_H

#include <cstdint>

namespace kem_detector {

// integral and integral_sqrd have (width + 1) x (height + 1) entries; row 0 and
// column 0 are not written. integral holds the luma sums modulo 2^32 (a frame
// may hold more than 2^31 / 255 pixels): read its entries as uint32_t, and a
// window's sum from them in uint32_t arithmetic is exact while it is below
// 2^32. integral_sqrd holds the exact sums of squares.
void integral_c(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd);
void integral_sse41(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd);
void integral_avx2(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd);
void integral_sse2(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd);
void integral_neon(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd);
void integral_best(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd);

// Writes the codes of positions width + 1 ... (height - 1) * width - 2 of out
// (width x height bytes); other positions are not written.
void ecslbp_c(const uint8_t* img, int step, int width, int height, uint8_t* out);
void ecslbp_sse41(const uint8_t* img, int step, int width, int height, uint8_t* out);
void ecslbp_avx2(const uint8_t* img, int step, int width, int height, uint8_t* out);
void ecslbp_sse2(const uint8_t* img, int step, int width, int height, uint8_t* out);
void ecslbp_neon(const uint8_t* img, int step, int width, int height, uint8_t* out);
void ecslbp_best(const uint8_t* img, int step, int width, int height, uint8_t* out);

// Row y of the integral passes: its luma samples, the integral rows above it
// and being written (from column 1 on) and their squared counterparts.
struct integral_row_ptrs {
    const uint8_t* row;
    const int* prev;
    int* cur;
    const long long* sprev;
    long long* scur;
};

inline integral_row_ptrs integral_row_at(const uint8_t* img, int step, int width, int y, int* integral,
                                         long long* integral_sqrd) {
    const long stride = width + 1;
    return {img + static_cast<long>(y) * width * step, integral + y * stride + 1, integral + (y + 1) * stride + 1,
            integral_sqrd + y * stride + 1, integral_sqrd + (y + 1) * stride + 1};
}

// Entries x ... width - 1 of one integral row, going on from the row's sums
// up to x (sum, sum_sq): the portable step, which the vector passes finish
// their rows with.
inline void integral_row_tail(const uint8_t* row, int step, int x, int width, const int* prev, int* cur,
                              const long long* sprev, long long* scur, uint32_t sum, long long sum_sq) {
    for (; x < width; ++x) {
        const int l = row[x * step];
        sum += static_cast<uint32_t>(l);
        sum_sq += l * l;
        cur[x] = static_cast<int>(static_cast<uint32_t>(prev[x]) + sum);
        scur[x] = sprev[x] + sum_sq;
    }
}

// The code of position p from its eight neighbours in the sequence.
inline uint8_t ecslbp_code(const uint8_t* img, int step, int width, int p) {
    const int nw = img[(p - width - 1) * step], n = img[(p - width) * step], ne = img[(p - width + 1) * step];
    const int w = img[(p - 1) * step], e = img[(p + 1) * step];
    const int sw = img[(p + width - 1) * step], s = img[(p + width) * step], se = img[(p + width + 1) * step];
    return static_cast<uint8_t>((nw > sw) | ((ne > se) << 1) | ((nw > se) << 2) | ((n > s) << 3) |
                                ((ne > sw) << 4) | ((e > w) << 5));
}

// The vector texture passes: codes(p) writes the codes of positions p ...
// p + BLOCK - 1, called block after block over every written position, the
// last block moved back to end at the last position (the overlap gives the
// same codes). With fewer than BLOCK positions nothing is called and the
// result is false.
template <int BLOCK, class Codes>
inline bool ecslbp_blocks(int width, int height, Codes codes) {
    const int first = width + 1;
    const int last = (height - 1) * width - 2;
    if (last - first + 1 < BLOCK) return false;
    int p = first;
    for (; p + BLOCK <= last + 1; p += BLOCK) codes(p);
    if (p <= last) codes(last - BLOCK + 1);
    return true;
}

}  // namespace kem_detector

#endif
