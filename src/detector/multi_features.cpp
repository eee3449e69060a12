// Window histograms of the detector's feature vector: colour per frame format
// and texture from the code image.
#include "detector_record.h"
#include "support/report.h"

extern "C" KEM_API kem_err get_color_histogram_nv12(const uint8_t* img, int width, int height, const ot_recti* window,
                                                    float* hist) {
    if (!img || width < 0 || height < 0 || !window || !hist) KEM_REFUSE(kem_err_invalid_argument);
    const int x = window->x, y = window->y;
    const int w2 = (window->width / 2) * 2;
    const int pairs = window->height / 2;
    if (pairs <= 0) return kem_success;
    const long W = width;
    const uint8_t* chroma = img + W * height;
    const int cx = (x / 2) * 2;
    for (int k = 0; k < pairs; ++k) {
        const uint8_t* r0 = img + (y + 2 * k) * W + x;
        const uint8_t* r1 = r0 + W;
        const uint8_t* uv = chroma + (y / 2 + k) * W + cx;
        for (int j = 0; j < w2; j += 2) {
            hist[r0[j] >> 4] += 1.0f;
            hist[r0[j + 1] >> 4] += 1.0f;
            hist[r1[j] >> 4] += 1.0f;
            hist[r1[j + 1] >> 4] += 1.0f;
            hist[16 + (uv[j] >> 4)] += 4.0f;
            hist[32 + (uv[j + 1] >> 4)] += 4.0f;
        }
    }
    return kem_success;
}

// Walks pixel pairs from column x; a window of odd width takes one column past
// its right edge. That column does not exist when the window ends at the
// frame's last column: there the last group counts only its first Y sample and
// the chroma byte behind it, so the walk never leaves the row.
extern "C" KEM_API kem_err get_color_histogram_yuy2(const uint8_t* img, int width, int height, const ot_recti* window,
                                                    float* hist) {
    if (!img || width < 0 || height < 0 || !window || !hist) KEM_REFUSE(kem_err_invalid_argument);
    const int x = window->x, y = window->y, w = window->width;
    if (window->height < 1) return kem_success;
    const long row_bytes = 2L * width;
    for (int r = 0; r < window->height; ++r) {
        const uint8_t* q = img + (y + r) * row_bytes + 2L * x;
        int j = 0;
        for (; j < w && x + j + 1 < width; j += 2, q += 4) {
            hist[q[0] >> 4] += 1.0f;
            hist[16 + (q[1] >> 4)] += 2.0f;
            hist[32 + (q[3] >> 4)] += 2.0f;
            hist[q[2] >> 4] += 1.0f;
        }
        if (j < w && x + j < width) {
            hist[q[0] >> 4] += 1.0f;
            hist[16 + (q[1] >> 4)] += 2.0f;
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err get_ecslbp_histogram(const uint8_t* ecslbp, int width, int height, const ot_recti* window,
                                                float* hist) {
    if (!ecslbp || width < 0 || height < 0 || !window || !hist) KEM_REFUSE(kem_err_invalid_argument);
    for (int r = 0; r < window->height; ++r) {
        const uint8_t* row = ecslbp + static_cast<long>(window->y + r) * width + window->x;
        for (int c = 0; c < window->width; ++c) hist[row[c]] += 1.0f;
    }
    return kem_success;
}
