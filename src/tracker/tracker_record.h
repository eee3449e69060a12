// The per-object tracker record and its internal entry points.
#ifndef KEM_TRACKER_RECORD_H
#define KEM_TRACKER_RECORD_H

#include <cstdint>

#include "kem/kem_tracker.h"
#include "detector/detector_record.h"

// Per-format operation slots, filled once at registration.
typedef kem_err (*make_histogram_f_fn)(const uint8_t* img, int width, int height, const ot_rectf* bb,
                                       kernel_t* kernel, histogram_t* hist);
typedef kem_err (*make_histogram_i_fn)(const uint8_t* img, int width, int height, const ot_recti* bb,
                                       kernel_t* kernel, histogram_t* hist);
typedef kem_err (*find_next_location_fn)(const uint8_t* img, int width, int height, const ot_recti* bb,
                                         const kernel_t* kernel, const histogram_t* model,
                                         const histogram_t* candidate, float* dx, float* dy);
typedef kem_err (*resize_fn)(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                             int src_height);

#ifndef KEM_SPARE_KERNELS
#define KEM_SPARE_KERNELS 3
#endif

#ifndef KEM_MEMO_ENTRIES
#define KEM_MEMO_ENTRIES 4
#endif

struct ot_point2f {
    float x;
    float y;
};

struct ot_models {
    histogram_t data[10];
    int current;
    int size;
};

// Histograms built in the current tracking call (histogram_memo.cpp).
struct histogram_memo_entry {
    ot_recti rect;
    unsigned used;  // 0 empty, else the memo clock at the last use
    histogram_t hist;
};

struct histogram_memo {
    const uint8_t* frame;  // null outside a tracking call
    int width;
    int height;
    make_histogram_i_fn builder;
    unsigned clock;
    histogram_memo_entry entries[KEM_MEMO_ENTRIES];
};

struct object_tracker {
    histogram_t candidate;
    ot_models model;
    kernel_t kernel;
    ot_rectf bounding_box_cur;
    ot_rectf bounding_box_prev;
    ot_rectf bounding_box_pprev;
    float scale;
    int success;
    int num_frame;
    int num_fail;
    int width;
    int height;
    ot_rectf bounding_box_bg[4];
    ot_rectf bounding_box_bg_tracked[4];
    ot_point2f center[3];
    svm_online_detector sod;
    int num_redetection;
    int format;
    make_histogram_f_fn make_histogram_f;
    make_histogram_i_fn make_histogram_i;
    find_next_location_fn find_next_location;
    resize_fn resize;
    // Kernels of the 0.95 and 1.05 size searches of each frame, kept beside
    // the main one so that no search rebuilds a map another one needs next.
    kernel_t kernel_small;
    kernel_t kernel_large;
    histogram_memo memo;
    // Kernels of sizes the three above had before (kernel_pool in
    // histogram_memo.cpp): a size that comes back is swapped in, not rebuilt.
    kernel_t spare_kernels[KEM_SPARE_KERNELS];
    unsigned spare_used[KEM_SPARE_KERNELS];
    unsigned spare_clock;
};

// Frees the spare kernels (registration and destruction).
void release_spare_kernels(object_tracker* ot);

// Input reduction shared by registration and tracking (see tracker_record.cpp).
kem_err resize_input(object_tracker* ot, const uint8_t** img, int* width, int* height, ot_rectf* rect,
                     float* rate);

#endif
