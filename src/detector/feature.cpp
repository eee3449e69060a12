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

template <typename C, typename T>
void count_texture(const uint8_t* ecslbp, int width, int x, int y, int w, int h, T* out) {
    C t[4][TEXTUREHISTO_SIZE];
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
    for (int b = 0; b < TEXTUREHISTO_SIZE; ++b)
        out[b] = static_cast<T>((static_cast<uint32_t>(t[0][b]) + t[1][b]) + (static_cast<uint32_t>(t[2][b]) + t[3][b]));
}

// Counts a colour walk: luma samples spread over four tables by their place in
// the block, chroma bytes once each, in counters of type C.
template <typename C>
struct count_sink {
    C ly[4][16];
    C cu[16];
    C cv[16];
    void luma(int lane, int bin) { ++ly[lane][bin]; }
    void u(int bin) { ++cu[bin]; }
    void v(int bin) { ++cv[bin]; }
    // Folds the tables into out, weighting each chroma byte like the float walk.
    template <typename T>
    void fold(uint32_t chroma_weight, T* out) const {
        for (int b = 0; b < 16; ++b) {
            out[b] = static_cast<T>((static_cast<uint32_t>(ly[0][b]) + ly[1][b]) + (static_cast<uint32_t>(ly[2][b]) + ly[3][b]));
            out[16 + b] = static_cast<T>(chroma_weight * static_cast<uint32_t>(cu[b]));
            out[32 + b] = static_cast<T>(chroma_weight * static_cast<uint32_t>(cv[b]));
        }
    }
};

// Adds (or, with the weights negated modulo 2^N, takes away) the samples of a
// walk straight to folded counts.
template <typename T>
struct delta_sink {
    T* out;
    T one;     // what a luma sample adds
    T chroma;  // what a chroma byte adds
    void luma(int, int bin) { out[bin] = static_cast<T>(out[bin] + one); }
    void u(int bin) { out[16 + bin] = static_cast<T>(out[16 + bin] + chroma); }
    void v(int bin) { out[32 + bin] = static_cast<T>(out[32 + bin] + chroma); }
};

// The weight of a chroma byte in the colour histograms: 4 for NV12 (one pair
// per 2 x 2 block), 2 for YUY2 (one pair per two pixels).
template <typename C, typename T>
void count_cell_in(bool nv12, const uint8_t* img, const uint8_t* ecslbp, int width, int height, int x, int y, int w,
                   int h, T* block) {
    count_sink<C> sink;
    std::memset(&sink, 0, sizeof sink);
    if (nv12) {
        kem_detector::walk_colour_nv12(img, width, height, x, y, w, h, sink);
        sink.fold(4, block);
    } else {
        kem_detector::walk_colour_yuy2(img, width, x, y, w, h, sink);
        sink.fold(2, block);
    }
    count_texture<C>(ecslbp, width, x, y, w, h, block + CHISTO_SIZE);
}

// No table counts more than (w + 1) x h samples (a YUY2 cell of odd width
// walks one column more), so cells up to 65535 of those count in 16 bits:
// smaller tables to clear and fold.
template <typename T>
void count_cell(bool nv12, const uint8_t* img, const uint8_t* ecslbp, int width, int height, int x, int y, int w,
                int h, T* block) {
    if (static_cast<int64_t>(w + 1) * h <= 65535)
        count_cell_in<uint16_t>(nv12, img, ecslbp, width, height, x, y, w, h, block);
    else
        count_cell_in<uint32_t>(nv12, img, ecslbp, width, height, x, y, w, h, block);
}

// Texture codes of rows y0 .. y1 - 1 of a cell, added with weight d.
template <typename T>
void texture_rows(const uint8_t* ecslbp, int width, int x, int y0, int y1, int w, T d, T* out) {
    for (int r = y0; r < y1; ++r) {
        const uint8_t* p = ecslbp + static_cast<long>(r) * width + x;
        for (int c = 0; c < w; ++c) out[p[c]] = static_cast<T>(out[p[c]] + d);
    }
}

// Moves the counts of one cell from rows y .. y + h - 1 to y + 2 .. y + h + 1:
// what leaves at the top is taken away, what enters at the bottom added. The
// walks see the rows exactly as a count of the moved cell would.
template <typename T>
void slide_cell(bool nv12, const uint8_t* img, const uint8_t* ecslbp, int width, int height, int x, int y, int w,
                int h, T* block) {
    const T plus = 1, minus = static_cast<T>(0) - plus;
    if (nv12) {
        // Pairs of rows from y; the cell keeps h / 2 of them, its k-th taking
        // chroma row y / 2 + k. Moving by one pair drops pair 0 and adds pair h / 2.
        const int pairs = h / 2;
        if (pairs > 0) {
            delta_sink<T> out_top{block, minus, static_cast<T>(minus * 4)};
            kem_detector::walk_colour_nv12(img, width, height, x, y, w, 2, out_top);
            delta_sink<T> in_bottom{block, plus, static_cast<T>(4)};
            kem_detector::walk_colour_nv12(img, width, height, x, y + 2 * pairs, w, 2, in_bottom);
        }
    }
    // Rows that leave and rows that enter (they differ when h < 2).
    const int leave_end = y + 2 < y + h ? y + 2 : y + h;
    const int enter_begin = y + h > y + 2 ? y + h : y + 2;
    if (!nv12) {
        for (int r = y; r < leave_end; ++r) {
            delta_sink<T> out_row{block, minus, static_cast<T>(minus * 2)};
            kem_detector::walk_colour_yuy2(img, width, x, r, w, 1, out_row);
        }
        for (int r = enter_begin; r < y + h + 2; ++r) {
            delta_sink<T> in_row{block, plus, static_cast<T>(2)};
            kem_detector::walk_colour_yuy2(img, width, x, r, w, 1, in_row);
        }
    }
    texture_rows(ecslbp, width, x, y, leave_end, w, minus, block + CHISTO_SIZE);
    texture_rows(ecslbp, width, x, enter_begin, y + h + 2, w, plus, block + CHISTO_SIZE);
}

bool count_format(const svm_online_detector* sod, bool* nv12) {
    *nv12 = sod->get_color_histogram == get_color_histogram_nv12;
    return *nv12 || sod->get_color_histogram == get_color_histogram_yuy2;
}

template <typename T>
void to_feature(const T* c, int cw, int ch, float* feature_vector) {
    const float divisor = static_cast<float>(2 * cw * ch);
    for (int i = 0; i < FEATUREVECTOR_SIZE; ++i)
        feature_vector[i] = static_cast<float>(static_cast<int32_t>(c[i])) / divisor;
}

}  // namespace

namespace kem_detector {

namespace {

// Calls f(x, y, cell width, cell height, bins) for the nine cells of a window.
template <typename T, typename F>
void each_cell(const ot_recti* window, T (*bins)[kBlock], F f) {
    const int cw = window->width / 3;
    const int ch = window->height / 3;
    for (int gj = 0; gj < NXGRID; ++gj)
        for (int gi = 0; gi < NXGRID; ++gi)
            f(window->x + gi * cw, window->y + gj * ch, cw, ch, bins[gj * NXGRID + gi]);
}

}  // namespace

// The feature vector through integer counts, for the two formats the
// detector knows; false when the colour slot is another function.
bool feature_by_counts(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, float* feature_vector) {
    bool nv12;
    if (!count_format(sod, &nv12)) return false;
    window_counts counts;
    each_cell(window, counts.bins, [&](int x, int y, int cw, int ch, uint32_t* block) {
        count_cell(nv12, img, ecslbp, width, height, x, y, cw, ch, block);
    });
    to_feature(&counts.bins[0][0], window->width / 3, window->height / 3, feature_vector);
    return true;
}

bool scan_can_count(const svm_online_detector* sod, const ot_recti* window) {
    bool nv12;
    // A YUY2 cell of odd width takes one column past its edge.
    const int64_t cell = static_cast<int64_t>(window->width / 3 + 1) * (window->height / 3);
    return count_format(sod, &nv12) && cell <= 65535;
}

bool count_scan_window(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, scan_counts* counts) {
    if (!scan_can_count(sod, window)) return false;
    const bool nv12 = sod->get_color_histogram == get_color_histogram_nv12;
    each_cell(window, counts->bins, [&](int x, int y, int cw, int ch, uint16_t* block) {
        count_cell(nv12, img, ecslbp, width, height, x, y, cw, ch, block);
    });
    return true;
}

bool slide_scan_window(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, scan_counts* counts) {
    if (!scan_can_count(sod, window)) return false;
    const bool nv12 = sod->get_color_histogram == get_color_histogram_nv12;
    each_cell(window, counts->bins, [&](int x, int y, int cw, int ch, uint16_t* block) {
        slide_cell(nv12, img, ecslbp, width, height, x, y, cw, ch, block);
    });
    return true;
}

void scan_feature(const scan_counts& counts, const ot_recti* window, float* feature_vector) {
    to_feature(&counts.bins[0][0], window->width / 3, window->height / 3, feature_vector);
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
