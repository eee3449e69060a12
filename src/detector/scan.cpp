// The detection scan over one sub-area and the classification of one window.
#include "detector_record.h"
#include "scan_score.h"
#include "support/report.h"

namespace {

// Smallest normal single-precision value: a window must score above it to count.
const double kNoDetection = 1.1754943508222875e-38;

// The score of the feature vector in sod->candidate: w . x - bias.
double score_candidate(const svm_online_detector* sod) {
    return -sod->bias + kem_detector::dot_lanes(sod->candidate, sod->ax_precomputed->data, FEATUREVECTOR_SIZE);
}

// Counts of the windows one scan row classified, by column, so that the next
// row (two pixels down) can move them instead of counting again: a window
// two rows lower shares all but two rows of each cell with this one. Rows of
// up to 16 classified windows are kept whole (a row of a 1280 x 720 frame
// classifies 12 to 14); windows past that are counted afresh in the next row.
struct scan_row {
    static constexpr int kWindows = 16;
    int x[kWindows];
    kem_detector::scan_counts counts[kWindows];
    int n = 0;
};

}  // namespace

extern "C" KEM_API kem_err sod_classification(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                              const uint8_t* ecslbp, const ot_recti* candidate, double* score) {
    if (!sod || !img || width < 0 || height < 0 || !ecslbp || !candidate || !score)
        KEM_REFUSE(kem_err_invalid_argument);
    KEM_REFUSE_IF(!sod->ax_precomputed || !sod->candidate, kem_err_invalid_status);
    kem_err rc;
    KEM_TRY(rc, calc_sod_feature(sod, img, width, height, ecslbp, candidate, sod->candidate),
            "from calc_sod_feature(sod, img, width, height, ecslbp, candidate, sod->candidate)");
    const double s = score_candidate(sod);
    *score = s;
    return s >= 0.0 ? 1 : -1;
}

extern "C" KEM_API kem_err sod_detection(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                         float box_width, float box_height, float scale, double* confidence,
                                         ot_recti* rect, unsigned int selector) {
    if (!sod || !img || width < 0 || height < 0 || box_width < 0.0f || box_height < 0.0f || scale < 0.0f ||
        !confidence || !rect)
        KEM_REFUSE(kem_err_invalid_argument);
    const double wd = static_cast<double>(box_width * scale) + 0.5;
    const double hd = static_cast<double>(scale * box_height) + 0.5;
    // A window that cannot fit (including a not-a-number or infinite size) is
    // refused before its size is converted to an integer.
    KEM_REFUSE_IF(!(wd < width + 1.0) || !(hd < height + 1.0), kem_err_invalid_argument);
    const int w = static_cast<int>(wd);
    const int h = static_cast<int>(hd);
    const int rx = width - w, ry = height - h;
    KEM_REFUSE_IF(rx < 0 || ry < 0, kem_err_invalid_argument);
    KEM_REFUSE_IF(selector > 4, kem_err_invalid_argument);

    int xs, xe, ys, ye;
    switch (selector) {
    case 0: xs = rx / 2; xe = rx; ys = 0; ye = ry / 2; break;
    case 1: xs = 0; xe = rx / 2; ys = ry / 2; ye = ry; break;
    case 2: xs = rx / 2; xe = rx; ys = ry / 2; ye = ry; break;
    case 3: xs = rx / 4; xe = (3 * rx) / 4; ys = ry / 4; ye = (3 * ry) / 4; break;
    default: xs = 0; xe = rx / 2; ys = 0; ye = ry / 2; break;
    }

    double best = kNoDetection;
    // Windows under 3 pixels wide or high have no feature vector: nothing to classify.
    if (ys >= ye || w < 3 || h < 3) {
        *confidence = best;
        return kem_success;
    }
    // Windows are counted here, moved down from the row above where it had
    // one at the same column, when sod_classification would succeed and the
    // cells fit 16-bit counts; otherwise each goes through sod_classification.
    const ot_recti first = {xs, ys, w, h};
    const bool counted =
        sod->ecslbp && sod->ax_precomputed && sod->candidate && kem_detector::scan_can_count(sod, &first);
    // The divisor of the feature values, as calc_sod_feature takes it.
    const float divisor = static_cast<float>(2 * (w / 3) * (h / 3));
    scan_row rows[2];
    scan_row* above = &rows[0];
    scan_row* here = &rows[1];
    for (int y = ys; y < ye; y += 2) {
        scan_row* t = above;
        above = here;
        here = t;
        here->n = 0;
        int a = 0;  // next window of the row above to compare columns with
        for (int x = xs; x < xe;) {
            const ot_recti window = {x, y, w, h};
            const float cvar = calc_variance(sod, width, height, &window);
            if (cvar == static_cast<float>(kem_err_invalid_argument)) {
                KEM_ASSERT_FAILED("cvar != kem_err_invalid_argument");
                return kem_err_general;
            }
            if (cvar < sod->bvar) {
                x += w / 2 + 2;
                continue;
            }
            double score = 0.0;
            if (counted) {
                while (a < above->n && above->x[a] < x) ++a;
                kem_detector::scan_counts scratch;
                kem_detector::scan_counts* c = here->n < scan_row::kWindows ? &here->counts[here->n] : &scratch;
                if (a < above->n && above->x[a] == x) {
                    const ot_recti up = {x, y - 2, w, h};
                    *c = above->counts[a];
                    kem_detector::slide_scan_window(sod, img, width, height, sod->ecslbp, &up, c);
                } else {
                    kem_detector::count_scan_window(sod, img, width, height, sod->ecslbp, &window, c);
                }
                if (c != &scratch) here->x[here->n++] = x;
                score = -sod->bias + kem_detector::score_counts_best(&c->bins[0][0], FEATUREVECTOR_SIZE, divisor,
                                                                     sod->ax_precomputed->data, sod->candidate);
            } else {
                sod_classification(sod, img, width, height, sod->ecslbp, &window, &score);
            }
            if (score > best) {
                best = score;
                *rect = window;
                x += 2;
            } else {
                x += w + 2;
            }
        }
    }
    *confidence = best;
    return kem_success;
}
