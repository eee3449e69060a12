// The online detector record embedded in every tracker, its training jobs and
// the detector's internal steps.
//
// A zero-filled record is a valid "not initialised" detector: every pointer is
// empty and every list is empty.
#ifndef KEM_DETECTOR_RECORD_H
#define KEM_DETECTOR_RECORD_H

#include <cstdint>

#include "kem/kem_detector.h"
#include "svm/svm_vector.h"

// Per-format operation slots, filled once by sod_initialization.
typedef kem_err (*sod_color_histogram_fn)(const uint8_t* img, int width, int height, const ot_recti* window,
                                          float* hist);
typedef kem_err (*sod_integral_fn)(svm_online_detector* sod, const uint8_t* img, int width, int height);
typedef kem_err (*sod_ecslbp_fn)(const uint8_t* img, int width, int height, uint8_t* ecslbp);

// One queued training job: candidate windows of one frame with private copies
// of the frame and of its texture codes. roi[i], features[i] and labels[i]
// describe candidate i. Callers may build jobs of their own and queue them:
// the learning step releases the record, both images and the lists' storage
// with kem_free, so they come from the kem_malloc family.
struct sod_updatejob_t {
    int cursor;  // next candidate to learn; -1 while waiting
    ot15_vector::Vector<ot_recti> roi;
    ot15_vector::Vector<svm_vector_t*> features;  // owned until handed to the sample set
    ot15_vector::Vector<int> labels;              // +1 object, -1 background
    unsigned char* color_img;
    unsigned char* ecslbp_img;  // may be empty: recomputed when the job starts
    int width;
    int height;
    sod_updatejob_t* next;
};

struct svm_online_detector {
    int num_samples;
    ot15_vector::Vector<svm_vector_t*> samples;
    ot15_vector::Vector<int> labels;
    ot15_vector::Vector<double> alphas;
    ot15_vector::Vector<double> sv_coef;
    double bias;
    int use_bias;
    int finishing;
    double svm_c;
    double weight_neg;
    double weight_pos;
    double delta_max;
    int cache_mb;
    double tau;
    ot15_vector::Vector<svm_vector_t*> support_vectors;
    svm_vector_t* ax_precomputed;
    double sv_threshold;
    unsigned char* ecslbp;
    int* integral;
    long long* integral_sqrd;
    float bvar;
    svm_kcache_t* kcache;
    svm_t* svm;
    float* candidate;
    int num_jobs;
    sod_updatejob_t* jobs;
    int format;
    sod_color_histogram_fn get_color_histogram;
    sod_integral_fn calc_integral;
    sod_ecslbp_fn image2ecslbp;
};

// Internal steps (not exported).
kem_err init_integral(svm_online_detector* sod, int width, int height);
// Variance of the window one pixel right of and below the rectangle's corner;
// -3.0 on invalid arguments.
float calc_variance(const svm_online_detector* sod, int width, int height, const ot_recti* roi);
kem_err calc_sod_feature(svm_online_detector* sod, const uint8_t* img, int width, int height, const uint8_t* ecslbp,
                         const ot_recti* window, float* feature_vector);
void finish(svm_online_detector* sod);
namespace kem_detector {
// calc_sod_feature's work through integer bin counts (the same floats as the
// slot walks); false, with nothing written, when the colour slot is neither
// NV12 nor YUY2 builder.
bool feature_by_counts(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, float* feature_vector);

// Bin counts of a window's nine cells in 16 bits, for the scan. A bin gains at
// most one unit per pixel walked (NV12 chroma bytes weigh 4 but come one per
// 2 x 2 block; YUY2 ones weigh 2, one per pixel pair, and a cell of odd width
// walks one column more), so (width + 1) x height <= 65535 cannot overflow.
struct scan_counts {
    uint16_t bins[NXGRID * NXGRID][CHISTO_SIZE + TEXTUREHISTO_SIZE];
};
// Whether the scan can count a window itself: the colour slot is one of the
// two builders and the cells fit scan_counts.
bool scan_can_count(const svm_online_detector* sod, const ot_recti* window);
// Counts the window afresh; false (nothing written) without scan_can_count.
bool count_scan_window(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, scan_counts* counts);
// Turns the counts of `window` into those of the window two rows further
// down, which must lie inside the frame; false as count_scan_window.
bool slide_scan_window(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                       const uint8_t* ecslbp, const ot_recti* window, scan_counts* counts);
// The feature vector of a window from its counts: calc_sod_feature's floats.
void scan_feature(const scan_counts& counts, const ot_recti* window, float* feature_vector);
}  // namespace kem_detector
// Releases a job with everything it owns (frame copies, candidate vectors, lists).
void sod_release_job(sod_updatejob_t* job);

#endif
