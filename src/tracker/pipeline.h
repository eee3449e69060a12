// The per-frame tracking pipeline: its internal steps and the decisions they
// take, kept apart from the histogram work so that each rule reads on its own.
#ifndef KEM_TRACKER_PIPELINE_H
#define KEM_TRACKER_PIPELINE_H

#include "tracker_record.h"

// Motion prediction from the centre history; may replace *bb_pre by the
// prediction or by bounding_box_pprev.
kem_err prediction_phase(object_tracker* ot, const uint8_t* img, int width, int height, float rate,
                         ot_rectf* bb_pre);
// Mean-shift search from *bb_pre at the unchanged, 0.95 x and 1.05 x size.
kem_err tracking_phase(object_tracker* ot, const uint8_t* img, int width, int height, const ot_rectf* bb_pre,
                       ot_rectf* bb, float* bhat_cur);
// Picks model.current for the next frame.
kem_err get_representative_model(object_tracker* ot, const uint8_t* img, int width, int height);

namespace kem {
namespace tracker {

enum class search_start { current, predicted, pprev };
search_start choose_search_start(float bhat_predicted, float bhat_testee, float bhat_testee_2);

enum class size_choice { regular, small, large };
size_choice choose_size(float bhat_regular, float bhat_small, float bhat_large);
bool small_size_allowed(float scale);
bool large_size_allowed(float scale, const ot_rectf& bb_pre, int width, int height);

// Success counter: the sixth consecutive frame below 0.5 clears success.
void count_success(object_tracker* ot, float bhat_cur);

// Confident and steady: similarity above 0.7, centre moved less than 10 pixels on each axis.
bool model_update_allowed(float bhat_cur, const ot_point2f& new_centre, const ot_point2f& old_centre);

// Index of the representative model among n similarities s[0 .. n-1].
int choose_representative(const float* s, int n);

}  // namespace tracker
}  // namespace kem

#endif
