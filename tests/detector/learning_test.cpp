/*
 * Exercises the online learning half of the detector on small synthetic frames: initialisation,
 * budgeted updates, rebuilding the model from support vectors, and detection with the result. Data
 * flows from a generated frame into a queued job of labelled windows. Updates turn these into
 * feature vectors and feed them to the SVM, and a finish step then refreshes the coefficients, the
 * retained vectors and the weight vector. Job cursor, sample count and coefficient count show how
 * far that path has gone, so many checks compare them. Runs depend on the drand48 state, which is
 * reseeded before initialisation, and some tests arm allocation faults or capture log lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "common/log_capture.h"
#include "detector_fixture.h"
#include "support/alloc_fault.h"

using dettest::Detector;
using dettest::Frame;

namespace {

// Width and height are even, as the chroma plane has half the resolution in both directions. The
// object side of 32 holds eight checker squares of 4 pixels.
const int kW = 160, kH = 120, kObj = 32;

// Smooth, slightly noisy background with a high-contrast checkered object of
// its own colour whose top-left corner is (ox, oy).
Frame scene(int ox, int oy, unsigned seed) {
    // The generator is local and seeded by the caller, so the same arguments give the same frame.
    // One draw is made per pixel, inside the object or not, so moving the object does not shift
    // the noise sequence.
    std::mt19937 rng(seed);
    Frame f = dettest::make_frame(kW, kH, 1, [&](int x, int y) {
        const bool inside = x >= ox && x < ox + kObj && y >= oy && y < oy + kObj;
        // The remainder 0 to 8 minus 4 gives noise from -4 to 4.
        const int noise = static_cast<int>(rng() % 9) - 4;
        // Squares alternate by the parity of their column plus row, and the top-left one is dark
        // (45). With noise the values stay within 41 to 49 and 211 to 219, so the cast to a byte
        // cannot wrap.
        if (inside) return uint8_t((((x - ox) / 4 + (y - oy) / 4) % 2 ? 215 : 45) + noise);
        // The gradient peaks at 70 + 159 / 4 + 119 / 8 = 70 + 39 + 14 = 123, and noise lifts it to
        // at most 127, well below the bright squares.
        return uint8_t(70 + x / 4 + y / 8 + noise);
    });
    // Interleaved chroma follows the kW * kH luma bytes. Each pair covers a 2 x 2 luma block, so a
    // chroma row is still kW bytes long and pair x starts at byte 2 * x.
    uint8_t* uv = f.bytes.data() + kW * kH;
    for (int y = oy / 2; y < (oy + kObj) / 2; ++y)
        for (int x = ox / 2; x < (ox + kObj) / 2; ++x) {
            uv[y * kW + 2 * x] = 60;
            uv[y * kW + 2 * x + 1] = 200;
        }
    return f;
}

// A detector initialised on the object at (30, 30), the starting point of most tests. Members are
// initialised before the constructor body runs, so frame and window are ready for the call. The
// result is stored in rc for each test to assert, because gtest's fatal assertions cannot be used
// in a constructor.
struct Initialised {
    Frame f = scene(30, 30, 1);
    Detector d;
    ot_recti roi = {30, 30, kObj, kObj};
    kem_err rc;
    Initialised() {
        // Reseeding here makes the drand48 sequence start at the same point for every fixture,
        // whatever ran before it.
        srand48(11);
        rc = sod_initialization(&d.sod, f.data(), kW, kH, 1, &roi);
    }
    // Returns the head of the job list, which is null once the queue is empty. It is read afresh
    // on each call because an update can remove the job.
    sod_updatejob_t* job() { return d.sod.jobs; }
};

// Copies the weights out, so a snapshot stays comparable after later learning has replaced or
// rewritten the detector's vector. The detector must hold a model, since the pointer is
// dereferenced.
std::vector<double> model_of(const svm_online_detector& sod) {
    return std::vector<double>(sod.ax_precomputed->data, sod.ax_precomputed->data + FEATUREVECTOR_SIZE);
}

// Trains a fresh SVM on the detector's samples exactly as the learning step
// does, with reprocess steps from sample index `reprocess_from` on.
struct Replay {
    // Indexed by sample, not by support vector; a sample the SVM did not retain has 0.
    std::vector<double> alphas;
    double bias;
};
// The constants repeat the detector's settings checked in the first test: a cache of 1 << 20 bytes
// for cache_mb 1, a bias term, C of 1.0, tolerance 0.001 and delta limit 1000. A change to those
// settings has to be made here too, or the exact comparisons fail. Samples are fed in index order
// because an online SVM's result depends on the order.
Replay replay(const svm_online_detector& sod, int reprocess_from) {
    svm_kcache_t* kc = svm_kcache_create();
    svm_kcache_set_maximum_size(kc, 1 << 20);
    svm_t* svm = svm_create(kc, 1, 1.0, 1.0);
    for (int i = 0; i < sod.num_samples; ++i) {
        svm_process(&sod.samples, svm, i, sod.labels[i]);
        if (i >= reprocess_from) {
            // One reprocess step is unconditional; more follow only while the remaining delta is
            // above 1000.
            svm_reprocess(&sod.samples, svm, 0.001);
            while (svm_get_delta(svm) > 1000.0) svm_reprocess(&sod.samples, svm, 0.001);
        }
    }
    // At least one finish pass runs even if delta is already small, then passes repeat until it is
    // within the tolerance.
    do svm_finish(&sod.samples, svm, 0.001);
    while (svm_get_delta(svm) > 0.001);
    const int l = svm_get_l(svm);
    // The extra element keeps both buffers non-empty, so data() points at real storage even with
    // no support vectors.
    std::vector<int> sv(l + 1);
    std::vector<double> a(l + 1);
    svm_get_sv(svm, sv.data());
    svm_get_alpha(svm, a.data());
    Replay r{std::vector<double>(sod.num_samples, 0.0), svm_get_b(svm)};
    // Scatters the compact list back to sample positions: if entry k names sample 7, its
    // coefficient goes to r.alphas[7].
    for (int k = 0; k < l; ++k) r.alphas[sv[k]] = a[k];
    // The SVM was created over this kernel cache, so it is released before the cache.
    svm_destroy(svm);
    svm_kcache_destroy(kc);
    return r;
}

}  // namespace

// Initialisation leaves its job queued at cursor 38 but still runs a finish step, which is why
// there are already 38 coefficients and a usable model. In this first job cursor and sample count
// agree, because every candidate learnt becomes one sample.
TEST(Initialization, StartsTheFirstJobLearnsThirtyEightAndBuildsTheModel) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    const svm_online_detector& s = t.d.sod;
    EXPECT_EQ(s.use_bias, 1);
    EXPECT_EQ(s.finishing, 1);
    EXPECT_EQ(s.svm_c, 1.0);
    EXPECT_EQ(s.delta_max, 1000.0);
    EXPECT_EQ(s.cache_mb, 1);
    EXPECT_EQ(s.tau, 0.001);
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.bvar, 0.5f * calc_variance(&s, kW, kH, &t.roi));
    ASSERT_EQ(s.num_jobs, 1);
    ASSERT_NE(t.job(), nullptr);
    // The job holds positive and negative windows in equal number, hence twice NSAMPELS.
    EXPECT_EQ(t.job()->roi.size, 2 * NSAMPELS);
    EXPECT_EQ(t.job()->cursor, 38);
    EXPECT_EQ(s.num_samples, 38);
    EXPECT_EQ(s.samples.size, 38);
    EXPECT_EQ(s.labels.size, 38);
    EXPECT_EQ(s.alphas.size, 38);
    ASSERT_NE(s.ax_precomputed, nullptr);
    ASSERT_GT(s.support_vectors.size, 0);
    ASSERT_EQ(s.support_vectors.size, s.sv_coef.size);
    // The weight vector is the coefficient-weighted sum of the retained vectors.
    for (int j = 0; j < FEATUREVECTOR_SIZE; j += 97) {
        double w = 0.0;
        for (int k = 0; k < s.support_vectors.size; ++k) w += s.sv_coef[k] * s.support_vectors[k]->data[j];
        EXPECT_DOUBLE_EQ(s.ax_precomputed->data[j], w) << j;
    }
    // Retention: every kept coefficient is at least the threshold, a thousandth of the largest.
    double largest = 0.0;
    for (int i = 0; i < s.alphas.size; ++i) largest = std::max(largest, std::fabs(s.alphas[i]));
    EXPECT_DOUBLE_EQ(s.sv_threshold, largest / 1000.0);
    int kept = 0;
    // Coefficients carry the sign of their label, so the product with the label is the magnitude:
    // label -1 and coefficient -0.4 give 0.4. With a largest magnitude of 0.5 the threshold would
    // be 0.0005 and this sample would be kept.
    for (int i = 0; i < s.alphas.size; ++i) kept += s.labels[i] * s.alphas[i] >= s.sv_threshold;
    EXPECT_EQ(kept, s.support_vectors.size);
}

// Replays the 38 samples on a separate SVM and demands bit-equal coefficients and bias, so even a
// different order of the same steps would show. Sample index can stand for candidate index because
// the first job carries in no older vectors.
TEST(OnlineUpdate, ReprocessStepsStartAtCandidateTen) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    const Replay at10 = replay(t.d.sod, 10);
    for (int i = 0; i < t.d.sod.num_samples; ++i) ASSERT_EQ(t.d.sod.alphas[i], at10.alphas[i]) << i;
    EXPECT_EQ(t.d.sod.bias, at10.bias);
    // The replay is sensitive to where reprocessing starts.
    bool differs = false;
    // 9 and 11 are the neighbours of the expected start, and 1000 lies beyond the 38 samples, so
    // that replay never reprocesses. One differing replay is enough.
    for (int from : {0, 9, 11, 1000}) {
        const Replay other = replay(t.d.sod, from);
        differs = differs || other.bias != at10.bias || other.alphas != at10.alphas;
    }
    EXPECT_TRUE(differs);
}

// Separates learning candidates from publishing a model. Without a finish step the sample count
// moves on to 38 + 30 = 68, while coefficients, weights and bias stay those of the last finish.
TEST(OnlineUpdate, BudgetWithoutFinishLearnsThatManyAndKeepsTheModel) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    const std::vector<double> model = model_of(t.d.sod);
    const double bias = t.d.sod.bias;
    ASSERT_EQ(sod_online_update(&t.d.sod, 30, 0), kem_success);
    EXPECT_EQ(t.d.sod.num_samples, 68);
    EXPECT_EQ(t.job()->cursor, 68);
    EXPECT_EQ(t.d.sod.alphas.size, 38);  // no finish step
    EXPECT_EQ(model_of(t.d.sod), model);
    EXPECT_EQ(t.d.sod.bias, bias);
    // A finish step on request changes the model.
    ASSERT_EQ(sod_online_update(&t.d.sod, 2, 1), kem_success);
    // The requested finish takes one unit of the budget, so a budget of 2 learns one candidate: 68
    // + 1 = 69.
    EXPECT_EQ(t.d.sod.num_samples, 69);
    EXPECT_EQ(t.d.sod.alphas.size, 69);
}

// Moves the cursor to three before the end, so the boundary is reached without learning the whole
// job. A budget of 5 pays for three candidates and the completion. A budget of 3 is used up by the
// candidates and leaves a fully read job in the queue.
TEST(OnlineUpdate, CompletionCostsOneUnitAndRunsTheFinishStep) {
    {
        Initialised t;
        ASSERT_EQ(t.rc, kem_success);
        t.job()->cursor = t.job()->roi.size - 3;
        ASSERT_EQ(sod_online_update(&t.d.sod, 5, 0), kem_success);
        EXPECT_EQ(t.d.sod.num_samples, 41);
        EXPECT_EQ(t.d.sod.num_jobs, 0);
        EXPECT_EQ(t.d.sod.jobs, nullptr);
        EXPECT_EQ(t.d.sod.alphas.size, 41);
    }
    {
        Initialised t;
        ASSERT_EQ(t.rc, kem_success);
        t.job()->cursor = t.job()->roi.size - 3;
        ASSERT_EQ(sod_online_update(&t.d.sod, 3, 0), kem_success);
        EXPECT_EQ(t.d.sod.num_samples, 41);
        ASSERT_EQ(t.d.sod.num_jobs, 1);
        EXPECT_EQ(t.job()->cursor, t.job()->roi.size);
        EXPECT_EQ(t.d.sod.alphas.size, 38);
        // The single unit pays for completion alone: no sample is added, but the job is removed
        // and the finish step brings the coefficients from 38 to 41.
        ASSERT_EQ(sod_online_update(&t.d.sod, 1, 0), kem_success);
        EXPECT_EQ(t.d.sod.num_jobs, 0);
        EXPECT_EQ(t.d.sod.alphas.size, 41);
        // Nothing queued: nothing changes.
        const std::vector<double> model = model_of(t.d.sod);
        ASSERT_EQ(sod_online_update(&t.d.sod, 40, 1), kem_success);
        EXPECT_EQ(t.d.sod.num_samples, 41);
        EXPECT_EQ(model_of(t.d.sod), model);
    }
}

// Learns the first job to its end, then queues one from a different frame. The older knowledge
// enters the new job as extra candidates that already have their vectors, next to the 20 new
// windows, 10 of each label.
TEST(OnlineUpdate, NextJobStartsFromTheRetainedSupportVectors) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    while (t.d.sod.num_jobs > 0) ASSERT_EQ(sod_online_update(&t.d.sod, 40, 0), kem_success);
    const int nsv = t.d.sod.support_vectors.size;
    ASSERT_GT(nsv, 0);
    const Frame g = scene(36, 34, 2);
    ASSERT_EQ(sod_set_image(&t.d.sod, g.data(), kW, kH), kem_success);
    const ot_recti r = {36, 34, kObj, kObj};
    ASSERT_EQ(sod_queue_samples(&t.d.sod, g.data(), kW, kH, &r, 10), kem_success);
    // Budget 1 only starts the job.
    ASSERT_EQ(sod_online_update(&t.d.sod, 1, 0), kem_success);
    const sod_updatejob_t* job = t.job();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->cursor, 0);
    EXPECT_EQ(t.d.sod.num_samples, 0);
    ASSERT_EQ(job->roi.size, 20 + nsv);
    int carried = 0, positives = 0;
    for (int i = 0; i < job->roi.size; ++i) {
        positives += job->labels[i] > 0;
        // A candidate without a vector is a fresh window whose features are still to be computed,
        // so a non-null entry marks a carried vector.
        if (!job->features[i]) continue;
        ++carried;
        // A carried vector is a copy of a retained one, in a block of its own,
        // labelled by its coefficient's sign.
        bool found = false;
        for (int k = 0; k < nsv && !found; ++k)
            found = job->features[i] != t.d.sod.support_vectors[k] && job->features[i]->size == FEATUREVECTOR_SIZE &&
                    std::memcmp(job->features[i]->data, t.d.sod.support_vectors[k]->data,
                                FEATUREVECTOR_SIZE * sizeof(double)) == 0 &&
                    job->labels[i] == (t.d.sod.sv_coef[k] >= 0.0 ? 1 : -1);
        EXPECT_TRUE(found) << i;
    }
    EXPECT_EQ(carried, nsv);
    int sv_positives = 0;
    for (int k = 0; k < nsv; ++k) sv_positives += t.d.sod.sv_coef[k] >= 0.0;
    EXPECT_EQ(positives, 10 + sv_positives);
    // The cursor is still 0, so the next call starts the job again and carries
    // the (unchanged) support vectors in once more.
    while (t.d.sod.num_jobs > 0) ASSERT_EQ(sod_online_update(&t.d.sod, 40, 0), kem_success);
    // The 20 windows are learnt once, but each support vector was carried in by both starts. With
    // 5 support vectors that would be 20 + 2 * 5 = 30 samples.
    EXPECT_EQ(t.d.sod.num_samples, 20 + 2 * nsv);
}

// Every vector the detector holds is a block of its own: the samples, the
// retained support vectors (copies of their samples' values), the weight
// vector and the vectors a job's candidates hold, at every stage of learning.
TEST(OnlineUpdate, EveryVectorIsABlockOfItsOwn) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    svm_online_detector& s = t.d.sod;
    const Frame g = scene(36, 34, 2);
    // The stages run in array order on the same detector, each continuing from the state the one
    // before left. A fatal assertion inside a lambda only leaves that lambda, so the checks after
    // it still run.
    struct Stage {
        const char* name;
        std::function<void()> run;
    } stages[] = {
        {"after initialisation", [] {}},
        {"first job learnt", [&] {
             while (s.num_jobs > 0) ASSERT_EQ(sod_online_update(&s, 40, 0), kem_success);
         }},
        {"second job started", [&] {
             ASSERT_EQ(sod_set_image(&s, g.data(), kW, kH), kem_success);
             const ot_recti r = {36, 34, kObj, kObj};
             ASSERT_EQ(sod_queue_samples(&s, g.data(), kW, kH, &r, 20), kem_success);
             ASSERT_EQ(sod_online_update(&s, 1, 0), kem_success);
         }},
        {"second job half learnt", [&] { ASSERT_EQ(sod_online_update(&s, 20, 0), kem_success); }},
        {"second job learnt, finish step", [&] {
             while (s.num_jobs > 0) ASSERT_EQ(sod_online_update(&s, 40, 0), kem_success);
         }},
    };
    for (const Stage& st : stages) {
        SCOPED_TRACE(st.name);
        st.run();
        std::vector<const svm_vector_t*> held;
        for (int i = 0; i < s.samples.size; ++i) held.push_back(s.samples[i]);
        for (int k = 0; k < s.support_vectors.size; ++k) held.push_back(s.support_vectors[k]);
        held.push_back(s.ax_precomputed);
        for (const sod_updatejob_t* job = s.jobs; job; job = job->next)
            for (int i = 0; i < job->features.size; ++i)
                if (job->features[i]) held.push_back(job->features[i]);
        std::vector<const svm_vector_t*> sorted = held;
        // Sorting the addresses puts equal pointers side by side, so one pass over neighbours
        // finds a block held in two places.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a block held twice";
        for (const svm_vector_t* v : held) {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->size, FEATUREVECTOR_SIZE);
        }
        // After a finish step each support vector holds the values of a retained sample.
        if (s.num_samples > 0 && s.alphas.size == s.num_samples) {
            int k = 0;
            for (int i = 0; i < s.num_samples && k < s.support_vectors.size; ++i) {
                // Support vectors are stored in sample order, so the k-th one is compared with the
                // k-th sample that passes the threshold.
                if (s.labels[i] * s.alphas[i] < s.sv_threshold) continue;
                EXPECT_EQ(std::memcmp(s.support_vectors[k]->data, s.samples[i]->data, sizeof(double) * FEATUREVECTOR_SIZE),
                          0)
                    << k;
                ++k;
            }
            EXPECT_EQ(k, s.support_vectors.size);
        }
    }
}

// The edge case of the relative threshold: the largest magnitude is 0, so the threshold is 0 /
// 1000 = 0, and 0 >= 0 keeps every sample. Calling sod_update_sv directly rebuilds the model from
// the overwritten coefficients without running the solver, which would replace them.
TEST(UpdateSv, AllZeroCoefficientsKeepEverySampleAndAZeroModel) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    for (int i = 0; i < t.d.sod.alphas.size; ++i) t.d.sod.alphas[i] = 0.0;
    sod_update_sv(&t.d.sod);
    EXPECT_EQ(t.d.sod.sv_threshold, 0.0);
    EXPECT_EQ(t.d.sod.support_vectors.size, t.d.sod.num_samples);
    for (double w : model_of(t.d.sod)) ASSERT_EQ(w, 0.0);
    double score = 0.0;
    const ot_recti w = {50, 50, 30, 30};
    sod_classification(&t.d.sod, t.f.data(), kW, kH, t.d.sod.ecslbp, &w, &score);
    // With zero weights the dot product vanishes for any window, and only the subtracted bias is
    // left.
    EXPECT_EQ(score, -t.d.sod.bias);
}

// A refused call tears down what the record held, even when it was a working detector:
// initialising twice is an error that costs the first model. The later cases use a fresh record
// with an unsupported format, a missing window and a height of 2, the last of which is refused
// inside sod_set_image.
TEST(Initialization, RefusedArgumentsDestroyTheDetector) {
    {
        Initialised t;
        ASSERT_EQ(t.rc, kem_success);
        kemtest::LogCapture cap;
        EXPECT_EQ(sod_initialization(&t.d.sod, t.f.data(), kW, kH, 1, &t.roi), kem_err_invalid_argument);
        EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ sod_initialization()"));
        EXPECT_EQ(t.d.sod.support_vectors.size, 0);
        EXPECT_EQ(t.d.sod.jobs, nullptr);
        EXPECT_EQ(t.d.sod.num_jobs, 0);
        EXPECT_EQ(t.d.sod.ax_precomputed, nullptr);
        // The record can be initialised again.
        srand48(11);
        EXPECT_EQ(sod_initialization(&t.d.sod, t.f.data(), kW, kH, 1, &t.roi), kem_success);
    }
    Detector d;
    const Frame f = scene(30, 30, 1);
    const ot_recti roi = {30, 30, kObj, kObj};
    kemtest::LogCapture cap;
    EXPECT_EQ(sod_initialization(&d.sod, f.data(), kW, kH, 4, &roi), kem_err_not_supported);
    EXPECT_EQ(d.sod.candidate, nullptr);
    EXPECT_EQ(sod_initialization(&d.sod, f.data(), kW, kH, 1, nullptr), kem_err_invalid_argument);
    EXPECT_EQ(sod_initialization(&d.sod, f.data(), kW, 2, 1, &roi), kem_err_invalid_argument);
    EXPECT_TRUE(cap.contains("from sod_set_image(sod, img, width, height)"));
    EXPECT_EQ(d.sod.integral, nullptr);
}

// After destruction the record must still be usable as an argument: classification reports an
// invalid status, an update succeeds with nothing to do, and a second destroy succeeds as well.
TEST(Destroy, LeavesADetectorThatReportsNoModel) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    ASSERT_EQ(sod_destroy(&t.d.sod), kem_success);
    EXPECT_EQ(t.d.sod.jobs, nullptr);
    EXPECT_EQ(t.d.sod.samples.size, 0);
    EXPECT_EQ(t.d.sod.integral, nullptr);
    kemtest::LogCapture cap;
    double score = 5.0;
    const ot_recti w = {50, 50, 30, 30};
    // The frame stands in for the pattern image, as the detector's own buffers are gone. The score
    // starts at 5.0 to show that a refused call leaves the output untouched.
    EXPECT_EQ(sod_classification(&t.d.sod, t.f.data(), kW, kH, t.f.data(), &w, &score), kem_err_invalid_status);
    EXPECT_EQ(score, 5.0);
    const int samples = t.d.sod.num_samples;
    EXPECT_EQ(sod_online_update(&t.d.sod, 40, 1), kem_success);
    EXPECT_EQ(t.d.sod.num_samples, samples);
    EXPECT_EQ(sod_destroy(&t.d.sod), kem_success);
    EXPECT_EQ(sod_destroy(nullptr), kem_err_invalid_argument);
}

// Fails the first allocation, then the second, and so on, each time with a new detector and the
// same seed so that the sequence of allocations repeats. The loop ends at the first number that is
// never reached, where initialisation must succeed.
TEST(Initialization, EveryAllocationFailureIsReportedAndReleased) {
    const Frame f = scene(30, 30, 1);
    const ot_recti roi = {30, 30, kObj, kObj};
    bool saw_kcache = false, saw_svm = false;
    for (long nth = 1;; ++nth) {
        Detector d;
        kemtest::LogCapture cap;
        srand48(11);
        kem::alloc_fault_arm(nth);
        const kem_err rc = sod_initialization(&d.sod, f.data(), kW, kH, 1, &roi);
        // The pending state is read before the fault is disarmed; a fault no longer pending has
        // been hit.
        const bool hit = !kem::alloc_fault_pending();
        kem::alloc_fault_arm(0);
        if (!hit) {
            EXPECT_EQ(rc, kem_success);
            break;
        }
        // Only a negative result is held to full release and a log entry.
        if (rc < 0) {
            EXPECT_FALSE(cap.entries().empty()) << nth;
            EXPECT_EQ(d.sod.jobs, nullptr) << nth;
            EXPECT_EQ(d.sod.ax_precomputed, nullptr) << nth;
            EXPECT_EQ(d.sod.integral, nullptr) << nth;
            EXPECT_EQ(d.sod.svm, nullptr) << nth;
        }
        // The learning step's lines carry its own name, not its helpers'.
        for (const std::string& line : cap.lines()) {
            EXPECT_EQ(line.find("@ start_job("), std::string::npos) << line;
            EXPECT_EQ(line.find("@ learn_candidate("), std::string::npos) << line;
        }
        if (cap.contains("from sod->kcache = svm_kcache_create()")) {
            saw_kcache = true;
            EXPECT_EQ(rc, kem_err_nomem);
        }
        if (cap.contains("from sod->svm = svm_create(")) {
            saw_svm = true;
            EXPECT_EQ(rc, kem_err_nomem);
        }
        // Bounds the loop, so a run whose faults keep firing ends as a failure and not as a hang.
        ASSERT_LT(nth, 100000);
    }
    EXPECT_TRUE(saw_kcache);
    EXPECT_TRUE(saw_svm);
}

// Trains on the object at (30, 30) and searches a frame with other noise where it sits at (100,
// 70), so both position and gradient differ from the training frame.
TEST(EndToEnd, FindsTheMovedObject) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    while (t.d.sod.num_jobs > 0) ASSERT_EQ(sod_online_update(&t.d.sod, 40, 0), kem_success);

    const Frame moved = scene(100, 70, 3);
    ASSERT_EQ(sod_set_image(&t.d.sod, moved.data(), kW, kH), kem_success);
    double confidence = 0.0;
    ot_recti found = {-1, -1, -1, -1};
    // Window 32 x 32: rx = 128, ry = 88; sub-area 2 scans corners [64, 128) x [44, 88).
    ASSERT_EQ(sod_detection(&t.d.sod, moved.data(), kW, kH, kObj, kObj, 1.0f, &confidence, &found, 2), kem_success);
    EXPECT_GT(confidence, 0.0);
    // Three pixels is less than one checker square; a shift by a whole square of 4 would invert
    // the pattern.
    EXPECT_LE(std::abs(found.x - 100), 3) << found.x << "," << found.y;
    EXPECT_LE(std::abs(found.y - 70), 3) << found.x << "," << found.y;
    // The sub-area without the object reports nothing convincing.
    double elsewhere = 0.0;
    ot_recti r2 = {-1, -1, -1, -1};
    ASSERT_EQ(sod_detection(&t.d.sod, moved.data(), kW, kH, kObj, kObj, 1.0f, &elsewhere, &r2, 4), kem_success);
    EXPECT_LT(elsewhere, confidence);
}

// The lines of sod_online_update's failures name sod_online_update, the call
// the caller made; sod_initialization(NULL) reports itself and the destroy it
// ends with.
TEST(OnlineUpdate, FailureLinesNameTheCalledFunction) {
    {
        kemtest::LogCapture cap;
        const Frame f = scene(30, 30, 1);
        const ot_recti roi = {30, 30, kObj, kObj};
        EXPECT_EQ(sod_initialization(nullptr, f.data(), kW, kH, 1, &roi), kem_err_invalid_argument);
        ASSERT_EQ(cap.lines().size(), 2u);
        EXPECT_EQ(cap.lines()[0].find("E] KEM_EXCEPTION(kem_err_invalid_argument)  @ sod_initialization():"), 0u);
        EXPECT_EQ(cap.lines()[1].find("E] KEM_EXCEPTION(kem_err_invalid_argument)  @ sod_destroy():"), 0u);
    }
    // Each allocation of learning a second job (old support vectors carried in)
    // fails in turn; a window no feature can be computed for fails the feature.
    bool saw_element = false, saw_feature = false;
    // Pass 0 arms no fault and tests the feature failure instead. From pass 1 on, the new job is
    // queued but not started, so the allocations for starting it are among those that fail.
    for (long nth = 0;; ++nth) {
        Initialised t;
        ASSERT_EQ(t.rc, kem_success);
        while (t.d.sod.num_jobs > 0) ASSERT_EQ(sod_online_update(&t.d.sod, 40, 0), kem_success);
        ASSERT_GT(t.d.sod.support_vectors.size, 0);
        ASSERT_EQ(sod_set_image(&t.d.sod, t.f.data(), kW, kH), kem_success);
        ASSERT_EQ(sod_queue_samples(&t.d.sod, t.f.data(), kW, kH, &t.roi, 10), kem_success);
        ASSERT_NE(t.job(), nullptr);
        if (nth == 0) {
            // Start the job, then spoil the windows still to be learnt.
            ASSERT_EQ(sod_online_update(&t.d.sod, 1, 0), kem_success);
            ASSERT_EQ(t.job()->cursor, 0);
            for (int i = 0; i < t.job()->roi.size; ++i)
                if (!t.job()->features[i]) t.job()->roi[i].width = 2;
        }
        kemtest::LogCapture cap;
        kem::alloc_fault_arm(nth);
        const kem_err rc = sod_online_update(&t.d.sod, 40, 0);
        const bool fired = nth > 0 && !kem::alloc_fault_pending();
        kem::alloc_fault_arm(0);
        // A fault that did not fire means the update needs fewer allocations than nth, so all have
        // been tried. Pass 0 is exempt, as it arms none.
        if (nth > 0 && !fired) break;
        for (const std::string& line : cap.lines()) {
            EXPECT_EQ(line.find("@ start_job("), std::string::npos) << line;
            EXPECT_EQ(line.find("@ learn_candidate("), std::string::npos) << line;
        }
        if (nth == 0) {
            EXPECT_LT(rc, 0);
            saw_feature = cap.contains(
                "from calc_sod_feature(sod, job->color_img, job->width, job->height, job->ecslbp_img, &job->roi[i], "
                "feature_calc_buffer) @ sod_online_update():");
        }
        saw_element |= cap.contains("from element = svm_vector_create(FEATUREVECTOR_SIZE) @ sod_online_update():");
        ASSERT_LT(nth, 100000);
    }
    EXPECT_TRUE(saw_feature);
    EXPECT_TRUE(saw_element);
}

// Positive windows jitter by a pixel, so a job's cells repeat: a candidate
// whose cells an earlier one had may take that sample's values, into a vector
// of its own. Every learned sample holds the features of its own window
// (floats widened to double), each in a block of its own.
TEST(OnlineUpdate, RepeatedCellsGiveEachSampleItsOwnWindowsFeatures) {
    Initialised t;
    ASSERT_EQ(t.rc, kem_success);
    ASSERT_EQ(sod_online_update(&t.d.sod, 60, 0), kem_success);
    const sod_updatejob_t* job = t.job();
    ASSERT_NE(job, nullptr);
    ASSERT_GT(job->cursor, 60);
    ASSERT_EQ(t.d.sod.num_samples, job->cursor);  // the first job carries no support vector
    std::vector<float> want(FEATUREVECTOR_SIZE);
    int repeated = 0;
    for (int i = 0; i < job->cursor; ++i) {
        const svm_vector_t* v = t.d.sod.samples[i];
        ASSERT_EQ(v->size, FEATUREVECTOR_SIZE);
        for (int j = 0; j < i; ++j) {
            ASSERT_NE(t.d.sod.samples[j], v) << j << " " << i;
            const ot_recti &a = job->roi[j], &b = job->roi[i];
            // Windows share cells if their corners match and their sides agree after division by
            // 3: sides 30, 31 and 32 all give 10. This counts pairs, and the final check needs at
            // least one, so that the reuse case really occurs.
            repeated += a.x == b.x && a.y == b.y && a.width / 3 == b.width / 3 && a.height / 3 == b.height / 3;
        }
        ASSERT_EQ(calc_sod_feature(&t.d.sod, job->color_img, job->width, job->height, job->ecslbp_img, &job->roi[i],
                                   want.data()),
                  kem_success);
        for (int k = 0; k < FEATUREVECTOR_SIZE; ++k)
            ASSERT_EQ(v->data[k], static_cast<double>(want[k])) << "sample " << i << " value " << k;
    }
    EXPECT_GT(repeated, 0);
}

// A window with an earlier window's cells that reaches past the frame is
// refused as before, not given the earlier window's features.
TEST(OnlineUpdate, SameCellsOutsideTheFrameAreStillRefused) {
    for (int first = 0; first < 2; ++first) {
        SCOPED_TRACE(first);
        Initialised t;
        ASSERT_EQ(t.rc, kem_success);
        while (t.d.sod.num_jobs > 0) ASSERT_EQ(sod_online_update(&t.d.sod, 400, 0), kem_success);
        const Frame g = scene(36, 34, 2);
        ASSERT_EQ(sod_set_image(&t.d.sod, g.data(), kW, kH), kem_success);
        const ot_recti r = {36, 34, kObj, kObj};
        ASSERT_EQ(sod_queue_samples(&t.d.sod, g.data(), kW, kH, &r, 10), kem_success);
        ASSERT_EQ(t.d.sod.num_jobs, 1);
        sod_updatejob_t* job = t.job();
        ASSERT_NE(job, nullptr);
        ASSERT_GE(job->roi.size, 2);
        // Every candidate the inside window; one of them one column wider,
        // past the right edge (30 / 3 == 31 / 3).
        const ot_recti inside = {kW - 30, 10, 30, 30}, past = {kW - 30, 10, 31, 30};
        for (int i = 0; i < job->roi.size; ++i) job->roi[i] = inside;
        job->roi[first ? 0 : job->roi.size - 1] = past;
        kemtest::LogCapture cap;
        EXPECT_LT(sod_online_update(&t.d.sod, 400, 0), 0);
        EXPECT_EQ(t.d.sod.num_jobs, 0);
    }
}
