// The tracking handle record behind the opaque kem_object_tracking_internal.
#ifndef KEM_OBJECT_TRACKING_HANDLE_H
#define KEM_OBJECT_TRACKING_HANDLE_H

#include "kem/kem_object_tracking.h"
#include "kem/kem_tracker.h"

struct template_tracker;

struct kem_object_tracking_internal {
    kem_version version;
    int max_supported_num_objects;  // fixed at 1
    object_tracker* trackers[1];    // slot i holds object i
    int object_ids[8];              // identifier of the object in the slot of the same index
    int max_num_objects;
    int num_objects;
    // Beyond the record above: the tracking mode new objects get, and for an
    // object of the accurate mode its template tracker (empty in the classic mode).
    int tracking_mode;
    template_tracker* templates[1];
    // After the described fields: the handle's own random state, when it has
    // one (kem_object_tracking_set_random_state), for its detectors' draws.
    int own_random_state;               // 0: the process-wide lrand48 sequence
    unsigned short random_state[3];
};

#endif
