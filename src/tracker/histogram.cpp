// Placeholder builders: replaced by the kernel-histogram implementation.
#include "histogram.h"

extern "C" KEM_API kem_err make_histogram_i_nv12(const uint8_t*, int, int, const ot_recti*, kernel_t*, histogram_t*) {
    return kem_success;
}
extern "C" KEM_API kem_err make_histogram_i_yuy2(const uint8_t*, int, int, const ot_recti*, kernel_t*, histogram_t*) {
    return kem_success;
}
extern "C" KEM_API kem_err make_histogram_f_nv12(const uint8_t*, int, int, const ot_rectf*, kernel_t*, histogram_t*) {
    return kem_success;
}
extern "C" KEM_API kem_err make_histogram_f_yuy2(const uint8_t*, int, int, const ot_rectf*, kernel_t*, histogram_t*) {
    return kem_success;
}
extern "C" KEM_API kem_err find_next_location_nv12(const uint8_t*, int, int, const ot_recti*, const kernel_t*,
                                                   const histogram_t*, const histogram_t*, float*, float*) {
    return kem_success;
}
extern "C" KEM_API kem_err find_next_location_yuy2(const uint8_t*, int, int, const ot_recti*, const kernel_t*,
                                                   const histogram_t*, const histogram_t*, float*, float*) {
    return kem_success;
}
