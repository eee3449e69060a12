// The tracker's side of the detector: train on sure frames, scan on unsure ones,
// and jump to a find that convinces both the detector and the colour model.
#include "tracker_record.h"

#include "kem/kem_detector.h"
#include "histogram_memo.h"
#include "support/report.h"

namespace {

// Strict comparisons split the similarity into three bands: below 0.75 scans, 0.75 up to and
// including 0.95 only updates the detector, and above 0.95 queues new windows before the update.
constexpr float kDetectBelow = 0.75f;      // scan for the object below this similarity
constexpr float kQueueAbove = 0.95f;       // queue new training windows above it
constexpr double kMinConfidence = 0.1;     // detector score a find needs
constexpr double kMinColour = 0.7;         // colour similarity a find needs
// From this many support vectors on, fewer samples are queued per call: 20 instead of 100 after a
// jump, 10 instead of 100 on a sure frame.
constexpr int kSupportVectorThreshold = 200;

int support_vector_count(const object_tracker* ot) { return ot->sod.support_vectors.size; }

}  // namespace

// Returns 1 when the box has jumped to a find and 0 when it stayed, whether after a scan or after
// learning. A call either scans or updates the detector, never both: samples queued after a jump
// are not learned in that call.
extern "C" KEM_API int detection_phase(object_tracker* ot, const uint8_t* img, int width, int height,
                                       float bhat_cur) {
    if (!ot || !img || width < 0 || height < 0) KEM_REFUSE(kem_err_invalid_argument);

    kem_err rc;
    ot_recti tmp_recti;
    KEM_TRY(rc, otrectf_to_otrecti(&tmp_recti, &ot->bounding_box_cur),
            "from otrectf_to_otrecti(&tmp_recti, &ot->bounding_box_cur)");
    ot_recti temp_09 = tmp_recti, temp_10 = tmp_recti, temp_11 = tmp_recti;

    if (bhat_cur < kDetectBelow) {
        double confidence_detector_10 = -1.0, confidence_detector_09 = -1.0, confidence_detector_11 = -1.0;
        int result = 0;
        // Shrinking stops once the scale would fall below 0.75 and growing once it would pass 3.0.
        // At scale 0.9 the 0.8 scan is skipped (0.72), while at 2.4 the 1.2 scan still runs
        // (2.88).
        const int which = ot->num_frame % 3;
        const bool gated = (which == 1 && ot->scale * 0.8 < 0.75) || (which == 2 && ot->scale * 1.2 > 3.0);
        // Prepared also when the gates leave no scan: the detector always
        // holds the frame of the last detection phase that prepares one.
        KEM_TRY(rc, sod_set_image(&ot->sod, img, width, height),
                "from sod_set_image(&ot->sod, (char*) img, width, height)");

        // 3 and 5 share no factor, so scale and region together run through 15 combinations before
        // repeating; frame 7 pairs 0.8 with region 2.
        const unsigned region = static_cast<unsigned>(ot->num_frame % 5);
        float factor = 1.0f;
        // Stays 0 when the gate skips the scan, which fails the confidence test below and leaves
        // the box alone.
        float conf = 0.0f;
        ot_recti temp1 = tmp_recti;
        // One scale per frame: 1.0, 0.8, 1.2 by num_frame mod 3; the two
        // changed sizes are gated by the accumulated scale.
        struct scan_choice {
            float factor;
            double* confidence;
            ot_recti* rect;
            const char* from;
        };
        // The order must match the num_frame mod 3 used by the gate, since `which` indexes this
        // table.
        const scan_choice choices[3] = {
            {1.0f, &confidence_detector_10, &temp_10,
             "from sod_detection(&ot->sod, (char*) img, width, height, ot->bounding_box_cur.width, "
             "ot->bounding_box_cur.height, 1.0, &confidence_detector_10, &temp_10, ot->num_frame % 5)"},
            {0.8f, &confidence_detector_09, &temp_09,
             "from sod_detection(&ot->sod, (char*) img, width, height, ot->bounding_box_cur.width, "
             "ot->bounding_box_cur.height, 0.8, &confidence_detector_09, &temp_09, ot->num_frame % 5)"},
            {1.2f, &confidence_detector_11, &temp_11,
             "from sod_detection(&ot->sod, (char*) img, width, height, ot->bounding_box_cur.width, "
             "ot->bounding_box_cur.height, 1.2, &confidence_detector_11, &temp_11, ot->num_frame % 5)"},
        };
        if (!gated) {
            const scan_choice& c = choices[which];
            KEM_TRY(rc, sod_detection(&ot->sod, img, width, height, ot->bounding_box_cur.width,
                                      ot->bounding_box_cur.height, c.factor, c.confidence, c.rect, region),
                    c.from);
            temp1 = *c.rect;
            // Narrowed to float before the test against a double: a score of exactly 0.1 becomes
            // about 0.1000000015 and passes.
            conf = static_cast<float>(*c.confidence);
            factor = c.factor;
        }

        if (static_cast<double>(conf) > kMinConfidence) {
            KEM_TRY(rc, memo_histogram_i(ot, img, width, height, &temp1, &ot->kernel, &ot->candidate),
                    "from ot->make_histogram_i(img, width, height, &temp1, &ot->kernel, &ot->candidate)");
            // The coefficient's function also reports bad arguments through its float result,
            // hence the check before it is used as a similarity.
            const double rst_detection = get_bhattacharyya_coeff(&ot->model.data[ot->model.current], &ot->candidate);
            KEM_ASSERT_RETURN(rst_detection >= 0);
            // The find is held to this fixed bound, not compared with bhat_cur, so 0.72 is
            // accepted here although the same value would start a scan.
            if (rst_detection > kMinColour) {
                // Box and scale change only after both tests pass, and together: the gates rely on
                // the scale holding the product of all accepted factors.
                otrecti_to_otrectf(&ot->bounding_box_cur, &temp1);
                ot->scale *= factor;
                if (support_vector_count(ot) < kSupportVectorThreshold) {
                    KEM_TRY(rc, sod_queue_samples(&ot->sod, img, width, height, &temp1, 100),
                            "from sod_queue_samples(&ot->sod, (char*) img, width, height, &temp1, 100)");
                } else {
                    KEM_TRY(rc, sod_queue_samples(&ot->sod, img, width, height, &temp1, 20),
                            "from sod_queue_samples(&ot->sod, (char*) img, width, height, &temp1, 20)");
                }
                ot->num_redetection++;
                result = 1;
            }
        }
        return result;
    }

    int number_of_samples_to_learn_each = 40;
    if (bhat_cur > kQueueAbove) {
        // The scanning branch has its own call, so the frame has to be set here before windows are
        // queued from it.
        KEM_TRY(rc, sod_set_image(&ot->sod, img, width, height),
                "from sod_set_image(&ot->sod, (char*) img, width, height)");
        if (support_vector_count(ot) >= kSupportVectorThreshold) {
            KEM_TRY(rc, sod_queue_samples(&ot->sod, img, width, height, &tmp_recti, 10),
                    "from sod_queue_samples(&ot->sod, (char*) img, width, height, &tmp_recti, 10)");
        } else {
            KEM_TRY(rc, sod_queue_samples(&ot->sod, img, width, height, &tmp_recti, 100),
                    "from sod_queue_samples(&ot->sod, (char*) img, width, height, &tmp_recti, 100)");
        }
        number_of_samples_to_learn_each = 30;
    }
    // Reached on every frame that does not scan, even when nothing was queued in this call.
    KEM_TRY(rc, sod_online_update(&ot->sod, number_of_samples_to_learn_each, 0),
            "from sod_online_update(&ot->sod, number_of_samples_to_learn_each, 0)");
    return 0;
}
