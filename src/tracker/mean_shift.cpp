// One mean-shift step per frame format and the search that iterates it.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame_guard.h"
#include "histogram.h"
#include "histogram_memo.h"
#include "support/report.h"
#include "tracker_record.h"

using kem::tracker::colour_bin;

namespace {

// The weights of one step. g = sqrt(model / candidate) depends on the
// pixel's bin only, so it is worked out once per bin of the step and then
// reused; the sums (a record of their own, so that they stay in registers:
// the byte stores into `state` could otherwise alias them) still take every
// pixel in order.
struct shift_weights {
    const float* model;
    const float* candidate;
    uint8_t state[4096];  // 0 not seen yet, 1 weight in g, 2 empty in the candidate
    float g[4096];

    shift_weights(const float* m, const float* c) : model(m), candidate(c) { std::memset(state, 0, sizeof state); }

    // The bin's weight in *gv; false for bins empty in the candidate, whose
    // pixels count nothing.
    bool weight(unsigned bin, float* gv) {
        uint8_t st = state[bin];
        if (st == 0) {
            const float cu = candidate[bin];
            if (cu == 0.0f) {
                state[bin] = 2;
                return false;
            }
            g[bin] = std::sqrt(model[bin] / cu);
            state[bin] = st = 1;
        }
        if (st == 2) return false;
        *gv = g[bin];
        return true;
    }
};

// Weight S and the moments about (hw, hh).
struct shift_sums {
    float s = 0.0f;
    float mx = 0.0f;
    float my = 0.0f;

    void add(float gv, float ox, float oy) {
        s += gv;
        mx += ox * gv;
        my += oy * gv;
    }

    void write(float* dx, float* dy) const {
        if (s != 0.0f) {
            *dx = mx / s;
            *dy = my / s;
        } else {
            *dx = 0.0f;
            *dy = 0.0f;
        }
    }
};

}  // namespace

extern "C" KEM_API kem_err find_next_location_nv12(const uint8_t* img, int width, int height, const ot_recti* bb,
                                                   const kernel_t* kernel, const histogram_t* model,
                                                   const histogram_t* candidate, float* dx, float* dy) {
    KEM_REFUSE_IF(!img || !bb || !kernel || !model || !candidate || !dx || !dy || width < 0 || height < 0,
                  kem_err_invalid_argument);
    KEM_REFUSE_IF(!kem::tracker::nv12_rect_readable(bb, width, height) || !kem::tracker::kernel_fits(kernel, bb),
                  kem_err_invalid_argument);
    const int w = bb->width;
    const int h = bb->height;
    const int hw = w / 2;
    const int hh = h / 2;
    const uint8_t* chroma = img + static_cast<size_t>(width) * static_cast<size_t>(height);
    // An odd height's last row has no chroma row of its own (the plane holds
    // height / 2 rows): it takes the one above.
    const int last_chroma_row = height / 2 - 1;
    shift_weights weights(model->bins, candidate->bins);
    shift_sums sums;
    for (int r = 0; r < h; ++r) {
        const int row = bb->y + r;
        const uint8_t* y = img + static_cast<size_t>(row) * width + bb->x;
        const int crow = row / 2 < last_chroma_row ? row / 2 : last_chroma_row;
        const uint8_t* uv = chroma + static_cast<size_t>(crow) * width;
        const float* k = kernel->map + static_cast<size_t>(r) * w;
        const float oy = static_cast<float>(r - hh);
        // Pixel pairs from an even column share their chroma pair; with an odd
        // x the first pixel is the second of its pair. In the last chroma row
        // of an odd-width frame the last column's pair has no V byte in the
        // buffer: from column v_inside on, the pair takes the V of the pair
        // before.
        const int v_inside = (width & 1) && crow == last_chroma_row && bb->x + w == width ? w - 1 : w;
        for (int c = -(bb->x & 1); c < w; c += 2) {
            const uint8_t* pair = uv + bb->x + c;
            const unsigned base = colour_bin(0, pair[0], c < v_inside ? pair[1] : pair[-1]);
            float gv;
            if (c >= 0 && k[c] != 0.0f && weights.weight(base | (y[c] >> 4), &gv))
                sums.add(gv, static_cast<float>(c - hw), oy);
            if (c + 1 < w && k[c + 1] != 0.0f && weights.weight(base | (y[c + 1] >> 4), &gv))
                sums.add(gv, static_cast<float>(c + 1 - hw), oy);
        }
    }
    sums.write(dx, dy);
    return kem_success;
}

extern "C" KEM_API kem_err find_next_location_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb,
                                                   const kernel_t* kernel, const histogram_t* model,
                                                   const histogram_t* candidate, float* dx, float* dy) {
    KEM_REFUSE_IF(!img || !bb || !kernel || !model || !candidate || !dx || !dy || width < 0 || height < 0,
                  kem_err_invalid_argument);
    KEM_REFUSE_IF(!kem::tracker::yuy2_rect_readable(bb, width, height) || !kem::tracker::kernel_fits(kernel, bb),
                  kem_err_invalid_argument);
    const int w = bb->width;
    const int h = bb->height;
    const int hw = w / 2;
    const int hh = h / 2;
    shift_weights weights(model->bins, candidate->bins);
    shift_sums sums;
    for (int r = 0; r < h; ++r) {
        const uint8_t* g = kem::tracker::yuy2_row(img, width, bb->y + r, bb->x);
        const float* k = kernel->map + static_cast<size_t>(r) * w;
        const float oy = static_cast<float>(r - hh);
        // Pixel pairs share their group's chroma (an odd width's last pixel is
        // the first of a pair). The last column's group of an odd-width
        // frame's last row has no V byte in the buffer: it takes the V of the
        // group before.
        const bool cut = kem::tracker::yuy2_group_cut(width, height, bb->y + r, (bb->x & ~1) + 2 * ((w - 1) / 2));
        for (int c = 0; c < w; c += 2, g += 4) {
            const unsigned base = colour_bin(0, g[1], (cut && c + 2 >= w) ? g[-1] : g[3]);
            float gv;
            if (k[c] != 0.0f && weights.weight(base | (g[0] >> 4), &gv)) sums.add(gv, static_cast<float>(c - hw), oy);
            if (c + 1 < w && k[c + 1] != 0.0f && weights.weight(base | (g[2] >> 4), &gv))
                sums.add(gv, static_cast<float>(c + 1 - hw), oy);
        }
    }
    sums.write(dx, dy);
    return kem_success;
}

extern "C" KEM_API float localize_target(object_tracker* ot, const uint8_t* img, int width, int height,
                                         const histogram_t* model, kernel_t* kernel, const ot_rectf* start,
                                         ot_rectf* result) {
    if (!ot || !img || !model || !kernel || !start || !result || width < 0 || height < 0 || !ot->make_histogram_i ||
        !ot->find_next_location) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return static_cast<float>(kem_err_invalid_argument);
    }
    constexpr float kConvergence = 1.0f;  // pixels, on each axis
    constexpr int kMaxSteps = 20;

    histogram_t candidate;
    ot_rectf bb_cur = *start;
    ot_recti bb_tmp;
    kem_err rc;
    bool finishing = false;  // the last pass only builds the candidate of bb_cur
    for (int steps = 0;;) {
        rc = otrectf_to_otrecti(&bb_tmp, &bb_cur);
        if (rc < 0) {
            KEM_EXCEPTION(rc, "from otrectf_to_otrecti(&bb_tmp, &bb_cur)");
            return static_cast<float>(rc);
        }
        // Also on the last pass: rounding a rectangle that ends at the frame edge
        // can carry it one pixel past it, and the builders need it inside.
        if (make_valid_recti(&bb_tmp, width, height) == kem_err_invalid_argument) {
            KEM_ASSERT_FAILED("make_valid_recti(&bb_tmp, width, height) != kem_err_invalid_argument");
            return static_cast<float>(kem_err_general);
        }
        rc = memo_histogram_i(ot, img, width, height, &bb_tmp, kernel, &candidate);
        if (rc < 0) {
            KEM_EXCEPTION(rc, "from ot->make_histogram_i(img, width, height, &bb_tmp, kernel, &candidate)");
            return static_cast<float>(rc);
        }
        if (finishing) break;

        float dx, dy;
        rc = ot->find_next_location(img, width, height, &bb_tmp, kernel, model, &candidate, &dx, &dy);
        if (rc < 0) {
            KEM_EXCEPTION(rc, "from ot->find_next_location(img, width, height, &bb_tmp, kernel, model, &candidate, &dx, &dy)");
            return static_cast<float>(rc);
        }
        // A model holding non-numbers gives a non-finite shift: treat it as no move.
        if (!std::isfinite(dx) || !std::isfinite(dy)) dx = dy = 0.0f;
        if (-kConvergence < dx && dx < kConvergence && -kConvergence < dy && dy < kConvergence) {
            // Converged: bb_cur becomes bb_tmp, whose candidate is already built.
            rc = otrecti_to_otrectf(&bb_cur, &bb_tmp);
            if (rc < 0) {
                KEM_EXCEPTION(rc, "from otrecti_to_otrectf(&bb_cur, &bb_tmp)");
                return static_cast<float>(rc);
            }
            break;
        }
        bb_cur.x += dx;
        bb_cur.y += dy;
        // Stop at a frame edge (the rectangle was moved back) or after the 20th move.
        if (make_valid_rectf(&bb_cur, width, height) != kem_success || ++steps >= kMaxSteps) finishing = true;
    }
    *result = bb_cur;
    return get_bhattacharyya_coeff(model, &candidate);
}
