// Per-frame tracking: input reduction, prediction, three-size mean-shift search,
// centre history, model update, representative model, detector step, output.
#include "pipeline.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "kem/kem_memory.h"
#include "histogram_memo.h"
#include "support/report.h"

namespace kem {
namespace tracker {

// Follows one object from frame to frame: object_tracker_track reduces the frame, predicts a
// starting rectangle, searches from it at three sizes, then updates the models and runs the
// detector. The small decision functions at the top see only numbers; the phases below feed them
// similarities between the representative model and a candidate histogram. Prediction and
// representative choice share ot->candidate, which the next histogram build overwrites, so a
// similarity must be read before building again. From the reduction to the output label
// bounding_box_cur is in working coordinates, before and after that in frame coordinates.
search_start choose_search_start(float bhat_predicted, float bhat_testee, float bhat_testee_2) {
    // A tie keeps the current rectangle. pprev is considered only once the prediction has beaten
    // current: predicted 0.8, current 0.7, pprev 0.9 gives pprev, but predicted 0.6 with the same
    // others gives current.
    if (!(bhat_predicted > bhat_testee)) return search_start::current;
    return bhat_predicted > bhat_testee_2 ? search_start::predicted : search_start::pprev;
}

// A changed size must beat both others strictly, so a tie keeps the regular size. A size that was
// not searched arrives as 0 and cannot win, because the regular similarity is at least 0.
size_choice choose_size(float bhat_regular, float bhat_small, float bhat_large) {
    if (bhat_small > bhat_regular && bhat_small > bhat_large) return size_choice::small;
    if (bhat_large > bhat_regular && bhat_large > bhat_small) return size_choice::large;
    return size_choice::regular;
}

// Tests the scale that shrinking would lead to, not the present one. From 1.0, five shrinks in a
// row reach about 0.774; a sixth would give about 0.735 and is refused.
bool small_size_allowed(float scale) { return scale * 0.95f >= 0.75f; }

// The scale may grow to at most 3.0, which 22 steps from 1.0 approach (about 2.93). The enlarged
// rectangle must also fit in half the frame on both axes; width / 2 is an integer division, so a
// width of 161 allows 80.
bool large_size_allowed(float scale, const ot_rectf& bb_pre, int width, int height) {
    return scale * 1.05f <= 3.0f && bb_pre.width * 1.05f <= static_cast<float>(width / 2) &&
           bb_pre.height * 1.05f <= static_cast<float>(height / 2);
}

void count_success(object_tracker* ot, float bhat_cur) {
    if (bhat_cur < 0.5f) {
        // The count keeps rising while the object stays lost; one frame at 0.5 or above resets it
        // and restores success at once.
        if (++ot->num_fail > 5) ot->success = 0;
    } else {
        ot->num_fail = 0;
        ot->success = 1;
    }
}

// The caller passes centres in frame coordinates, so the 10 pixels are those of the caller's
// frame, whatever the reduction. The bounds are strict: a move of exactly 10 on one axis blocks
// the update.
bool model_update_allowed(float bhat_cur, const ot_point2f& new_centre, const ot_point2f& old_centre) {
    return bhat_cur > 0.7f && std::fabs(new_centre.x - old_centre.x) < 10.0f &&
           std::fabs(new_centre.y - old_centre.y) < 10.0f;
}

int choose_representative(const float* s, int n) {
    float best_value = FLT_MIN;  // a similarity of 0 is never the best
    int best = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] > best_value) {
            best_value = s[i];
            best = i;
        }
    }
    // Model 0 is the default, and another one must lead it by more than 0.1 and reach 0.6. With s
    // = {0.55, 0.62, 0.70} index 2 is chosen; with s[0] = 0.65 the lead is too small and the
    // answer is 0. Among equal values the lowest index wins.
    if (static_cast<double>(best_value) > static_cast<double>(s[0]) + 0.1 && static_cast<double>(best_value) >= 0.6)
        return best;
    return 0;
}

}  // namespace tracker
}  // namespace kem

using namespace kem::tracker;

namespace {

// model.current was chosen at the end of an earlier frame, or set to 0 by object_tracker_init, so
// a whole frame is searched with the same model.
const histogram_t* representative(const object_tracker* ot) { return &ot->model.data[ot->model.current]; }

// Scores whatever histogram was built last into ot->candidate; call it straight after the build it
// is meant to judge.
float similarity_to_model(const object_tracker* ot) { return get_bhattacharyya_coeff(representative(ot), &ot->candidate); }

void scale_x(ot_rectf* r, float f) {
    r->x *= f;
    r->width *= f;
}

void scale_y(ot_rectf* r, float f) {
    r->y *= f;
    r->height *= f;
}

// Keeps the stored geometry at the same relative place when the frame size changes.
void follow_frame_size(object_tracker* ot, int width, int height) {
    if (width != ot->width) {
        // A stored width of 0 gives no ratio to scale by, so the new width is just adopted. The
        // axes are handled apart: going from 640 to 1280 wide at the same height doubles x and
        // width and leaves y and height alone.
        if (ot->width > 0) {
            const float f = static_cast<float>(width) / static_cast<float>(ot->width);
            scale_x(&ot->bounding_box_cur, f);
            scale_x(&ot->bounding_box_prev, f);
            scale_x(&ot->bounding_box_pprev, f);
            // The centres are kept in frame coordinates too; left unscaled, the next prediction
            // would take the size change for motion.
            for (auto& c : ot->center) c.x *= f;
        }
        ot->width = width;
    }
    if (height != ot->height) {
        if (ot->height > 0) {
            const float f = static_cast<float>(height) / static_cast<float>(ot->height);
            scale_y(&ot->bounding_box_cur, f);
            scale_y(&ot->bounding_box_prev, f);
            scale_y(&ot->bounding_box_pprev, f);
            for (auto& c : ot->center) c.y *= f;
        }
        ot->height = height;
    }
}

// Truncated toward zero; beyond the int range it saturates, not a number gives 0.
int truncated(float v) {
    if (!(v == v)) return 0;
    // The bound is 2 to the power 31 because INT32_MAX has no exact float. Converting a float
    // outside the int range is undefined behaviour, hence the tests before the cast.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

void write_output(const object_tracker* ot, int* x, int* y, int* w, int* h) {
    *x = truncated(ot->bounding_box_cur.x);
    *y = truncated(ot->bounding_box_cur.y);
    *w = truncated(ot->bounding_box_cur.width);
    *h = truncated(ot->bounding_box_cur.height);
}

}  // namespace

kem_err prediction_phase(object_tracker* ot, const uint8_t* img, int width, int height, float rate,
                         ot_rectf* bb_pre) {
    if (!ot || !img || !bb_pre || width < 0 || height < 0) KEM_REFUSE(kem_err_invalid_argument);

    // p = c0 + v + a / 2 with v = c0 - c1 and a = (c0 - c1) - (c1 - c2), in frame coordinates.
    const ot_point2f& c0 = ot->center[0];
    const ot_point2f& c1 = ot->center[1];
    const ot_point2f& c2 = ot->center[2];
    // For centres 30, 20 and 14 (newest first) the velocity is 10 and the acceleration 10 - 6 = 4,
    // so the predicted centre is 30 + 10 + 2 = 42.
    const float px = c0.x + (c0.x - c1.x) + ((c0.x - c1.x) - (c1.x - c2.x)) / 2.0f;
    const float py = c0.y + (c0.y - c1.y) + ((c0.y - c1.y) - (c1.y - c2.y)) / 2.0f;
    const ot_rectf& cur = ot->bounding_box_cur;
    // The centre history is in frame coordinates but cur is already reduced, so only the predicted
    // centre is multiplied by rate.
    ot_rectf predicted_rectf = {px * rate - cur.width * 0.5f, py * rate - cur.height * 0.5f, cur.width, cur.height};

    kem_err rc;
    KEM_TRY(rc, memo_histogram_f(ot, img, width, height, &ot->bounding_box_pprev, &ot->kernel, &ot->candidate),
            "from ot->make_histogram_f(img, width, height, &ot->bounding_box_pprev, &ot->kernel, &ot->candidate)");
    const float bhat_testee_2 = similarity_to_model(ot);
    KEM_ASSERT_RETURN(bhat_testee_2 >= 0);

    // kem_err_general only means that the rectangle was moved into the frame, which is fine here;
    // a bad argument is the sole failure.
    if (make_valid_rectf(&predicted_rectf, width, height) == kem_err_invalid_argument) {
        KEM_ASSERT_FAILED("make_valid_rectf(&predicted_rectf, width, height) != kem_err_invalid_argument");
        return kem_err_general;
    }
    ot_recti predicted_recti;
    // The prediction is scored on its rounded integer rectangle, but if it wins, *bb_pre takes the
    // unrounded one.
    KEM_TRY(rc, otrectf_to_otrecti(&predicted_recti, &predicted_rectf),
            "from otrectf_to_otrecti(&predicted_recti, &predicted_rectf)");
    // Rounding can carry a rectangle at the frame edge one pixel past it.
    make_valid_recti(&predicted_recti, width, height);
    KEM_TRY(rc, memo_histogram_i(ot, img, width, height, &predicted_recti, &ot->kernel, &ot->candidate),
            "from ot->make_histogram_i(img, width, height, &predicted_recti, &ot->kernel, &ot->candidate)");
    const float bhat_predicted = similarity_to_model(ot);
    KEM_ASSERT_RETURN(bhat_predicted >= 0);

    KEM_TRY(rc, memo_histogram_f(ot, img, width, height, bb_pre, &ot->kernel, &ot->candidate),
            "from ot->make_histogram_f(img, width, height, bb_pre, &ot->kernel, &ot->candidate)");
    const float bhat_testee = similarity_to_model(ot);
    KEM_ASSERT_RETURN(bhat_testee >= 0);

    switch (choose_search_start(bhat_predicted, bhat_testee, bhat_testee_2)) {
        case search_start::predicted:
            *bb_pre = predicted_rectf;
            break;
        case search_start::pprev:
            *bb_pre = ot->bounding_box_pprev;
            break;
        case search_start::current:
            break;
    }
    return kem_success;
}

kem_err tracking_phase(object_tracker* ot, const uint8_t* img, int width, int height, const ot_rectf* bb_pre,
                       ot_rectf* bb, float* bhat_cur) {
    if (!ot || !img || !bb_pre || !bb || !bhat_cur || width < 0 || height < 0) KEM_REFUSE(kem_err_invalid_argument);
    const histogram_t* model = representative(ot);

    *bb = *bb_pre;
    // Passing bb as both input and output lets the search refine the rectangle in place. A
    // negative similarity signals failure, and the checks on all three searches come before
    // ot->scale or bounding_box_cur is changed.
    const float bhat_regular = localize_target(ot, img, width, height, model, &ot->kernel, bb, bb);
    KEM_ASSERT_RETURN(bhat_regular >= 0);

    // Each size starts again from *bb_pre, not from the position the regular search found.
    ot_rectf bb_small = *bb_pre;
    float bhat_small = 0.0f;
    if (small_size_allowed(ot->scale)) {
        resize_rectf(&bb_small, 0.95f);
        bhat_small = localize_target(ot, img, width, height, model, &ot->kernel_small, &bb_small, &bb_small);
        KEM_ASSERT_RETURN(bhat_small >= 0);
    }

    ot_rectf bb_large = *bb_pre;
    float bhat_large = 0.0f;
    if (large_size_allowed(ot->scale, *bb_pre, width, height)) {
        resize_rectf(&bb_large, 1.05f);
        // Growing about the centre can push an edge out of the frame: x = 0 with width 100 becomes
        // x = -2.5 with width 105, which is moved back to x = 0.
        if (make_valid_rectf(&bb_large, width, height) == kem_err_invalid_argument) {
            KEM_ASSERT_FAILED("make_valid_rectf(&bb_large, width, height) != kem_err_invalid_argument");
            return kem_err_general;
        }
        bhat_large = localize_target(ot, img, width, height, model, &ot->kernel_large, &bb_large, &bb_large);
        KEM_ASSERT_RETURN(bhat_large >= 0);
    }

    float bhat = bhat_regular;
    switch (choose_size(bhat_regular, bhat_small, bhat_large)) {
        case size_choice::small:
            ot->scale *= 0.95f;
            *bb = bb_small;
            bhat = bhat_small;
            break;
        case size_choice::large:
            ot->scale *= 1.05f;
            *bb = bb_large;
            bhat = bhat_large;
            break;
        case size_choice::regular:
            break;
    }
    ot->bounding_box_cur = *bb;
    *bhat_cur = bhat;
    count_success(ot, bhat);
    return kem_success;
}

kem_err get_representative_model(object_tracker* ot, const uint8_t* img, int width, int height) {
    if (!ot || !img || width < 0 || height < 0) KEM_REFUSE(kem_err_invalid_argument);
    kem_err rc;
    // The candidate must be rebuilt at the final rectangle, since the models are to be compared
    // with where the object ended up.
    KEM_TRY(rc, memo_histogram_f(ot, img, width, height, &ot->bounding_box_cur, &ot->kernel, &ot->candidate),
            "from ot->make_histogram_f(img, width, height, &ot->bounding_box_cur, &ot->kernel, &ot->candidate)");
    // Clamped to 1 .. 10 so that s is never overrun and model 0 always has a similarity to compare
    // against.
    const int n = ot->model.size < 1 ? 1 : (ot->model.size > 10 ? 10 : ot->model.size);
    float s[10];
    for (int i = 0; i < n; ++i) {
        const float tmp_bhatc = get_bhattacharyya_coeff(&ot->model.data[i], &ot->candidate);
        KEM_ASSERT_RETURN(tmp_bhatc >= 0);
        s[i] = tmp_bhatc;
    }
    ot->model.current = choose_representative(s, n);
    return kem_success;
}

extern "C" KEM_API kem_err object_tracker_track(object_tracker* ot, const uint8_t* img, int width, int height,
                                                int format, int* x, int* y, int* w, int* h) {
    // Step 1: arguments. The outputs carry the current rectangle whenever they can.
    if (!ot || !img || !x || !y || !w || !h || width < 0 || height < 0 || format != ot->format ||
        !ot->make_histogram_i) {
        if (ot && x && y && w && h) {
            // A frame refused only for its format still says how large the frame
            // is: the rectangle follows that size, so that it stays in the frame
            // the caller is looking at.
            if (img && width > 0 && height > 0 && ot->make_histogram_i) follow_frame_size(ot, width, height);
            write_output(ot, x, y, w, h);
        }
        KEM_REFUSE(kem_err_invalid_argument);
    }

    // Step 2: a frame of another size rescales the stored geometry.
    follow_frame_size(ot, width, height);

    // Step 3: input reduction; from here on everything is in working coordinates.
    kem_err rc;
    // These are declared before the first KEM_TRY_GOTO because C++ forbids a jump to output past
    // an initialization; the later blocks in braces serve the same end. A rate of 1 also makes the
    // division at the end harmless if the reduction fails.
    float rate = 1.0f;
    const uint8_t* const frame = img;
    ot_rectf bb_pre;
    ot_rectf bb;
    float bhat_cur = 0.0f;
    ot_point2f new_centre;
    ot_point2f old_centre;
    KEM_TRY_GOTO(rc, resize_input(ot, &img, &width, &height, &ot->bounding_box_cur, &rate),
                 "from resize_input(ot, &img, &width, &height, &ot->bounding_box_cur, &rate)", output);
    histogram_memo_begin(ot, img, width, height);

    // Step 4: history shift.
    ot->bounding_box_pprev = ot->bounding_box_prev;
    // pprev has to take the old prev before this line overwrites it.
    ot->bounding_box_prev = ot->bounding_box_cur;
    bb_pre = ot->bounding_box_cur;

    // Step 5: prediction, from the fourth frame on.
    if (ot->num_frame > 2) {
        KEM_TRY_GOTO(rc, prediction_phase(ot, img, width, height, rate, &bb_pre),
                     "from prediction_phase(ot, img, width, height, rate, &bb_pre)", output);
    }

    // Step 6: search at three sizes.
    KEM_TRY_GOTO(rc, tracking_phase(ot, img, width, height, &bb_pre, &bb, &bhat_cur),
                 "from tracking_phase(ot, img, width, height, &bb_pre, &bb, &bhat_cur)", output);

    // Step 7: centre history, in frame coordinates.
    {
        // Dividing by rate undoes the reduction, so that centres from frames reduced by different
        // rates can be compared.
        const float fx = ot->bounding_box_cur.x / rate;
        const float fy = ot->bounding_box_cur.y / rate;
        const float fw = ot->bounding_box_cur.width / rate;
        const float fh = ot->bounding_box_cur.height / rate;
        new_centre = {fx + fw * 0.5f, fy + fh * 0.5f};
    }
    // Saved before the shift; the steadiness test below needs the centre of the previous frame.
    old_centre = ot->center[0];
    ot->center[2] = ot->center[1];
    ot->center[1] = ot->center[0];
    ot->center[0] = new_centre;

    // Step 8: model update on a confident, steady frame.
    if (model_update_allowed(bhat_cur, new_centre, old_centre)) {
        KEM_TRY_GOTO(rc, model_update_phase(ot, img, width, height), "from model_update_phase(ot, img, width, height)",
                     output);
    }

    // Step 9: representative model.
    KEM_TRY_GOTO(rc, get_representative_model(ot, img, width, height),
                 "from get_representative_model(ot, img, width, height)", output);

    // Step 10: detection.
    ot->num_frame++;
    {
        const int trackerupdate = detection_phase(ot, img, width, height, bhat_cur);
        if (trackerupdate < 0) {
            KEM_ASSERT_FAILED("trackerupdate >= 0");
            rc = kem_err_general;
        } else {
            // A re-detection moved the object: reported as kem_err_general.
            rc = trackerupdate == 1 ? kem_err_general : kem_success;
        }
    }

output:
    // Success and failure both come through here once the reduction was attempted. Returning
    // earlier would leave bounding_box_cur in working coordinates and leak the reduced frame.
    histogram_memo_end(ot);
    // Step 11: back to frame coordinates; the outputs always carry the rectangle.
    ot->bounding_box_cur.x /= rate;
    ot->bounding_box_cur.y /= rate;
    ot->bounding_box_cur.width /= rate;
    ot->bounding_box_cur.height /= rate;
    write_output(ot, x, y, w, h);
    // img differs from frame only if resize_input put its own buffer there; the caller's frame is
    // never freed.
    if (img != frame) kem_free(const_cast<uint8_t*>(img));
    return rc;
}
