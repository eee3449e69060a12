// The feature vector of one window: a 3 x 3 grid of cells, each with a colour
// and a texture histogram, normalised by twice the cell area.
#include <cstring>

#include "colour_walk.h"
#include "detector_record.h"
#include "support/report.h"

namespace {

constexpr int kBlock = CHISTO_SIZE + TEXTUREHISTO_SIZE;

// Integer bin counts of one window. Every value the histogram walks add is a
// whole number (1, 2 or 4) and a bin never reaches 2^24, so counting in
// integers and converting once gives the same floats as adding them one by
// one. Each walk counts into four tables in turn, so that runs of one bin do
// not wait on each other, and folds them at the end.
struct window_counts {
    uint32_t bins[NXGRID * NXGRID][kBlock];
};

void count_texture(const uint8_t* ecslbp, int width, int x, int y, int w, int h, uint32_t* out) {
    uint32_t t[4][TEXTUREHISTO_SIZE];
    std::memset(t, 0, sizeof t);
    for (int r = 0; r < h; ++r) {
        const uint8_t* p = ecslbp + static_cast<long>(y + r) * width + x;
        int c = 0;
        for (; c + 4 <= w; c += 4) {
            ++t[0][p[c]];
            ++t[1][p[c + 1]];
            ++t[2][p[c + 2]];
            ++t[3][p[c + 3]];
        }
        for (; c < w; ++c) ++t[0][p[c]];
    }
    for (int b = 0; b < TEXTUREHISTO_SIZE; ++b) out[b] = (t[0][b] + t[1][b]) + (t[2][b] + t[3][b]);
}

// Counts a colour walk: luma samples spread over four tables by their place in
// the block, chroma bytes once each.
struct count_sink {
    uint32_t ly[4][16];
    uint32_t cu[16];
    uint32_t cv[16];
    void luma(int lane, int bin) { ++ly[lane][bin]; }
    void u(int bin) { ++cu[bin]; }
    void v(int bin) { ++cv[bin]; }
    // Folds the tables into out, weighting each chroma byte like the float walk.
    void fold(uint32_t chroma_weight, uint32_t* out) const {
        for (int b = 0; b < 16; ++b) {
            out[b] = (ly[0][b] + ly[1][b]) + (ly[2][b] + ly[3][b]);
            out[16 + b] = chroma_weight * cu[b];
            out[32 + b] = chroma_weight * cv[b];
        }
    }
};

// get_color_histogram_nv12 in counts: 1 per luma sample, 4 per chroma byte.
void count_colour_nv12(const uint8_t* img, int width, int height, int x, int y, int w, int h, uint32_t* out) {
    count_sink sink;
    std::memset(&sink, 0, sizeof sink);
    kem_detector::walk_colour_nv12(img, width, height, x, y, w, h, sink);
    sink.fold(4, out);
}

// get_color_histogram_yuy2 in counts: 1 per luma sample, 2 per chroma byte.
void count_colour_yuy2(const uint8_t* img, int width, int x, int y, int w, int h, uint32_t* out) {
    count_sink sink;
    std::memset(&sink, 0, sizeof sink);
    kem_detector::walk_colour_yuy2(img, width, x, y, w, h, sink);
    sink.fold(2, out);
}

}  // namespace

namespace kem_detector {

// The feature vector through integer counts, for the two formats the
// detector knows; false when the colour slot is another function.
bool feature_by_counts(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, float* feature_vector) {
    const bool nv12 = sod->get_color_histogram == get_color_histogram_nv12;
    if (!nv12 && sod->get_color_histogram != get_color_histogram_yuy2) return false;
    const int cw = window->width / 3;
    const int ch = window->height / 3;
    window_counts counts;
    for (int gj = 0; gj < NXGRID; ++gj) {
        for (int gi = 0; gi < NXGRID; ++gi) {
            uint32_t* block = counts.bins[gj * NXGRID + gi];
            const int cx = window->x + gi * cw, cy = window->y + gj * ch;
            if (nv12)
                count_colour_nv12(img, width, height, cx, cy, cw, ch, block);
            else
                count_colour_yuy2(img, width, cx, cy, cw, ch, block);
            count_texture(ecslbp, width, cx, cy, cw, ch, block + CHISTO_SIZE);
        }
    }
    const float divisor = static_cast<float>(2 * cw * ch);
    const uint32_t* c = &counts.bins[0][0];
    for (int i = 0; i < FEATUREVECTOR_SIZE; ++i) feature_vector[i] = static_cast<float>(c[i]) / divisor;
    return true;
}

}  // namespace kem_detector

kem_err calc_sod_feature(svm_online_detector* sod, const uint8_t* img, int width, int height, const uint8_t* ecslbp,
                         const ot_recti* window, float* feature_vector) {
    if (!sod || !sod->get_color_histogram || !img || !ecslbp || !window || !feature_vector || width < 0 ||
        height < 0)
        KEM_REFUSE(kem_err_invalid_argument);
    // Cells of zero size would divide by zero; windows outside the frame would
    // make the histogram walks leave it.
    if (window->width < 3 || window->height < 3 || window->x < 0 || window->y < 0 ||
        static_cast<int64_t>(window->x) + window->width > width ||
        static_cast<int64_t>(window->y) + window->height > height)
        KEM_REFUSE(kem_err_invalid_argument);

    if (kem_detector::feature_by_counts(sod, img, width, height, ecslbp, window, feature_vector)) return kem_success;

    const int cw = window->width / 3;
    const int ch = window->height / 3;
    std::memset(feature_vector, 0, FEATUREVECTOR_SIZE * sizeof(float));
    kem_err rc;
    for (int gj = 0; gj < NXGRID; ++gj) {
        for (int gi = 0; gi < NXGRID; ++gi) {
            const ot_recti cell = {window->x + gi * cw, window->y + gj * ch, cw, ch};
            float* block = feature_vector + (gj * NXGRID + gi) * (CHISTO_SIZE + TEXTUREHISTO_SIZE);
            KEM_TRY(rc, sod->get_color_histogram(img, width, height, &cell, block),
                    "from sod->get_color_histogram(img, width, height, &window, "
                    "(feature_vector+(gj*NXGRID+gi)*(CHISTO_SIZE + TEXTUREHISTO_SIZE)))");
            KEM_TRY(rc, get_ecslbp_histogram(ecslbp, width, height, &cell, block + CHISTO_SIZE),
                    "from get_ecslbp_histogram(ecslbp, width, height, &window, "
                    "(feature_vector+(gj*NXGRID+gi)*(CHISTO_SIZE + TEXTUREHISTO_SIZE)+CHISTO_SIZE))");
        }
    }
    const float divisor = static_cast<float>(2 * cw * ch);
    for (int i = 0; i < FEATUREVECTOR_SIZE; ++i) feature_vector[i] /= divisor;
    return kem_success;
}
