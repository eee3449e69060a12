/*
 * Checks how sod_queue_samples turns one object rectangle into a job of negative and positive
 * windows, and what then becomes of that job. Prepared supplies a detector with an image already
 * set, and its queue() passes the same frame on. The order of lrand48 draws is part of what is
 * tested: tests seed the generator, repeat the draws themselves and compare windows or the next
 * value. Since a third job is not accepted, tests that queue repeatedly either count on that limit
 * or destroy and prepare the detector again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/log_capture.h"
#include "detector_fixture.h"
#include "support/alloc_fault.h"

using dettest::Detector;
using dettest::Frame;
using dettest::random_frame;

namespace {

bool same(const ot_recti& a, const ot_recti& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Frames come from a fixed seed, so two instances of equal size and format hold the same pixels
// and differ only through the random draws.
struct Prepared {
    Frame f;
    Detector d;
    // EXPECT is used because the fatal ASSERT macros return from the function and cannot be used
    // in a constructor.
    Prepared(int w, int h, int format = 1) : f(random_frame(w, h, format, 17)) { EXPECT_EQ(d.prepare(f), kem_success); }
    kem_err queue(ot_recti r, int n) { return sod_queue_samples(&d.sod, f.data(), f.width, f.height, &r, n); }
};

}  // namespace

TEST(QueueSamples, JobHoldsAlternatingPairsAndCopiesOfTheFrame) {
    for (int format : {1, 2}) {
        Prepared p(320, 240, format);
        srand48(1);
        ASSERT_EQ(p.queue({40, 40, 20, 20}, 10), kem_success);
        ASSERT_EQ(p.d.sod.num_jobs, 1);
        const sod_updatejob_t* job = p.d.sod.jobs;
        ASSERT_NE(job, nullptr);
        // -1 marks a job that is waiting and has not been started; a started one counts from 0.
        EXPECT_EQ(job->cursor, -1);
        EXPECT_EQ(job->next, nullptr);
        EXPECT_EQ(job->width, 320);
        EXPECT_EQ(job->height, 240);
        ASSERT_EQ(job->roi.size, 20);
        ASSERT_EQ(job->features.size, 20);
        ASSERT_EQ(job->labels.size, 20);
        // The four diagonal neighbours come first.
        const ot_recti first[] = {{30, 30, 20, 20}, {50, 30, 20, 20}, {30, 50, 20, 20}, {50, 50, 20, 20}};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(job->roi[2 * i], first[i])) << i;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(job->labels[i], i % 2 == 0 ? -1 : +1) << i;
            EXPECT_EQ(job->features[i], nullptr);
            const ot_recti& r = job->roi[i];
            if (i % 2 == 0) {
                // Negatives keep the object's size and stay strictly inside the frame, so even
                // touching the border is not allowed.
                EXPECT_TRUE(r.x > 0 && r.y > 0 && r.x + 20 < 320 && r.y + 20 < 240) << i;
            } else {
                EXPECT_LE(std::abs(r.x - 40), 1);
                EXPECT_LE(std::abs(r.width - 20), 1);
            }
        }
        EXPECT_EQ(0, std::memcmp(job->color_img, p.f.data(), p.f.bytes.size()));
        EXPECT_EQ(0, std::memcmp(job->ecslbp_img, p.d.sod.ecslbp, 320 * 240));
    }
}

TEST(QueueSamples, DiagonalsTouchingTheBorderAreSkipped) {
    Prepared p(320, 240);
    srand48(2);
    ASSERT_EQ(p.queue({5, 5, 20, 20}, 3), kem_success);
    const sod_updatejob_t* job = p.d.sod.jobs;
    // Three of the neighbours would start at 5 - 10 = -5 in x or y, which leaves (15, 15) as the
    // first negative.
    EXPECT_TRUE(same(job->roi[0], {15, 15, 20, 20}));
    // Later negatives are random: with the same seed the second one is reproducible.
    Prepared q(320, 240);
    srand48(2);
    ASSERT_EQ(q.queue({5, 5, 20, 20}, 3), kem_success);
    EXPECT_TRUE(same(job->roi[2], q.d.sod.jobs->roi[2]));
    EXPECT_FALSE(same(job->roi[2], {15, 15, 20, 20}));
}

TEST(QueueSamples, PositivesStayInsideTheFrame) {
    Prepared p(64, 48);
    srand48(3);
    // One object sits in the top-left corner and the other ends exactly at (64, 48), so jitter in
    // either direction would leave the frame if it were not corrected.
    for (const ot_recti r : {ot_recti{0, 0, 20, 16}, ot_recti{44, 32, 20, 16}}) {
        for (int round = 0; round < 30; ++round) {
            ASSERT_EQ(p.queue(r, 10), kem_success);
            const sod_updatejob_t* job = p.d.sod.jobs;
            for (int i = 1; i < job->roi.size; i += 2) {
                const ot_recti& w = job->roi[i];
                ASSERT_TRUE(w.x >= 0 && w.y >= 0 && w.x + w.width <= 64 && w.y + w.height <= 48)
                    << w.x << "," << w.y << " " << w.width << "x" << w.height;
            }
            // The loop inspects the head of the queue, so the old job has to go before the next
            // round. The seed is not reset, which gives each round new jitter.
            sod_destroy(&p.d.sod);
            ASSERT_EQ(p.d.prepare(p.f), kem_success);
        }
    }
}

TEST(QueueSamples, AtMostTwoJobsWait) {
    Prepared p(160, 120);
    srand48(4);
    ASSERT_EQ(p.queue({40, 40, 20, 20}, 5), kem_success);
    ASSERT_EQ(p.queue({60, 50, 20, 20}, 5), kem_success);
    ASSERT_EQ(p.d.sod.num_jobs, 2);
    const sod_updatejob_t* second = p.d.sod.jobs->next;
    ASSERT_NE(second, nullptr);
    // The head stays the older job and the new one is linked behind it: 60 - 10 = 50 and 50 - 10 =
    // 40.
    EXPECT_TRUE(same(second->roi[0], {50, 40, 20, 20}));
    // A marker value. If the third call got as far as computing the variance, it would be
    // overwritten.
    p.d.sod.bvar = 1e9f;
    ASSERT_EQ(p.queue({10, 10, 20, 20}, 5), kem_success);
    EXPECT_EQ(p.d.sod.num_jobs, 2);
    EXPECT_EQ(p.d.sod.jobs->next->next, nullptr);
    EXPECT_EQ(p.d.sod.bvar, 1e9f);
}

TEST(QueueSamples, NegativeSearchIsBounded) {
    // No admissible negative corner at all: nothing is queued, and the call ends.
    {
        Prepared p(64, 48);
        // A negative of width 64 would need cx > 0 and cx + 64 < 64 at once. The call still counts
        // as a success, just without a job.
        ASSERT_EQ(p.queue({0, 0, 64, 48}, 100), kem_success);
        EXPECT_EQ(p.d.sod.num_jobs, 0);
        EXPECT_EQ(p.d.sod.jobs, nullptr);
        EXPECT_EQ(p.d.sod.bvar, 100000.0f);
    }
    // Few admissible corners: the job keeps whole pairs only.
    {
        Prepared p(64, 48);
        srand48(5);
        // Corners are limited to 1..23 by 1..17, and overlap excludes more: (1, 1) shares 31 * 23
        // = 713 pixels, 713 / 1687 = 0.42, and is refused, while (23, 17) shares 567, 0.31, and
        // passes.
        ASSERT_EQ(p.queue({10, 8, 40, 30}, 100), kem_success);
        ASSERT_EQ(p.d.sod.num_jobs, 1);
        const sod_updatejob_t* job = p.d.sod.jobs;
        EXPECT_GT(job->roi.size, 0);
        EXPECT_EQ(job->roi.size % 2, 0);
        for (int i = 0; i < job->labels.size; ++i) EXPECT_EQ(job->labels[i], i % 2 == 0 ? -1 : 1);
    }
}

TEST(QueueSamples, FailuresReleaseTheJob) {
    Prepared p(64, 48);
    const struct { long nth; const char* text; } cases[] = {
        {1, "from new_job = new sod_updatejob_t()"},
        {2, "from new_job->color_img = (unsigned char*)malloc(size)"},
    };
    for (const auto& c : cases) {
        kemtest::LogCapture cap;
        // The position selects the allocation inside the call: the job itself is first, the frame
        // copy second and the code-image copy third.
        kem::alloc_fault_arm(c.nth);
        EXPECT_EQ(p.queue({10, 10, 20, 20}, 5), kem_err_nomem);
        kem::alloc_fault_arm(0);
        EXPECT_TRUE(cap.contains(c.text));
        EXPECT_EQ(p.d.sod.num_jobs, 0);
        EXPECT_EQ(p.d.sod.jobs, nullptr);
    }
    // The code-image copy may fail: the job is queued without it.
    kem::alloc_fault_arm(3);
    EXPECT_EQ(p.queue({10, 10, 20, 20}, 5), kem_success);
    kem::alloc_fault_arm(0);
    ASSERT_EQ(p.d.sod.num_jobs, 1);
    EXPECT_EQ(p.d.sod.jobs->ecslbp_img, nullptr);

    kemtest::LogCapture cap;
    // The format is spoilt in the record to provoke the status error and restored at once, so the
    // next refusal comes from the window alone.
    p.d.sod.format = 4;
    EXPECT_EQ(p.queue({10, 10, 20, 20}, 5), kem_err_invalid_status);
    p.d.sod.format = 1;
    EXPECT_EQ(p.queue({70, 10, 20, 20}, 5), kem_err_invalid_status);  // corner outside: no variance
    for (const ot_recti bad : {ot_recti{10, 10, 20, 20}, ot_recti{10, 10, 0, 20}, ot_recti{10, 10, 20, -3},
                               ot_recti{0, 0, 65, 20}, ot_recti{0, 0, 20, 49}})
        EXPECT_EQ(p.queue(bad, bad.width == 20 && bad.height == 20 ? 0 : 5), kem_err_invalid_argument);
    EXPECT_EQ(p.d.sod.num_jobs, 1);
}

TEST(Shuffle, DrawsHalfAsManyTranspositionsAsCandidates) {
    Prepared p(160, 120);
    srand48(6);
    ASSERT_EQ(p.queue({40, 40, 20, 20}, 1), kem_success);
    sod_updatejob_t* job = p.d.sod.jobs;
    const ot_recti neg = job->roi[0], pos = job->roi[1];

    srand48(77);
    // Records the values in advance, so the shuffle can be predicted from the first and its number
    // of draws read off the second.
    const long draws[2] = {lrand48(), lrand48()};
    srand48(77);
    sod_shuffle_candidates_in_a_job(job);
    EXPECT_EQ(lrand48(), draws[1]);  // exactly one draw for two candidates
    // With two candidates one transposition is made, and the parity of the draw decides whether it
    // exchanges the two or leaves them. Labels must move along with their windows.
    const bool swapped = draws[0] % 2 == 1;
    EXPECT_TRUE(same(job->roi[0], swapped ? pos : neg));
    EXPECT_EQ(job->labels[0], swapped ? 1 : -1);
    EXPECT_EQ(job->labels[1], swapped ? -1 : 1);

    // One candidate: no draw, no change.
    job->roi.size = job->features.size = job->labels.size = 1;
    const ot_recti only = job->roi[0];
    srand48(77);
    sod_shuffle_candidates_in_a_job(job);
    EXPECT_EQ(lrand48(), draws[0]);
    EXPECT_TRUE(same(job->roi[0], only));
    job->roi.size = job->features.size = job->labels.size = 2;
}

TEST(RandomDraws, ResetPutsTheSequenceWhereAFreshProcessStarts) {
    srand48(5);
    (void)lrand48();
    kem_detector_reset_random_draws();
    // Taken after one seed and one draw, then compared after a different seed, so the reset cannot
    // depend on the previous state.
    const long first[3] = {lrand48(), lrand48(), lrand48()};
    srand48(9);
    kem_detector_reset_random_draws();
    for (long v : first) EXPECT_EQ(lrand48(), v);
#if defined(__GLIBC__)
    // The first two values an unseeded glibc process draws.
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 2116118);
#endif
}

// Small objects and objects cut by the frame edge: the waiting-job limit comes
// first; every window that is queued can be learnt (at least 3 x 3, inside
// the frame), windows that could not are left out, and learning the job then
// neither fails nor drops it.
TEST(QueueSamples, EveryQueuedWindowCanBeLearnt) {
    struct Case {
        const char* name;
        ot_recti roi;
        int jobs_waiting;
        bool queued;  // a job is added
    } cases[] = {
        {"3 x 3", {40, 40, 3, 3}, 0, true},
        {"1 x 8: no window can be learnt", {40, 40, 1, 8}, 0, false},
        {"3 x 20", {40, 40, 3, 20}, 0, true},
        {"two jobs waiting, 2 x 2", {40, 40, 2, 2}, 2, false},
        {"mostly past the right edge", {318, 10, 40, 40}, 0, true},
        {"mostly past the bottom edge", {10, 237, 40, 40}, 0, true},
        {"past both edges", {300, 210, 40, 40}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared p(320, 240);
        srand48(8);
        for (int k = 0; k < c.jobs_waiting; ++k) ASSERT_EQ(p.queue({100, 100, 20, 20}, 5), kem_success);
        ASSERT_EQ(p.d.sod.num_jobs, c.jobs_waiting);
        // Covers both the queueing and the learning below, so a line logged by either one fails
        // the last check.
        kemtest::LogCapture cap;
        ASSERT_EQ(p.queue(c.roi, 10), kem_success);
        EXPECT_EQ(p.d.sod.num_jobs, c.jobs_waiting + (c.queued ? 1 : 0));
        if (!c.queued) continue;
        const sod_updatejob_t* job = p.d.sod.jobs;
        ASSERT_NE(job, nullptr);
        ASSERT_GT(job->roi.size, 0);
        for (int i = 0; i < job->roi.size; ++i) {
            const ot_recti w = job->roi[i];
            EXPECT_TRUE(w.x >= 0 && w.y >= 0 && w.x + w.width <= 320 && w.y + w.height <= 240 && w.width >= 3 &&
                        w.height >= 3)
                << i << ": " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        }
        // Learning the whole job: no refusal, the job is consumed, a model is built.
        p.d.sod.use_bias = 1;
        p.d.sod.finishing = 1;
        p.d.sod.svm_c = p.d.sod.weight_neg = p.d.sod.weight_pos = 1.0;
        p.d.sod.delta_max = 1000.0;
        p.d.sod.cache_mb = 1;
        p.d.sod.tau = 0.001;
        const int candidates = job->roi.size;
        // One unit starts the job and one completes it, so two more than the candidates consume it
        // in a single call. No support vectors exist yet to be carried in, hence the sample count
        // equals the candidates.
        EXPECT_EQ(sod_online_update(&p.d.sod, candidates + 2, 0), kem_success);
        EXPECT_EQ(p.d.sod.num_jobs, 0);
        EXPECT_EQ(p.d.sod.num_samples, candidates);
        EXPECT_TRUE(cap.lines().empty()) << cap.lines()[0];
    }
}

// The negative search draws until it finds a corner whenever one exists, as
// many times as that takes: the job holds every pair asked for, with the
// draws of a plain unbounded search. Where no corner can pass, it ends.
TEST(QueueSamples, NegativeSearchCompletesWheneverACornerExists) {
    struct Case {
        int width, height;
        ot_recti roi;
        int pairs;  // expected
    } cases[] = {
        {85, 64, {16, 12, 53, 40}, 100},
        {64, 48, {10, 8, 40, 30}, 100},
        {64, 48, {0, 0, 64, 48}, 0},
        {60, 40, {1, 1, 57, 30}, 0},   // w + 2 > width: no corner inside the margins
        {60, 40, {5, 4, 50, 30}, 0},   // corners inside the margins, none overlapping at most 0.4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " object " << c.roi.width << "x"
                                          << c.roi.height);
        Prepared p(c.width, c.height);
        srand48(21);
        ASSERT_EQ(p.queue(c.roi, 100), kem_success);
        const sod_updatejob_t* job = p.d.sod.jobs;
        if (c.pairs == 0) {
            EXPECT_EQ(job, nullptr);
            continue;
        }
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(job->roi.size, 2 * c.pairs);
        // The first value after the call shows how many draws it used; the plain search has to
        // arrive at the same point.
        const long after = lrand48();
        // The same negatives from a plain search over the same draws.
        srand48(21);
        const int x = c.roi.x, y = c.roi.y, w = c.roi.width, h = c.roi.height;
        // Kept outside the pair loop because a diagonal is tried once per job, whether or not it
        // is accepted. Bit 0 of the placement selects right over left and bit 1 bottom over top.
        int placement = 0;
        for (int i = 0; i < c.pairs; ++i) {
            int cx, cy;
            for (;;) {
                if (placement < 4) {
                    const int q = placement++;
                    cx = (q & 1) ? x + w / 2 : x - w / 2;
                    cy = (q & 2) ? y + h / 2 : y - h / 2;
                } else {
                    // A random try costs two draws, x before y, and a rejected corner uses up
                    // both. Changing the order would shift the windows that follow.
                    cx = static_cast<int>(lrand48() % c.width);
                    cy = static_cast<int>(lrand48() % c.height);
                }
                const int ix = std::min(x + w, cx + w) - std::max(x, cx), iy = std::min(y + h, cy + h) - std::max(y, cy);
                // Without this check two negative extents would multiply to a positive overlap.
                // Both windows have the same size, so the union is 2 * w * h minus the
                // intersection.
                const int inter = (ix <= 0 || iy <= 0) ? 0 : ix * iy;
                if (static_cast<float>(inter) / static_cast<float>(2 * w * h - inter) <= 0.4f && cx > 0 && cy > 0 &&
                    cx + w < c.width && cy + h < c.height)
                    break;
            }
            EXPECT_TRUE(same(job->roi[2 * i], {cx, cy, w, h})) << "pair " << i;
            // Negative and positive alternate in the sequence, so these four draws must be skipped
            // before the next negative is searched.
            for (int k = 0; k < 4; ++k) lrand48();  // the positive's jitters
        }
        EXPECT_EQ(lrand48(), after);
    }
}
