// Table-driven sine and cosine on whole degrees, integer arctangent and
// square root.
#include <cmath>
#include <cstdint>

#include "kem/kem_math.h"

namespace {

// Brings any angle into 0 ... 359; the 64-bit division lets INT_MIN through.
int normalise_degrees(int a) {
    if (a < 0) return static_cast<int>(a + ((359 - static_cast<int64_t>(a)) / 360) * 360);
    if (a >= 360) return a - (a / 360) * 360;
    return a;
}

// Quarter-wave lookup of a normalised angle in a 91-entry cosine table.
int table_cos(const int32_t* t, int angle) {
    const int a = normalise_degrees(angle);
    if (a <= 90) return t[a];
    if (a <= 180) return -t[180 - a];
    if (a <= 270) return -t[a - 180];
    return t[360 - a];
}

int table_sin(const int32_t* t, int angle) {
    const int a = normalise_degrees(angle);
    if (a <= 90) return t[90 - a];
    if (a <= 180) return t[a - 90];
    if (a <= 270) return -t[270 - a];
    return -t[a - 270];
}

}  // namespace

extern "C" KEM_API int kem_math_cosi16_d(int angle) { return table_cos(kem_math_cosi16_d_table, angle); }
extern "C" KEM_API int kem_math_sini16_d(int angle) { return table_sin(kem_math_cosi16_d_table, angle); }
extern "C" KEM_API int kem_math_cos_tiny(int angle) { return table_cos(kem_math_cos_tiny_table, angle); }
extern "C" KEM_API int kem_math_sin_tiny(int angle) { return table_sin(kem_math_cos_tiny_table, angle); }

extern "C" KEM_API double kem_math_cos(double radians) { return std::cos(radians); }
extern "C" KEM_API double kem_math_sin(double radians) { return std::sin(radians); }

extern "C" KEM_API int kem_math_arctan(int y, int x) {
    const int sy = y >= 0 ? 1 : -1;
    const int64_t ay = y >= 0 ? static_cast<int64_t>(y) : -static_cast<int64_t>(y);
    const int64_t ax = x >= 0 ? static_cast<int64_t>(x) : -static_cast<int64_t>(x);
    if (ax == 0 || ay > 58 * ax) return 90 * sy;  // beyond the last finite tangent entry
    const int64_t r = ay * 1024 / ax;
    // Binary search; the angle is the last probe, which may sit on either
    // side of r.
    int lo = 0, hi = 90, mid = 0;
    do {
        mid = (lo + hi) / 2;
        if (kem_math_tan_d_table[mid] > r)
            hi = mid - 1;
        else if (kem_math_tan_d_table[mid] < r)
            lo = mid + 1;
        else
            break;
    } while (lo <= hi);
    if (x >= 0) return y >= 0 ? mid : -mid;
    return y >= 0 ? 180 - mid : mid - 180;
}

extern "C" KEM_API int kem_math_sqrt(int n) {
    if (n >= 0 && n <= 2) return 1;
    // Newton steps on the unsigned value; the sum is formed in 64 bits so that
    // values near 2^32 cannot wrap it to zero.
    const uint32_t u = static_cast<uint32_t>(n);
    uint32_t x = 1;
    for (;;) {
        const uint32_t q = u / x;
        const uint32_t next = static_cast<uint32_t>((static_cast<uint64_t>(x) + q + 1) >> 1);
        const uint32_t diff = x > next ? x - next : next - x;
        if (diff <= 1) return static_cast<int>(next);
        x = next;
    }
}
