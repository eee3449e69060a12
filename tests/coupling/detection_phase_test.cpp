// detection_phase on a registered tracker with a steered detector: the three
// bands of the frame's similarity, the scale and sub-area of a scan with their
// gates, the two tests a find must pass, the pair counts, the training budget,
// and the report of every failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <malloc.h>
#include <vector>

#include "common/log_capture.h"
#include "detector/image_passes.h"
#include "coupling_fixture.h"
#include "support/alloc_fault.h"

namespace {

using kemtest::first_window;
using kemtest::same_rect;
using kemtest::steer_model;
using kemtest::steer_scores;

constexpr int kW = 192, kH = 144;

class DetectionPhase : public ::testing::Test {
protected:
    kem_scene::frame frame;
    object_tracker* ot = nullptr;
    kemtest::support_vector_count* svs = nullptr;

    void SetUp() override { start(kem_scene::format::nv12); }
    void TearDown() override { stop(); }

    // A fresh tracker registered on frame 0 (object 32 x 24 at 80, 60).
    void start(kem_scene::format fmt) {
        stop();
        srand48(11);
        kem_scene::options o;
        o.fmt = fmt;
        o.width = kW;
        o.height = kH;
        o.object = {80.0f, 60.0f, 32.0f, 24.0f};
        o.seed = 3;
        frame = kem_scene::scene(o).render(0);
        ASSERT_EQ(object_tracker_create(&ot), kem_success);
        ASSERT_EQ(object_tracker_init(ot, img(), kW, kH, kemtest::tracker_format(fmt), 80, 60, 32, 24, 1),
                  kem_success);
        ASSERT_NE(ot->sod.jobs, nullptr);  // the registration job, started and partly learned
        ASSERT_GT(ot->sod.jobs->cursor, 0);
        ASSERT_EQ(ot->sod.num_jobs, 1);
        svs = new kemtest::support_vector_count(ot);
    }
    void stop() {
        if (svs) svs->restore();
        delete svs;
        svs = nullptr;
        if (ot) object_tracker_destroy(&ot);
    }

    const uint8_t* img() const { return frame.data.data(); }
    int head_cursor() const { return ot->sod.jobs ? ot->sod.jobs->cursor : -2; }
    const sod_updatejob_t* last_job() const {
        const sod_updatejob_t* j = ot->sod.jobs;
        while (j && j->next) j = j->next;
        return j;
    }
    // Pairs of the job queued behind the registration job, 0 when none was.
    int queued_pairs() const {
        if (ot->sod.num_jobs < 2) return 0;
        const sod_updatejob_t* j = last_job();
        EXPECT_EQ(j->cursor, -1);  // waiting, not learned from yet
        return j->roi.size / 2;
    }

    // Steers the next scan (frame counter num_frame, this scale) to a find at its
    // first window with detector score `score` and colour similarity about sqrt(a).
    ot_recti steer_find(int num_frame, float factor, double score, float a, float* similarity = nullptr) {
        ot->num_frame = num_frame;
        const ot_recti at = first_window(ot, kW, kH, factor, num_frame % 5);
        steer_scores(ot, score);
        const float s = steer_model(ot, img(), kW, kH, at, a);
        if (similarity) *similarity = s;
        return at;
    }
};

TEST_F(DetectionPhase, BandsOfTheSimilarity) {
    // A scan in these frames would find a perfect match, so "no scan" shows as an
    // unmoved rectangle.
    struct {
        float bhat;
        int result;
        int budget;  // candidates learned from the head job
        int pairs;   // queued around the current rectangle (150 support vectors)
    } cases[] = {
        {std::nextafter(0.75f, 0.0f), 1, 0, 100},  // re-detection: queues at the find, no training
        {0.75f, 0, 40, 0},
        {0.8f, 0, 40, 0},
        {0.95f, 0, 40, 0},
        {std::nextafter(0.95f, 1.0f), 0, 30, 100},
        {0.97f, 0, 30, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bhat);
        start(kem_scene::format::nv12);
        svs->set(150);
        const ot_rectf before = ot->bounding_box_cur;
        const ot_recti find = steer_find(6, 1.0f, 0.3, 1.0f);
        const int cursor = head_cursor();
        EXPECT_EQ(detection_phase(ot, img(), kW, kH, c.bhat), c.result);
        EXPECT_EQ(head_cursor() - cursor, c.budget);
        EXPECT_EQ(queued_pairs(), c.pairs);
        EXPECT_EQ(ot->num_redetection, c.result);
        if (c.result == 1) {
            EXPECT_TRUE(same_rect(ot->bounding_box_cur, find));
        } else {
            EXPECT_EQ(std::memcmp(&ot->bounding_box_cur, &before, sizeof before), 0);
        }
    }
}

TEST_F(DetectionPhase, ScaleAndSubAreaFollowTheFrameCounter) {
    struct {
        int num_frame;
        float scale;
        float factor;  // 0: the gate skips the scan
    } cases[] = {
        {6, 1.0f, 1.0f},                                // region 1 at 1.0
        {7, 0.9375f, 0.8f},                             // region 2 at 0.8: 0.9375 x 0.8 = 0.75 passes
        {7, std::nextafter(0.9375f, 0.0f), 0.0f},       // below 0.75 at 0.8: skipped
        {8, 2.5f, 1.2f},                                // region 3 at 1.2: 2.5 x 1.2 = 3.0 passes
        {8, std::nextafter(2.5f, 3.0f), 0.0f},          // above 3.0 at 1.2: skipped
        {13, 1.0f, 0.8f},                               // region 3 at 0.8
        {15, 1.0f, 1.0f},                               // region 0 at 1.0
        {19, 1.0f, 0.8f},                               // region 4 at 0.8
        {0, 3.0f, 1.0f},                                // 1.0 has no gate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "num_frame " << c.num_frame << " scale " << c.scale);
        start(kem_scene::format::nv12);
        ot->scale = c.scale;
        const ot_rectf before = ot->bounding_box_cur;
        const ot_recti find = steer_find(c.num_frame, c.factor > 0 ? c.factor : 1.0f, 0.3, 1.0f);
        const int cursor = head_cursor();
        const int result = detection_phase(ot, img(), kW, kH, 0.5f);
        EXPECT_EQ(head_cursor(), cursor);  // never training in a scanning frame
        if (c.factor > 0) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(same_rect(ot->bounding_box_cur, find))
                << ot->bounding_box_cur.x << "," << ot->bounding_box_cur.y << " " << ot->bounding_box_cur.width
                << "x" << ot->bounding_box_cur.height << " expected " << find.x << "," << find.y << " " << find.width
                << "x" << find.height;
            EXPECT_EQ(ot->scale, c.scale * c.factor);
            EXPECT_EQ(queued_pairs(), 100);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::memcmp(&ot->bounding_box_cur, &before, sizeof before), 0);
            EXPECT_EQ(ot->scale, c.scale);
            EXPECT_EQ(ot->sod.num_jobs, 1);  // nothing queued, nothing trained
            EXPECT_EQ(ot->num_redetection, 0);
        }
    }
}

TEST_F(DetectionPhase, AFindMustConvinceTheDetectorAndTheColourModel) {
    struct {
        double score;
        float similarity;  // aimed at; the model is built for it
        bool accepted;
    } cases[] = {
        {0.05, 1.0f, false},
        {0.1, 1.0f, true},  // 0.1 as a single-precision value is above 0.1
        {0.3, 0.7f, false},
        {0.3, 0.71f, true},
        {0.3, 1.0f, true},
    };
    for (kem_scene::format fmt : {kem_scene::format::nv12, kem_scene::format::yuy2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "score " << c.score << " similarity " << c.similarity << " format "
                                              << kemtest::tracker_format(fmt));
            start(fmt);
            ot->scale = 1.25f;
            const ot_rectf before = ot->bounding_box_cur;
            float s = 0, a = c.similarity * c.similarity;
            ot_recti find = steer_find(7, 0.8f, c.score, a, &s);
            while (c.similarity == 0.7f && static_cast<double>(s) > 0.7) {
                a = std::nextafter(a, 0.0f);  // just below 0.7, as close as the sums allow
                find = steer_find(7, 0.8f, c.score, a, &s);
            }
            ASSERT_NEAR(s, c.similarity, 2e-6);
            const int cursor = head_cursor();
            EXPECT_EQ(detection_phase(ot, img(), kW, kH, 0.3f), c.accepted ? 1 : 0);
            EXPECT_EQ(head_cursor(), cursor);
            if (c.accepted) {
                EXPECT_TRUE(same_rect(ot->bounding_box_cur, find));
                EXPECT_EQ(ot->scale, 1.0f);  // 1.25 x 0.8
                EXPECT_EQ(ot->num_redetection, 1);
                EXPECT_EQ(queued_pairs(), 100);
            } else {
                EXPECT_EQ(std::memcmp(&ot->bounding_box_cur, &before, sizeof before), 0);
                EXPECT_EQ(ot->scale, 1.25f);
                EXPECT_EQ(ot->num_redetection, 0);
                EXPECT_EQ(ot->sod.num_jobs, 1);
            }
        }
    }
}

TEST_F(DetectionPhase, PairCountsShrinkAtTwoHundredSupportVectors) {
    struct {
        float bhat;  // 0.5: accepted re-detection; 0.97: sure frame
        int support_vectors;
        int pairs;
    } cases[] = {
        {0.5f, 150, 100}, {0.5f, 199, 100}, {0.5f, 200, 20}, {0.5f, 250, 20},
        {0.97f, 150, 100}, {0.97f, 199, 100}, {0.97f, 200, 10}, {0.97f, 250, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bhat << " with " << c.support_vectors << " support vectors");
        start(kem_scene::format::nv12);
        svs->set(c.support_vectors);
        steer_find(6, 1.0f, 0.3, 1.0f);
        EXPECT_EQ(detection_phase(ot, img(), kW, kH, c.bhat), c.bhat < 0.75f ? 1 : 0);
        EXPECT_EQ(queued_pairs(), c.pairs);
    }
}

TEST_F(DetectionPhase, RefusalsAndScansThatCannotFit) {
    kemtest::LogCapture log;
    EXPECT_EQ(detection_phase(nullptr, img(), kW, kH, 0.5f), kem_err_invalid_argument);
    EXPECT_EQ(detection_phase(ot, nullptr, kW, kH, 0.5f), kem_err_invalid_argument);
    EXPECT_EQ(detection_phase(ot, img(), -1, kH, 0.5f), kem_err_invalid_argument);
    EXPECT_EQ(detection_phase(ot, img(), kW, -1, 0.97f), kem_err_invalid_argument);
    EXPECT_TRUE(log.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ detection_phase():"));

    // A box larger than the frame at every scale: each scan reports its own call.
    struct {
        int num_frame;
        const char* text;
    } cases[] = {
        {6, "1.0, &confidence_detector_10, &temp_10, ot->num_frame % 5)"},
        {7, "0.8, &confidence_detector_09, &temp_09, ot->num_frame % 5)"},
        {8, "1.2, &confidence_detector_11, &temp_11, ot->num_frame % 5)"},
    };
    for (const auto& c : cases) {
        log.clear();
        ot->bounding_box_cur = {0.0f, 0.0f, 1.3f * kW, 1.3f * kH};
        ot->num_frame = c.num_frame;
        EXPECT_EQ(detection_phase(ot, img(), kW, kH, 0.5f), kem_err_invalid_argument);
        const std::string line = std::string("KEM_EXCEPTION(kem_err_invalid_argument) from sod_detection(&ot->sod, ") +
                                 "(char*) img, width, height, ot->bounding_box_cur.width, " +
                                 "ot->bounding_box_cur.height, " + c.text + " @ detection_phase():";
        EXPECT_TRUE(log.contains(line)) << c.num_frame;
    }
}

// Every allocation inside one call made to fail in turn: each failure returns a
// negative code after the line of the failed step (no leak: the sanitizer build
// checks), and together they reach every step of the path.
TEST_F(DetectionPhase, EveryAllocationFailureIsReportedWithItsStep) {
    const std::string set_image = "from sod_set_image(&ot->sod, (char*) img, width, height)";
    const std::string update = "from sod_online_update(&ot->sod, number_of_samples_to_learn_each, 0)";
    const std::string histogram = "from ot->make_histogram_i(img, width, height, &temp1, &ot->kernel, &ot->candidate)";
    const auto queue = [](const char* rect, int n) {
        return std::string("from sod_queue_samples(&ot->sod, (char*) img, width, height, &") + rect + ", " +
               std::to_string(n) + ")";
    };
    struct {
        const char* name;
        float bhat;
        int support_vectors;
        std::set<std::string> steps;
    } paths[] = {
        {"sure", 0.97f, 150, {set_image, queue("tmp_recti", 100), update}},
        {"sure, many vectors", 0.97f, 250, {set_image, queue("tmp_recti", 10), update}},
        {"training", 0.8f, 150, {update}},
        {"re-detection", 0.5f, 150, {set_image, histogram, queue("temp1", 100)}},
        {"re-detection, many vectors", 0.5f, 250, {set_image, histogram, queue("temp1", 20)}},
    };
    constexpr int kSmallW = 16, kSmallH = 12;
    const std::vector<uint8_t> small_frame(kSmallW * kSmallH * 3 / 2, 77);
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        std::set<std::string> seen;
        for (long n = 1;; ++n) {
            start(kem_scene::format::nv12);
            svs->set(p.support_vectors);
            ot->scale = 1.25f;
            const ot_recti find = steer_find(7, 0.8f, 0.3, 1.0f);  // a find at 0.8
            // The kernel as a frame leaves it: built for the tracker's own size.
            const ot_recti box = {80, 60, 32, 24};
            ASSERT_EQ(ot->make_histogram_i(img(), kW, kH, &box, &ot->kernel, &ot->candidate), kem_success);
            // The detector keeps its frame buffers for frames of one size: after
            // a smaller frame the next one has to allocate them again.
            ASSERT_EQ(sod_set_image(&ot->sod, small_frame.data(), kSmallW, kSmallH), kem_success);
            kemtest::LogCapture log;
            kem::alloc_fault_arm(n);
            const int rc = detection_phase(ot, img(), kW, kH, p.bhat);
            const bool failed_alloc = !kem::alloc_fault_pending();
            kem::alloc_fault_arm(0);
            if (!failed_alloc) {
                EXPECT_EQ(rc, p.bhat < 0.75f ? 1 : 0);
                break;
            }
            if (rc >= 0) continue;  // a failure the step only logs (the learning's finish)
            // A cache that could not grow is left unusable: the SVM then answers
            // with its assertion line and kem_err_general.
            if (rc == kem_err_general) {
                EXPECT_TRUE(log.contains("KEM_EXCEPTION(kem_err_nomem) from ") && log.contains("KEM_ASSERT")) << n;
            } else {
                EXPECT_EQ(rc, kem_err_nomem) << n;
            }
            std::string step;
            for (const std::string& line : log.lines()) {
                if (line.find("@ detection_phase():") == std::string::npos) continue;
                const size_t from = line.find("from ");
                ASSERT_NE(from, std::string::npos) << line;
                step = line.substr(from, line.find(" @ ") - from);
            }
            EXPECT_EQ(p.steps.count(step), 1u) << "allocation " << n << ": " << step;
            seen.insert(step);
            if (step.find("sod_queue_samples") != std::string::npos && p.bhat < 0.75f) {
                // The jump stays when queuing at the find fails.
                EXPECT_TRUE(same_rect(ot->bounding_box_cur, find));
                EXPECT_EQ(ot->scale, 1.0f);
            }
            ASSERT_LT(n, 10000);
        }
        EXPECT_EQ(seen, p.steps);
    }
}

// The pipeline maps the step's result: a re-detection ends the frame with
// kem_err_general and the new rectangle; a failure adds the assertion line.
TEST_F(DetectionPhase, PipelineReportsRedetectionAndFailure) {
    int x, y, w, h;
    {
        // The frame the tracker was registered on: a sure frame. A detector that
        // cannot prepare frames fails the step.
        kemtest::LogCapture log;
        const auto saved = ot->sod.calc_integral;
        ot->sod.calc_integral = nullptr;
        EXPECT_EQ(object_tracker_track(ot, img(), kW, kH, 1, &x, &y, &w, &h), kem_err_general);
        ot->sod.calc_integral = saved;
        EXPECT_TRUE(log.contains("from sod_set_image(&ot->sod, (char*) img, width, height) @ detection_phase():"));
        EXPECT_TRUE(log.contains("KEM_ASSERTtrackerupdate >= 0 FAILED @ object_tracker_track():"));
        EXPECT_EQ(ot->num_frame, 1);
    }
    // Paint the object out so that the search fails, and steer the scan of the
    // next frame (num_frame 4 after the advance: 0.8, region 4) to a find.
    kemtest::paint(frame, 60, 44, 72, 56, 128, 240, 16);
    ot->num_frame = 3;
    ot->bounding_box_cur = {80.0f, 60.0f, 32.0f, 24.0f};
    steer_scores(ot, 0.3);
    const ot_recti find = first_window(ot, kW, kH, 0.8f, 4);
    steer_model(ot, img(), kW, kH, find, 1.0f);
    EXPECT_EQ(object_tracker_track(ot, img(), kW, kH, 1, &x, &y, &w, &h), kem_err_general);
    EXPECT_EQ(x, find.x);
    EXPECT_EQ(y, find.y);
    EXPECT_EQ(w, find.width);
    EXPECT_EQ(h, find.height);
    EXPECT_EQ(ot->num_redetection, 1);
}

}  // namespace

// Whatever a frame leads to (a full training queue, a scan the scale gates
// skip), a detection phase that prepares the frame leaves the detector holding
// that frame's integral images and texture codes, also after a frame of
// another size; a scan of the frame then reads only its own buffers.
namespace {

struct preparation_case {
    const char* name;
    kem_scene::format fmt;
    int width, height;  // of the frame after registration on 160 x 120
    float bhat;
    int num_frame;
    float scale;
    bool fill_queue;  // two jobs waiting before the frame
};

struct tracker_guard {
    object_tracker* ot = nullptr;
    ~tracker_guard() {
        if (ot) object_tracker_destroy(&ot);
    }
};

void check_preparation(const preparation_case& c) {
    kem_scene::options o;
    o.fmt = c.fmt;
    o.width = 160;
    o.height = 120;
    o.object = {60.0f, 40.0f, 32.0f, 24.0f};
    o.seed = 5;
    const kem_scene::frame first = kem_scene::scene(o).render(0);
    o.width = c.width;
    o.height = c.height;
    const kem_scene::frame next = kem_scene::scene(o).render(4);
    const int step = c.fmt == kem_scene::format::nv12 ? 1 : 2;

    tracker_guard g;
    ASSERT_EQ(object_tracker_create(&g.ot), kem_success);
    object_tracker* ot = g.ot;
    ASSERT_EQ(object_tracker_init(ot, first.data.data(), 160, 120, kemtest::tracker_format(c.fmt), 60, 40, 32, 24, 1),
              kem_success);
    if (c.fill_queue) {
        ASSERT_EQ(detection_phase(ot, first.data.data(), 160, 120, 0.97f), 0);
        ASSERT_EQ(ot->sod.num_jobs, 2);
    }
    ot->num_frame = c.num_frame;
    ot->scale = c.scale;
    const uint8_t* img = next.data.data();
    EXPECT_EQ(detection_phase(ot, img, c.width, c.height, c.bhat), 0);

    const size_t entries = static_cast<size_t>(c.width + 1) * (c.height + 1);
    std::vector<int> integral(entries, 0);
    std::vector<long long> integral_sqrd(entries, 0);
    std::vector<uint8_t> codes(static_cast<size_t>(c.width) * c.height, 0);
    kem_detector::integral_c(img, step, c.width, c.height, integral.data(), integral_sqrd.data());
    kem_detector::ecslbp_c(img, step, c.width, c.height, codes.data());
    ASSERT_NE(ot->sod.integral, nullptr);
    ASSERT_NE(ot->sod.integral_sqrd, nullptr);
    ASSERT_NE(ot->sod.ecslbp, nullptr);
    // Sizes first: a stale buffer of a smaller frame must not be read past.
    ASSERT_GE(malloc_usable_size(ot->sod.integral), entries * sizeof(int));
    ASSERT_GE(malloc_usable_size(ot->sod.integral_sqrd), entries * sizeof(long long));
    ASSERT_GE(malloc_usable_size(ot->sod.ecslbp), codes.size());
    EXPECT_EQ(std::memcmp(ot->sod.integral, integral.data(), entries * sizeof(int)), 0);
    EXPECT_EQ(std::memcmp(ot->sod.integral_sqrd, integral_sqrd.data(), entries * sizeof(long long)), 0);
    EXPECT_EQ(std::memcmp(ot->sod.ecslbp, codes.data(), codes.size()), 0);

    double confidence = -1.0;
    ot_recti found = {0, 0, 0, 0};
    EXPECT_EQ(sod_detection(&ot->sod, img, c.width, c.height, ot->bounding_box_cur.width, ot->bounding_box_cur.height,
                            1.0f, &confidence, &found, 0),
              kem_success);
}

}  // namespace

TEST(DetectionPhasePreparation, EveryPreparingFrameIsPrepared) {
    const preparation_case cases[] = {
        {"queue full, larger frame", kem_scene::format::nv12, 320, 240, 0.97f, 3, 1.0f, true},
        {"queue full, same size", kem_scene::format::nv12, 160, 120, 0.97f, 3, 1.0f, true},
        {"0.8 gated, larger frame", kem_scene::format::nv12, 320, 240, 0.5f, 7, 0.9f, false},
        {"1.2 gated, same size", kem_scene::format::nv12, 160, 120, 0.5f, 8, 2.6f, false},
        {"queue full, larger YUY2 frame", kem_scene::format::yuy2, 320, 240, 0.97f, 3, 1.0f, true},
        {"0.8 gated, smaller YUY2 frame", kem_scene::format::yuy2, 128, 96, 0.5f, 7, 0.9f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check_preparation(c);
    }
}
