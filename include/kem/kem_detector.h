/* The online object detector engine: frame preparation (integral images and
 * ECS-LBP texture codes), window features, the detection scan, training jobs
 * and online learning on top of the SVM engine.
 *
 * The detector record and the job record are opaque here; C++ code that needs
 * their layout includes "detector/detector_record.h". Frames are tightly
 * packed NV12 (format 1) or YUY2 (format 2); widths are row lengths in pixels. */
#ifndef KEM_DETECTOR_H
#define KEM_DETECTOR_H

#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"
#include "kem_tracker.h"

/* Feature layout: NXGRID x NXGRID cells, each with a colour and a texture histogram. */
#define NXGRID 3
#define CHISTO_SIZE 48
#define TEXTUREHISTO_SIZE 64
#define FEATUREVECTOR_SIZE 1008

/* Sample pairs queued from the first rectangle, and the first learning budget. */
#define NSAMPELS 100
#define SOD_BUDGET_TO_LEARN_INIT 40

typedef struct svm_online_detector svm_online_detector;
typedef struct sod_updatejob_t sod_updatejob_t;
typedef sod_updatejob_t sod_job_descriptor_t;

KEM_BEGIN_DECLS

/* Frame preparation. Frames need height >= 3, (height - 2) * width >= 10 and
 * at most 8421504 pixels (the 32-bit luma integral). */
KEM_API kem_err sod_set_image(svm_online_detector* sod, const uint8_t* img, int width, int height);
KEM_API kem_err calc_integral_nv12_sse(svm_online_detector* sod, const uint8_t* img, int width, int height);
KEM_API kem_err calc_integral_yuy2_sse(svm_online_detector* sod, const uint8_t* img, int width, int height);
KEM_API kem_err image2ecslbp_nv12_sse(const uint8_t* img, int width, int height, uint8_t* ecslbp);
KEM_API kem_err image2ecslbp_yuy2_sse(const uint8_t* img, int width, int height, uint8_t* ecslbp);
/* Lowers the variance threshold to half the rectangle's variance when that is smaller. */
KEM_API kem_err sod_update_variance_filter(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                           const ot_recti* roi);

/* Histograms of one window, added to hist (48 colour bins / 64 texture bins). */
KEM_API kem_err get_color_histogram_nv12(const uint8_t* img, int width, int height, const ot_recti* window,
                                         float* hist);
KEM_API kem_err get_color_histogram_yuy2(const uint8_t* img, int width, int height, const ot_recti* window,
                                         float* hist);
KEM_API kem_err get_ecslbp_histogram(const uint8_t* ecslbp, int width, int height, const ot_recti* window,
                                     float* hist);

/* Scan of sub-area selector (0..4) for windows of (box size x scale); the best
 * score goes to confidence, its window to rect (untouched when none beat 2^-126). */
KEM_API kem_err sod_detection(svm_online_detector* sod, const uint8_t* img, int width, int height, float box_width,
                              float box_height, float scale, double* confidence, ot_recti* rect,
                              unsigned int selector);
/* +1 (score >= 0) or -1, or a negative error code other than -1. */
KEM_API kem_err sod_classification(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                   const uint8_t* ecslbp, const ot_recti* candidate, double* score);

/* Training jobs: n pairs of a negative and a positive window around roi. */
KEM_API kem_err sod_queue_samples(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                  const ot_recti* roi, int n);
KEM_API void sod_shuffle_candidates_in_a_job(sod_job_descriptor_t* job);

/* Every random draw of the detector (negative windows, jitters, shuffles) comes
 * from the C library's lrand48 sequence, which is process-wide and which the
 * detector never seeds itself, except for the draws made for a tracking handle
 * given a state of its own (kem_object_tracking_set_random_state). This is the
 * process-wide reset: it puts the lrand48 sequence back where a freshly started
 * process has it, so that a run started afterwards draws exactly what it draws
 * in a new process. It restarts the sequence for every other user of lrand48 in
 * the process too, and leaves the handles' own states alone; call it while no
 * handle on the process-wide sequence is tracking on another thread. */
KEM_API void kem_detector_reset_random_draws(void);

/* Learning and lifecycle. format: 1 NV12, 2 YUY2. */
KEM_API kem_err sod_online_update(svm_online_detector* sod, int budget, int finish);
KEM_API void sod_update_sv(svm_online_detector* sod);
KEM_API kem_err sod_initialization(svm_online_detector* sod, const uint8_t* img, int width, int height, int format,
                                   const ot_recti* roi);
KEM_API kem_err sod_destroy(svm_online_detector* sod);

KEM_END_DECLS

#endif
