// Window histograms of the detector's feature vector: colour per frame format
// and texture from the code image.
#include "colour_walk.h"
#include "detector_record.h"
#include "support/report.h"

namespace {

// Adds 1 per luma sample and chroma_weight per chroma byte to a float histogram
// (luma bins 0..15, U 16..31, V 32..47).
struct float_sink {
    // Points at the caller's array of at least 48 floats. Counts are added to what it already
    // holds, so the caller clears it when a fresh histogram is wanted.
    float* hist;
    float chroma_weight;
    void luma(int, int bin) { hist[bin] += 1.0f; }
    void u(int bin) { hist[16 + bin] += chroma_weight; }
    void v(int bin) { hist[32 + bin] += chroma_weight; }
};

}  // namespace

extern "C" KEM_API kem_err get_color_histogram_nv12(const uint8_t* img, int width, int height, const ot_recti* window,
                                                    float* hist) {
    if (!img || width < 0 || height < 0 || !window || !hist) KEM_REFUSE(kem_err_invalid_argument);
    // NV12 stores one U and one V byte per 2 x 2 luma block, so weight 4 balances the planes: 16
    // luma samples count 16, their 4 U bytes 4 * 4 = 16.
    float_sink sink{hist, 4.0f};
    kem_detector::walk_colour_nv12(img, width, height, window->x, window->y, window->width, window->height, sink);
    return kem_success;
}

extern "C" KEM_API kem_err get_color_histogram_yuy2(const uint8_t* img, int width, int height, const ot_recti* window,
                                                    float* hist) {
    if (!img || width < 0 || height < 0 || !window || !hist) KEM_REFUSE(kem_err_invalid_argument);
    // YUY2 has one U and one V byte per two luma samples, hence weight 2.
    float_sink sink{hist, 2.0f};
    kem_detector::walk_colour_yuy2(img, width, window->x, window->y, window->width, window->height, sink);
    return kem_success;
}

extern "C" KEM_API kem_err get_ecslbp_histogram(const uint8_t* ecslbp, int width, int height, const ot_recti* window,
                                                float* hist) {
    if (!ecslbp || width < 0 || height < 0 || !window || !hist) KEM_REFUSE(kem_err_invalid_argument);
    for (int r = 0; r < window->height; ++r) {
        // The window is not clipped, so it must lie inside the code image. With width 100, x 5, y
        // 2, row r = 1 starts at 305.
        const uint8_t* row = ecslbp + static_cast<long>(window->y + r) * width + window->x;
        for (int c = 0; c < window->width; ++c) hist[row[c]] += 1.0f;
    }
    return kem_success;
}
