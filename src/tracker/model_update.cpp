// Appearance-model update: background tests, the background search and the
// choice of the model to replace.
#include "model_update.h"

#include <cfloat>
#include <cmath>

#include "histogram_memo.h"
#include "support/report.h"

namespace kem {
namespace tracker {

// Looks for the most alike pair among models 1 to size - 1, then picks one of the two by its total
// likeness to the others. Model 0 takes no part in the comparison. It relies on m being symmetric
// with a zero diagonal, as get_removal_index fills it.
int choose_removal_index(const float m[kMaxModels][kMaxModels], int size) {
    // Starting at the smallest normal positive float means a pair with coefficient 0 is not
    // picked. The strict comparison below keeps the first of several equal pairs.
    float best = FLT_MIN;
    int a = -1;
    int b = -1;
    for (int i = 1; i < size - 1; ++i) {
        for (int j = i + 1; j < size; ++j) {
            if (m[i][j] > best) {
                best = m[i][j];
                a = i;
                b = j;
            }
        }
    }
    // No pair was found: size is below 3, or no coefficient exceeded the starting value. The
    // answer is then index 0.
    if (a < 0) return 0;
    float sum_a = 0.0f;
    float sum_b = 0.0f;
    for (int k = 1; k < size; ++k) {
        sum_a += m[a][k];
        sum_b += m[b][k];
    }
    // Both sums contain m[a][b], so the other models decide. With m[1][2] = 0.9, m[1][3] = 0.5 and
    // m[2][3] = 0.7, the pair is 1 and 2, the sums are 1.4 and 1.6, and 1 is returned. Equal sums
    // give b, which is what happens at size 3, where there is no other model to compare with.
    return sum_b > sum_a ? a : b;
}

}  // namespace tracker
}  // namespace kem

namespace {

constexpr float kBackgroundLimit = 0.4f;
// The step gain in has_valid_result is written as 5.0 / k, so a larger count here would bring
// gains below 1 unless that numerator changes too.
constexpr int kSearchSteps = 5;
constexpr float kSettled = 0.01f;
// Of the four background searches, three have to end on the object.
constexpr int kToleratedMisses = 1;

// Whether the searched background rectangle t ended on the object o: centres
// closer than half the object's width and more than 90 % of the object covered.
bool ended_on_object(const ot_rectf& t, const ot_rectf& o) {
    const int tcx = static_cast<int>(t.x + 0.5f * t.width);
    const int tcy = static_cast<int>(t.y + 0.5f * t.height);
    const int ocx = static_cast<int>(o.x + 0.5f * o.width);
    const int ocy = static_cast<int>(o.y + 0.5f * o.height);
    const int ddx = tcx - ocx;
    const int ddy = tcy - ocy;
    const float d = std::sqrt(static_cast<float>(ddx * ddx + ddy * ddy));
    // Written as a negation so that a NaN width counts as not on the object. Only the width sets
    // the allowed distance, for vertical offsets too.
    if (!(0.5f * o.width > d)) return false;

    const int o_left = static_cast<int>(o.x), o_right = static_cast<int>(o.x + o.width);
    const int o_top = static_cast<int>(o.y), o_bottom = static_cast<int>(o.y + o.height);
    const int t_left = static_cast<int>(t.x), t_right = static_cast<int>(t.x + t.width);
    const int t_top = static_cast<int>(t.y), t_bottom = static_cast<int>(t.y + t.height);
    int64_t area = 0;
    // Without this test, two negative extents could multiply to a positive area. Rectangles that
    // merely touch keep area 0.
    if (o_left < t_right && t_left < o_right && o_top < t_bottom && t_top < o_bottom) {
        const int64_t iw = static_cast<int64_t>(o_right < t_right ? o_right : t_right) - (o_left > t_left ? o_left : t_left);
        const int64_t ih = static_cast<int64_t>(o_bottom < t_bottom ? o_bottom : t_bottom) - (o_top > t_top ? o_top : t_top);
        area = iw * ih;
    }
    // For a 40 x 20 object the limit is 720. A rectangle of the same size shifted 10 pixels
    // sideways passes the centre test (10 < 20) but covers only 30 * 20 = 600, so it is rejected.
    const float limit = 0.9f * o.width * o.height;
    return static_cast<double>(area) > static_cast<double>(limit);
}

}  // namespace

// Expands to a return from the calling function and uses its width and height. Only
// kem_err_invalid_argument is a failure; a rectangle that had to be moved back into the frame is
// accepted.
#define KEM_VALID_BG_RECT(r)                                                                            \
    do {                                                                                                \
        if (make_valid_rectf(&r, width, height) == kem_err_invalid_argument) {                          \
            KEM_ASSERT_FAILED("make_valid_rectf(&" #r ", width, height) != kem_err_invalid_argument");  \
            return kem_err_general;                                                                     \
        }                                                                                               \
    } while (0)

// Places four rectangles of the object's size half a width and half a height away along each
// diagonal. An object at (100, 50) of 40 x 20 gives corners (80, 40), (120, 40), (80, 60) and
// (120, 60), each covering a quarter of the object before any move back into the frame.
extern "C" KEM_API kem_err get_bg_rects(object_tracker* ot, int width, int height) {
    if (!ot || width < 0 || height < 0) KEM_REFUSE(kem_err_invalid_argument);
    const ot_rectf o = ot->bounding_box_cur;
    const float hw = 0.5f * o.width;
    const float hh = 0.5f * o.height;
    ot_rectf rect_lu = {o.x - hw, o.y - hh, o.width, o.height};
    ot_rectf rect_ru = {o.x + hw, o.y - hh, o.width, o.height};
    ot_rectf rect_ld = {o.x - hw, o.y + hh, o.width, o.height};
    ot_rectf rect_rd = {o.x + hw, o.y + hh, o.width, o.height};
    KEM_VALID_BG_RECT(rect_lu);
    KEM_VALID_BG_RECT(rect_ru);
    KEM_VALID_BG_RECT(rect_ld);
    KEM_VALID_BG_RECT(rect_rd);
    // Stored only after all four have passed, so a failure leaves the previous set whole.
    ot->bounding_box_bg[0] = rect_lu;
    ot->bounding_box_bg[1] = rect_ru;
    ot->bounding_box_bg[2] = rect_ld;
    ot->bounding_box_bg[3] = rect_rd;
    return kem_success;
}

#undef KEM_VALID_BG_RECT

// In has_valid_result every failure reads as "not valid": report and return 0.
#define KEM_HV_TRY(call, from_text)           \
    do {                                      \
        const kem_err rc_ = (call);           \
        if (rc_ < 0) {                        \
            KEM_EXCEPTION(rc_, (from_text));  \
            return 0;                         \
        }                                     \
    } while (0)

#define KEM_HV_VALID_RECTI()                                                                              \
    do {                                                                                                  \
        if (make_valid_recti(&bg_rect, width, height) == kem_err_invalid_argument) {                      \
            KEM_ASSERT_FAILED("make_valid_recti(&bg_rect, width, height) != kem_err_invalid_argument");   \
            return 0;                                                                                     \
        }                                                                                                 \
    } while (0)

// A record that was never registered has no operation slots.
static bool has_slots(const object_tracker* ot) {
    return ot->make_histogram_f && ot->make_histogram_i && ot->find_next_location;
}

// Starts a mean-shift search for the current model from each background rectangle and returns 1 if
// enough of them arrive at the object. The rectangles must have been set by get_bg_rects first.
// ot->kernel and ot->candidate serve as scratch and are overwritten.
extern "C" KEM_API int has_valid_result(object_tracker* ot, const uint8_t* img, int width, int height) {
    if (!ot || !img || width < 0 || height < 0 || !has_slots(ot)) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return 0;
    }
    const histogram_t* cur_model = &ot->model.data[ot->model.current];
    int misses = 0;
    for (int i = 0; i < 4; ++i) {
        ot_recti bg_rect;
        KEM_HV_TRY(otrectf_to_otrecti(&bg_rect, &ot->bounding_box_bg[i]),
                   "from otrectf_to_otrecti(&bg_rect, &ot->bounding_box_bg[i])");
        // The float rectangle is inside; its rounding may end one pixel past the edge.
        KEM_HV_VALID_RECTI();
        // This start position stays as the result if the search does not settle within its steps,
        // and is then what ended_on_object judges.
        ot->bounding_box_bg_tracked[i] = ot->bounding_box_bg[i];
        float previous = 0.0f;
        for (int k = 1; k <= kSearchSteps; ++k) {
            // find_next_location needs both the candidate of bg_rect and a kernel of its size;
            // this call supplies both. From the second step on, the rectangle is the one scored at
            // the end of the step before, which the memo can copy.
            KEM_HV_TRY(memo_histogram_i(ot, img, width, height, &bg_rect, &ot->kernel, &ot->candidate),
                       "from ot->make_histogram_i(img, width, height, &bg_rect, &ot->kernel, &ot->candidate)");
            float dx, dy;
            KEM_HV_TRY(ot->find_next_location(img, width, height, &bg_rect, &ot->kernel, cur_model, &ot->candidate,
                                              &dx, &dy),
                       "from ot->find_next_location(img, width, height, &bg_rect, &ot->kernel, cur_model, "
                       "&ot->candidate, &dx, &dy)");
            // The gain 5 / k shrinks from 5 at the first step to 1 at the fifth.
            dx = static_cast<float>(static_cast<double>(dx) * (5.0 / k));
            dy = static_cast<float>(static_cast<double>(dy) * (5.0 / k));
            // The cast drops the fraction: a shift of 1.7 at step 2 becomes 4.25 and moves 4
            // pixels, while a scaled shift below one pixel moves nothing.
            bg_rect.x += static_cast<int>(dx);
            bg_rect.y += static_cast<int>(dy);
            KEM_HV_VALID_RECTI();
            KEM_HV_TRY(memo_histogram_i(ot, img, width, height, &bg_rect, &ot->kernel, &ot->candidate),
                       "from ot->make_histogram_i(img, width, height, &bg_rect, &ot->kernel, &ot->candidate)");
            const float bhat_bg = get_bhattacharyya_coeff(cur_model, &ot->candidate);
            // The negated form also catches NaN, which a plain test for a negative value would let
            // through.
            if (!(bhat_bg >= 0)) {
                KEM_ASSERT_FAILED("bhat_bg >= 0");
                return 0;
            }
            // Ends the search when the score falls or changes by less than kSettled, as from 0.620
            // to 0.625. The rectangle just scored is kept, even if the one before scored higher.
            if (previous > bhat_bg || std::fabs(previous - bhat_bg) < kSettled) {
                KEM_HV_TRY(otrecti_to_otrectf(&ot->bounding_box_bg_tracked[i], &bg_rect),
                           "from otrecti_to_otrectf(&ot->bounding_box_bg_tracked[i], &bg_rect)");
                break;
            }
            previous = bhat_bg;
        }
        // The second miss returns at once, so later entries of bounding_box_bg_tracked keep their
        // earlier values.
        if (!ended_on_object(ot->bounding_box_bg_tracked[i], ot->bounding_box_cur) && ++misses > kToleratedMisses)
            return 0;
    }
    return 1;
}

#undef KEM_HV_VALID_RECTI
#undef KEM_HV_TRY

extern "C" KEM_API int get_removal_index(object_tracker* ot) {
    if (!ot) KEM_REFUSE(kem_err_invalid_argument);
    using kem::tracker::kMaxModels;
    // Keeps the indices within m, whatever count the record holds.
    const int size = ot->model.size > kMaxModels ? kMaxModels : ot->model.size;
    float m[kMaxModels][kMaxModels] = {};
    // Each pair is scored once and mirrored, because choose_removal_index sums whole rows. Row 0,
    // column 0 and the diagonal stay zero.
    for (int i = 1; i < size; ++i) {
        for (int j = i + 1; j < size; ++j) {
            const float bhat = get_bhattacharyya_coeff(&ot->model.data[i], &ot->model.data[j]);
            KEM_ASSERT_RETURN(bhat >= 0);
            m[i][j] = bhat;
            m[j][i] = bhat;
        }
    }
    return kem::tracker::choose_removal_index(m, size);
}

// Adds the object's present appearance to the models if the background differs enough from the
// current model and the searches find the object again. Failing either condition is no error: it
// returns kem_success with the models unchanged.
extern "C" KEM_API kem_err model_update_phase(object_tracker* ot, const uint8_t* img, int width, int height) {
    // An empty record or a negative size fails in get_bg_rects, an empty image
    // in the first background histogram, each with its own line and this
    // function's. A record never registered has no builders to call.
    if (ot && !has_slots(ot)) KEM_REFUSE(kem_err_invalid_argument);
    kem_err rc;
    KEM_TRY(rc, get_bg_rects(ot, width, height), "from get_bg_rects(ot, width, height)");

    // Distinct background: no background rectangle may resemble the model.
    const histogram_t* cur_model = &ot->model.data[ot->model.current];
    for (int i = 0; i < 4; ++i) {
        KEM_TRY(rc, memo_histogram_f(ot, img, width, height, &ot->bounding_box_bg[i], &ot->kernel, &ot->candidate),
                "from ot->make_histogram_f(img, width, height, &ot->bounding_box_bg[i], &ot->kernel, &ot->candidate)");
        const float t = get_bhattacharyya_coeff(cur_model, &ot->candidate);
        KEM_ASSERT_RETURN(t >= 0);
        // One similar rectangle is enough to give up, before the costlier searches run.
        if (t > kBackgroundLimit) return kem_success;
    }

    if (!has_valid_result(ot, img, width, height)) return kem_success;

    ot_recti bb;
    otrectf_to_otrecti(&bb, &ot->bounding_box_cur);
    make_valid_recti(&bb, width, height);  // rounding may end one pixel past the edge
    if (ot->model.size < kem::tracker::kMaxModels) {
        // Built straight into the first free slot; the count grows only after success, so a failed
        // build does not add a model.
        KEM_TRY(rc, memo_histogram_i(ot, img, width, height, &bb, &ot->kernel, &ot->model.data[ot->model.size]),
                "from ot->make_histogram_i(img, width, height, &bb, &ot->kernel, &ot->model.data[ot->model.size])");
        ot->model.size++;
    } else {
        // The set is full, so the new histogram overwrites the chosen slot and the count stays the
        // same.
        const int removal_idx = get_removal_index(ot);
        KEM_ASSERT_RETURN(removal_idx >= 0);
        KEM_TRY(rc, memo_histogram_i(ot, img, width, height, &bb, &ot->kernel, &ot->model.data[removal_idx]),
                "from ot->make_histogram_i(img, width, height, &bb, &ot->kernel, &ot->model.data[removal_idx])");
    }
    return kem_success;
}
