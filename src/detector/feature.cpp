// The feature vector of one window: a 3 x 3 grid of cells, each with a colour
// and a texture histogram, normalised by twice the cell area.
#include <cstring>

#include "detector_record.h"
#include "support/report.h"

kem_err calc_sod_feature(svm_online_detector* sod, const uint8_t* img, int width, int height, const uint8_t* ecslbp,
                         const ot_recti* window, float* feature_vector) {
    if (!sod || !sod->get_color_histogram || !img || !ecslbp || !window || !feature_vector || width < 0 ||
        height < 0)
        KEM_REFUSE(kem_err_invalid_argument);
    // Cells of zero size would divide by zero; windows outside the frame would
    // make the histogram walks leave it.
    if (window->width < 3 || window->height < 3 || window->x < 0 || window->y < 0 ||
        window->x + window->width > width || window->y + window->height > height)
        KEM_REFUSE(kem_err_invalid_argument);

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
