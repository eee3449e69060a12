// The gray kernels' plain rules, pixel by pixel and without fast paths, to
// compare the library's kernels against on random inputs.
#ifndef KEM_TESTS_GEOMETRY_GRAY_REFERENCE_H
#define KEM_TESTS_GEOMETRY_GRAY_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kem/kem_imgproc.h"

namespace ref {

using bytes = std::vector<uint8_t>;

// Census codes; positions that are not written keep 0xffff.
inline std::vector<uint16_t> mct(const bytes& src, int w, int h) {
    std::vector<uint16_t> out(static_cast<size_t>(w) * h, 0xffff);
    // The window start t runs through the first h - 2 rows as one strip, so windows cross row
    // ends: with w = 5, t = 3 takes pixels 3, 4 and 5, the last being column 0 of the next row.
    // Border columns therefore get codes too. With h below 3 the strip is empty and out stays
    // 0xffff.
    const long long n = static_cast<long long>(h - 2) * w;
    for (long long t = 0; t + 2 < n; ++t) {
        int sum = 0;
        for (int k = 0; k < 9; ++k) sum += src[t + (k / 3) * w + k % 3];
        unsigned code = 0;
        // Comparing nine times the pixel with the sum tests it against the mean without rounding.
        // Equal counts as not above, so a flat window gives code 0.
        for (int k = 0; k < 9; ++k)
            if (9 * src[t + (k / 3) * w + k % 3] > sum) code |= 1u << k;
        out[t + w + 1] = static_cast<uint16_t>(code);
    }
    return out;
}

inline void resize_nn(bytes& dst, int dw, int dh, int ds, const bytes& src, int sw, int sh, int ss) {
    if (ds == 0) ds = dw;
    if (ss == 0) ss = sw;
    // Steps have 10 fraction bits and are cut, not rounded: 320 to 240 columns gives 1365, so
    // column 239 reads 326235 >> 10 = 318. Cutting also keeps the indices below sw and sh.
    const long long sx = sw * 1024LL / dw, sy = sh * 1024LL / dh;
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) dst[r * ds + c] = src[((r * sy) >> 10) * ss + ((c * sx) >> 10)];
}

inline void resize_bi(bytes& dst, int dw, int dh, int ds, const bytes& src, int sw, int sh, int ss) {
    const long long sx = sw * 1024LL / dw, sy = sh * 1024LL / dh;
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
            const long long X = c * sx, Y = r * sy;
            const long long x0 = X >> 10, y0 = Y >> 10, fx = X & 1023, fy = Y & 1023;
            // The last destination column repeats x0 even where the source goes on: 5 columns to 3
            // gives sx = 1706, and column 2 has x0 = 3, fx = 340, yet x1 stays 3, not 4.
            const long long x1 = (c == dw - 1 || x0 + 1 >= sw) ? x0 : x0 + 1;
            const long long y1 = (r == dh - 1 || y0 + 1 >= sh) ? y0 : y0 + 1;
            const long long g00 = src[y0 * ss + x0], g01 = src[y0 * ss + x1], g10 = src[y1 * ss + x0],
                            g11 = src[y1 * ss + x1];
            dst[r * ds + c] =
                static_cast<uint8_t>(((g10 * (1024 - fx) + g11 * fx) * fy + (g00 * (1024 - fx) + g01 * fx) * (1024 - fy)) >> 20);
        }
}

inline void rotate_eighth(bytes& dst, int w, int h, const bytes& src, int W, int H, int ss, int angle) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            long long x = 0, y = 0;
            bool inside = true;
            if (angle == 0 || angle == 180 || angle == -180) {
                const long long a = W * 1024LL / w, b = H * 1024LL / h;
                x = (c * a) >> 10;
                y = (r * b) >> 10;
                if (angle != 0) {
                    x = W - 1 - x;
                    y = H - 1 - y;
                }
            } else if (angle == 90 || angle == -90) {
                // A quarter turn runs source columns along destination rows, hence W over h and H
                // over w. At 90 the top left output pixel comes from the source's bottom left, x =
                // 0 and y = H - 1.
                const long long a = W * 1024LL / h, b = H * 1024LL / w;
                x = angle == 90 ? (r * a) >> 10 : W - 1 - ((r * a) >> 10);
                y = angle == 90 ? H - 1 - ((c * b) >> 10) : (c * b) >> 10;
            } else {
                // The diagonal turns do not scale; 724 / 1024 is about the cosine of 45 degrees.
                // An angle other than 45 that gets here turns as -45 does.
                const long long u = c - (w - 1 - (w >> 1)), v = r - (h - 1 - (h >> 1));
                const long long bx = (W >> 1) * 1024LL, by = (H >> 1) * 1024LL;
                x = (bx + 724 * (angle == 45 ? u + v : u - v)) >> 10;
                y = (by + 724 * (angle == 45 ? v - u : u + v)) >> 10;
                // The shifts round down, so a position just left of or above the source becomes -1
                // and fails this test instead of turning into 0.
                inside = x >= 0 && x < W && y >= 0 && y < H;
            }
            dst[r * w + c] = inside ? src[y * ss + x] : 0;
        }
}

inline void crop_nn(const bytes& src, int W, int H, int ss, kem_rect rc, bytes& dst, int w, int h, int ds) {
    std::fill(dst.begin(), dst.begin() + static_cast<long long>(h) * ds, 0);
    const long long rw = rc.right - rc.left, rh = rc.bottom - rc.top;
    const long long sx = rw * 1024 / w, sy = rh * 1024 / h;
    const long long cl = std::max(rc.left, 0), ct = std::max(rc.top, 0);
    const long long cr = std::min(rc.right, W - 1), cb = std::min(rc.bottom, H - 1);
    if (rw > 0 && rh > 0 && (cl > cr || ct > cb)) return;  // nothing of the source inside
    // Destination columns to leave blank on the left: left = -10, right = 30 and w = 20 give rw =
    // 40 and xb = 10 * 20 / 40 = 5.
    const long long xb = (rc.left < 0 ? -rc.left : 0) * static_cast<long long>(w) / rw;
    const long long yb = (rc.top < 0 ? -rc.top : 0) * static_cast<long long>(h) / rh;
    const long long xe = std::min<long long>((cr - cl) * w / rw + 1 + xb, w);
    const long long ye = std::min<long long>((cb - ct) * h / rh + 1 + yb, h);
    for (long long k = 0; k < ye - yb; ++k)
        for (long long j = 0; j < xe - xb; ++j)
            dst[(yb + k) * ds + xb + j] = src[(ct + ((k * sy) >> 10)) * ss + cl + ((j * sx) >> 10)];
}

inline void crop_bi(const bytes& src, int W, int H, int ss, kem_rect rc, bytes& dst, int w, int h, int ds) {
    const long long sx = (rc.right - rc.left) * 1024LL / w, sy = (rc.bottom - rc.top) * 1024LL / h;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const long long X = c * sx, Y = r * sy;
            const long long x0 = rc.left + (X >> 10), y0 = rc.top + (Y >> 10), fx = X & 1023, fy = Y & 1023;
            const long long x1 = (c == w - 1 || x0 + 1 >= W) ? x0 : x0 + 1;
            const long long y1 = y0 + 1 >= H ? y0 : y0 + 1;
            const long long g00 = src[y0 * ss + x0], g01 = src[y0 * ss + x1];
            long long v;
            // The last destination row blends across only and ignores fy, as if the row below were
            // equal to its own.
            if (r == h - 1) {
                v = (g00 << 20) + fx * 1024 * (g01 - g00);
            } else {
                const long long g10 = src[y1 * ss + x0], g11 = src[y1 * ss + x1];
                v = (g00 << 20) + fx * 1024 * (g01 - g00) + fy * 1024 * (g10 - g00) + fx * fy * (g00 + g11 - g01 - g10);
            }
            dst[r * ds + c] = static_cast<uint8_t>(v >> 20);
        }
}

inline void rotate_crop_nn(const bytes& src, int W, int H, int ss, bytes& dst, int w, int h, int ds, kem_rect rc,
                           int angle, int scale) {
    // The tables are indexed in steps of 5 degrees around entry 36: an angle of 30 gives k = -6
    // and entry 30. Angles in between are cut towards zero.
    const int k = (-angle) / 5;
    // m is the inverse of the scale: 1024 gives 1024, and a larger scale gives smaller source
    // steps, that is magnification.
    const long long m = (1 << 20) / scale;
    const long long C = cos_shift10[36 + k] * m, S = sin_shift10[36 + k] * m;
    const long long cx = (static_cast<long long>(rc.left) + rc.right) * (1 << 19);
    const long long cy = (static_cast<long long>(rc.top) + rc.bottom) * (1 << 19);
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j) {
            const long long u = j - (w >> 1), v = r - (h >> 1);
            const long long x = (cx + C * u - S * v + (1 << 19)) >> 20;
            const long long y = (cy + S * u + C * v + (1 << 19)) >> 20;
            dst[r * ds + j] = (x < 0 || x >= W || y < 0 || y >= H) ? 0 : src[y * ss + x];
        }
}

inline void sample_by_n(bytes& dst, int ds, const bytes& src, int n, int H, int ss, int stx, int sty) {
    // Both sizes are cut: n = 10 with stx = 3 gives 3 columns, read at 0, 3 and 6, and column 9 is
    // not used.
    const int ow = n / stx, oh = H / sty;
    if (ss == 0) ss = n;
    if (ds == 0) ds = ow;
    for (int i = 0; i < oh; ++i)
        for (int j = 0; j < ow; ++j) dst[i * ds + j] = src[static_cast<long long>(i) * sty * ss + j * stx];
}

// Three channels per pixel written at the pixel step e and cut at e * w bytes
// per row. src must have two bytes of padding behind its last row (gray
// sources read channels 1 and 2 from the next pixels).
inline void crop_rgb(bytes& dst, int w, int h, int ds, const bytes& src, int W, int H, int ss, int e, kem_rect rc) {
    const long long sx = (rc.right - rc.left) * 1024LL / w, sy = (rc.bottom - rc.top) * 1024LL / h;
    for (int r = 0; r < h; ++r) {
        const long long Y = r * sy, y = rc.top + (Y >> 10), fy = Y & 1023;
        const long long y1 = y == H - 1 ? y : y + 1;
        for (int c = 0; c < w; ++c) {
            const long long X = c * sx, x = rc.left + (X >> 10), fx = X & 1023;
            const long long x1 = x == W - 1 ? x : x + 1;
            for (int k = 0; k < 3; ++k) {
                const long long g00 = src[y * ss + x * e + k], g01 = src[y * ss + x1 * e + k];
                const long long g10 = src[y1 * ss + x * e + k], g11 = src[y1 * ss + x1 * e + k];
                const long long v =
                    ((g00 * (1024 - fx) + g01 * fx) * (1024 - fy) + g10 * fy * (1024 - fx) + g11 * fy * fx) >> 20;
                // With e = 1 channels 1 and 2 land on the next pixels' bytes and are overwritten
                // as c goes up, so each byte ends with its own pixel's channel 0; the test cuts
                // what would pass the row's end. With e = 4 the fourth byte is left as it was.
                if (c * e + k < e * w) dst[r * ds + c * e + k] = static_cast<uint8_t>(v);
            }
        }
    }
}

}  // namespace ref

#endif
