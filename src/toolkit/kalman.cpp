// One-dimensional constant-rate Kalman filter on 32-bit integers: state and
// gains in wrapping integer arithmetic, covariance correction in double.
#include <cmath>
#include <cstdint>

#include "kem/kem_geometry.h"
#include "toolkit/wrap_int.h"

using kem::wadd;
using kem::wdiv;
using kem::wmul;
using kem::wsub;

namespace {

// Truncation toward zero, saturated to the int32 range so that a huge or
// non-finite quotient cannot make the conversion undefined.
int32_t truncate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" KEM_API void kem_kalmanfilter1d32i_init(kem_kalmanfilter1d32i* kf, const int* initial_value,
                                                   int initial_cov00) {
    if (!kf) return;
    *kf = kem_kalmanfilter1d32i{};
    if (initial_value) kf->value = *initial_value;
    kf->cov00 = initial_cov00;
}

extern "C" KEM_API void kem_kalmanfilter1d32i_filter(kem_kalmanfilter1d32i* kf, const int* measurement, int dt,
                                                     int* filtered) {
    if (!kf || !measurement) return;
    // Prediction with the transition (value + dt * rate, rate).
    const int32_t v = wadd(kf->value, wmul(dt, kf->rate));
    const int32_t p00 =
        wadd(wadd(wadd(kf->cov00, wmul(dt, kf->cov10)), wmul(dt, wadd(kf->cov01, wmul(dt, kf->cov11)))), kf->q00);
    const int32_t p01 = wadd(wadd(kf->cov01, wmul(dt, kf->cov11)), kf->q01);
    const int32_t p10 = wadd(wadd(kf->cov10, wmul(dt, kf->cov11)), kf->q10);
    const int32_t p11 = wadd(kf->cov11, kf->q11);

    const int32_t y = wsub(*measurement, v);
    const int32_t s = wadd(p00, kf->r);
    if (s == 0) {
        // No innovation variance: the gain is undefined, keep the prediction.
        kf->value = v;
        kf->cov00 = p00;
        kf->cov01 = p01;
        kf->cov10 = p10;
        kf->cov11 = p11;
    } else {
        kf->value = wadd(v, wdiv(wmul(y, p00), s));
        kf->rate = wadd(kf->rate, wdiv(wmul(y, p10), s));
        const double ds = s, d00 = p00, d01 = p01, d10 = p10, d11 = p11, dr = kf->r;
        kf->cov00 = truncate_to_int(dr * d00 / ds);
        kf->cov01 = truncate_to_int(dr * d01 / ds);
        kf->cov10 = truncate_to_int((d00 * -d10 + d10 * ds) / ds);
        kf->cov11 = truncate_to_int((d01 * -d10 + d11 * ds) / ds);
    }
    if (filtered) *filtered = kf->value;
}
