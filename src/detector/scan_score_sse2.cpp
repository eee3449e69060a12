// Window score from bin counts in SSE2: four values per step, the partial
// sums s0, s1 and s2, s3 in two registers (each lane one sum of the portable
// loop, same products, same order).
#include <emmintrin.h>

#include "scan_score.h"

namespace kem_detector {

double score_counts_sse2(const uint16_t* counts, int n, float divisor, const double* a, float* x) {
    const __m128 d = _mm_set1_ps(divisor);
    const __m128i zero = _mm_setzero_si128();
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    for (int j = 0; j < n; j += 4) {
        const __m128i c = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts + j)), zero);
        const __m128 v = _mm_div_ps(_mm_cvtepi32_ps(c), d);
        _mm_storeu_ps(x + j, v);
        s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_cvtps_pd(v), _mm_loadu_pd(a + j)));
        s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), _mm_loadu_pd(a + j + 2)));
    }
    const double s0 = _mm_cvtsd_f64(s01), s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
    const double s2 = _mm_cvtsd_f64(s23), s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
    return (s0 + s1) + (s2 + s3);
}

}  // namespace kem_detector
