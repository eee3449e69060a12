// Appearance-model update internals (the exported steps are in kem/kem_tracker.h).
#ifndef KEM_TRACKER_MODEL_UPDATE_H
#define KEM_TRACKER_MODEL_UPDATE_H

#include "tracker_record.h"

namespace kem {
namespace tracker {

constexpr int kMaxModels = 10;

// Given the model-to-model similarities m (models 1 .. size-1; row and column 0
// unused), the model to replace: the member of the most similar pair that is less
// similar to the rest, model 0 when no pair is similar at all.
int choose_removal_index(const float m[kMaxModels][kMaxModels], int size);

}  // namespace tracker
}  // namespace kem

#endif
