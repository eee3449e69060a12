// Portable whole-frame passes and the run-time choice of variant.
#include "image_passes.h"

#include "support/cpu.h"

namespace kem_detector {

// Rows must run top to bottom: each adds its own running sums to the finished integral row above,
// and the first reads row 0, which the caller has to zero beforehand.
void integral_c(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
    for (int y = 0; y < height; ++y) {
        const auto [row, prev, cur, sprev, scur] = integral_row_at(img, step, width, y, integral, integral_sqrd);
        // Starting at column 0 with zero sums makes the tail step do the whole row: samples 3, 5
        // below entries 10, 20 give 13, 28.
        integral_row_tail(row, step, 0, width, prev, cur, sprev, scur, 0, 0);  // sums wrap modulo 2^32
    }
}

void ecslbp_c(const uint8_t* img, int step, int width, int height, uint8_t* out) {
    // At width 4 and height 3, positions 5 and 6 are coded; the last one's south-east neighbour is
    // 11, the frame's final sample.
    const int last = (height - 1) * width - 2;
    // Edge columns between these ends are coded too, their neighbours wrapping into adjacent rows.
    // Below height 3 the loop is empty.
    for (int p = width + 1; p <= last; ++p) out[p] = ecslbp_code(img, step, width, p);
}

void integral_best(const uint8_t* img, int step, int width, int height, int* integral, long long* integral_sqrd) {
#if defined(__i386__) || defined(__x86_64__)
    // Tests use >=, so the widest variant must come first.
    if (kem::cpu_level() >= kem::cpu_level_avx2)
        return integral_avx2(img, step, width, height, integral, integral_sqrd);
    if (kem::cpu_level() >= kem::cpu_level_sse41)
        return integral_sse41(img, step, width, height, integral, integral_sqrd);
    if (kem::cpu_level() >= kem::cpu_level_sse2)
        return integral_sse2(img, step, width, height, integral, integral_sqrd);
#elif defined(KEM_CPU_ARM)
    if (kem::cpu_level() >= kem::cpu_level_neon) return integral_neon(img, step, width, height, integral, integral_sqrd);
#endif
    integral_c(img, step, width, height, integral, integral_sqrd);
}

void ecslbp_best(const uint8_t* img, int step, int width, int height, uint8_t* out) {
#if defined(__i386__) || defined(__x86_64__)
    if (kem::cpu_level() >= kem::cpu_level_avx2)
        return ecslbp_avx2(img, step, width, height, out);
    if (kem::cpu_level() >= kem::cpu_level_sse41)
        return ecslbp_sse41(img, step, width, height, out);
    if (kem::cpu_level() >= kem::cpu_level_sse2)
        return ecslbp_sse2(img, step, width, height, out);
#elif defined(KEM_CPU_ARM)
    if (kem::cpu_level() >= kem::cpu_level_neon) return ecslbp_neon(img, step, width, height, out);
#endif
    ecslbp_c(img, step, width, height, out);
}

}  // namespace kem_detector
