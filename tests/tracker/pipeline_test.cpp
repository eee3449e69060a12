// The per-frame pipeline: its decisions, its counters and its outputs.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "tracker/pipeline.h"
#include "tracker_fixture.h"

namespace {

using namespace kem::tracker;
using kemtest::painted_frame;

// The second value is tested first: unless the prediction strictly beats it, the current rectangle
// is kept and the third value decides nothing in these rows. Only a winning prediction is then
// compared with the third, so 0.8 over 0.7 still loses to 0.9.
TEST(PipelineDecisions, SearchStart) {
    struct {
        float predicted, testee, testee_2;
        search_start expected;
    } cases[] = {
        {0.8f, 0.7f, 0.9f, search_start::pprev},
        {0.8f, 0.7f, 0.6f, search_start::predicted},
        {0.7f, 0.7f, 0.1f, search_start::current},  // equal: the current rectangle
        {0.6f, 0.7f, 0.1f, search_start::current},
        {0.8f, 0.7f, 0.8f, search_start::pprev},  // strict against pprev too
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_search_start(c.predicted, c.testee, c.testee_2), c.expected)
            << c.predicted << " " << c.testee << " " << c.testee_2;
}

// A size change needs a strict win over both other sizes. With 0.8, 0.9, 0.9 both alternatives
// beat the regular size, but neither beats the other, so the regular one stays.
TEST(PipelineDecisions, SizeChoiceAndGates) {
    struct {
        float regular, small, large;
        size_choice expected;
    } cases[] = {
        {0.8f, 0.8f, 0.8f, size_choice::regular}, {0.8f, 0.9f, 0.85f, size_choice::small},
        {0.8f, 0.85f, 0.9f, size_choice::large},  {0.8f, 0.9f, 0.9f, size_choice::regular},
        {0.9f, 0.8f, 0.0f, size_choice::regular}, {0.5f, 0.0f, 0.6f, size_choice::large},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_size(c.regular, c.small, c.large), c.expected);

    // The gate looks at the value after a 5% shrink: 0.78 * 0.95 = 0.741 is refused, while 0.8 *
    // 0.95 = 0.76 passes.
    EXPECT_FALSE(small_size_allowed(0.78f));  // 0.741 < 0.75
    EXPECT_TRUE(small_size_allowed(0.8f));
    const ot_rectf box = {0, 0, 40, 30};
    // Growth is checked the same way, after a factor of 1.05. 2.8 gives 2.94 and passes with a 42
    // x 31.5 box, well inside half the frame. The next two cases keep the first argument at 1.0,
    // so only the width or the height can refuse.
    EXPECT_FALSE(large_size_allowed(2.9f, box, 320, 240));  // 3.045 > 3.0
    EXPECT_TRUE(large_size_allowed(2.8f, box, 320, 240));
    const ot_rectf wide = {0, 0, 153, 30};  // 160.65 > 160
    EXPECT_FALSE(large_size_allowed(1.0f, wide, 320, 240));
    const ot_rectf tall = {0, 0, 40, 115};  // 120.75 > 120
    EXPECT_FALSE(large_size_allowed(1.0f, tall, 321, 241));
}

// A similarity of exactly 0.5 counts as found. Lower ones add to num_fail, and the flag survives
// five of them in a row; one good frame clears the whole count.
TEST(PipelineDecisions, SuccessCounter) {
    object_tracker ot{};
    ot.success = 1;
    for (int i = 1; i <= 5; ++i) {
        count_success(&ot, 0.49f);
        EXPECT_EQ(ot.success, 1) << i;
    }
    count_success(&ot, 0.3f);
    EXPECT_EQ(ot.success, 0);
    EXPECT_EQ(ot.num_fail, 6);
    count_success(&ot, 0.5f);
    EXPECT_EQ(ot.success, 1);
    EXPECT_EQ(ot.num_fail, 0);
}

// The distance limit holds for each axis separately: the first case moves 9.9 and 9, about 13.4 in
// a straight line, and still passes. A move of exactly 10 is refused, and so is a similarity of
// exactly 0.7 without any move.
TEST(PipelineDecisions, ModelUpdateGate) {
    const ot_point2f old_c = {100, 100};
    EXPECT_TRUE(model_update_allowed(0.75f, {109.9f, 91}, old_c));
    EXPECT_FALSE(model_update_allowed(0.75f, {112, 100}, old_c));
    EXPECT_FALSE(model_update_allowed(0.75f, {100, 90}, old_c));
    EXPECT_FALSE(model_update_allowed(0.7f, {100, 100}, old_c));
}

// Model 0 is favoured: another must lead it by a clear margin and be good in itself. A lead of
// 0.11 switches in the first case, 0.09 does not in the second, and 0.59 is too low in the third
// despite its lead of 0.29.
TEST(PipelineDecisions, RepresentativeModel) {
    const float a[] = {0.62f, 0.70f, 0.73f};
    EXPECT_EQ(choose_representative(a, 3), 2);
    const float b[] = {0.65f, 0.70f, 0.74f};
    EXPECT_EQ(choose_representative(b, 3), 0);
    const float c[] = {0.3f, 0.59f, 0.5f};  // clearly better but not good in itself
    EXPECT_EQ(choose_representative(c, 3), 0);
    const float d[] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(choose_representative(d, 3), 0);
    const float e[] = {0.1f, 0.7f, 0.7f};  // first of equals
    EXPECT_EQ(choose_representative(e, 3), 1);
}

// A registered tracker on a plain frame with one coloured object.
class Track : public ::testing::Test {
protected:
    static constexpr int W = 160, H = 120;
    kemtest::tracker_holder t;
    painted_frame with{W, H, {70, 130, 120}};
    painted_frame without{W, H, {70, 130, 120}};
    // Starts at -1, which no expected output equals, so a call that leaves them unwritten shows
    // up.
    int x = -1, y = -1, w = -1, h = -1;

    void SetUp() override {
        with.paint(60, 40, 12, 10, {180, 50, 200});
        with.paint(72, 40, 12, 10, {40, 200, 60});
        with.paint(60, 50, 12, 10, {230, 30, 30});
        with.paint(72, 50, 12, 10, {100, 240, 240});
        ASSERT_EQ(object_tracker_init(t.ot, with.nv12.data(), W, H, 1, 60, 40, 24, 20, 1), kem_success);
    }
    kem_err run(const painted_frame& f, int format = 1) {
        return object_tracker_track(t.ot, f.data(format), f.width, f.height, format, &x, &y, &w, &h);
    }
};

TEST_F(Track, StaysOnAStillObject) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(run(with), kem_success);
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 40);
    // Registration in SetUp is not counted, only the tracked frames.
    EXPECT_EQ(t->num_frame, 5);
    EXPECT_EQ(t->success, 1);
}

TEST_F(Track, SixthLostFrameClearsSuccessAndTheObjectBringsItBack) {
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(run(without), kem_success);
        EXPECT_EQ(object_tracker_is_success(t.ot), 1) << i;
    }
    ASSERT_EQ(run(without), kem_success);
    EXPECT_EQ(object_tracker_is_success(t.ot), 0);
    ASSERT_EQ(run(with), kem_success);
    EXPECT_EQ(object_tracker_is_success(t.ot), 1);
    EXPECT_EQ(t->num_fail, 0);
}

TEST_F(Track, OutputsAreTruncatedAndAlwaysWritten) {
    // Fractions of .7 and .9 tell truncation from rounding, which would give 13 and 41.
    t->bounding_box_cur = {12.7f, 8.2f, 40.9f, 30.5f};
    kemtest::LogCapture logs;
    EXPECT_EQ(run(with, 2), kem_err_invalid_argument);  // registered as NV12
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_TRUE(logs.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ object_tracker_track()"));
    // Cleared so that the 12 below can only come from the second refused call.
    x = -1;
    EXPECT_EQ(object_tracker_track(t.ot, nullptr, W, H, 1, &x, &y, &w, &h), kem_err_invalid_argument);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(object_tracker_track(nullptr, with.nv12.data(), W, H, 1, &x, &y, &w, &h), kem_err_invalid_argument);
}

TEST_F(Track, FrameSizeChangeRescalesBeforeAnythingElse) {
    // One frame at the old size first, so the history holds old coordinates when the size doubles.
    ASSERT_EQ(run(with), kem_success);
    painted_frame big(2 * W, 2 * H, {70, 130, 120});
    big.paint(120, 80, 24, 20, {180, 50, 200});
    big.paint(144, 80, 24, 20, {40, 200, 60});
    big.paint(120, 100, 24, 20, {230, 30, 30});
    big.paint(144, 100, 24, 20, {100, 240, 240});
    ASSERT_EQ(run(big), kem_success);
    EXPECT_EQ(t->width, 2 * W);
    EXPECT_EQ(t->height, 2 * H);
    EXPECT_NEAR(x, 120, 2);
    EXPECT_NEAR(y, 80, 2);
    // The tolerance of 3 leaves room for one 5% size step: 48 * 1.05 = 50.4 and 48 * 0.95 = 45.6.
    EXPECT_NEAR(w, 48, 3);
    EXPECT_NEAR(h, 40, 3);
    EXPECT_NEAR(t->center[1].x, 2 * 72.0f, 2.0f);  // history rescaled too
}

TEST_F(Track, FailedSearchKeepsTheRectangleAndCounters) {
    // A rectangle wider than the frame cannot be moved inside: every search fails.
    t->bounding_box_cur = {0, 0, static_cast<float>(W + 10), 20};
    // Starting from 2 exposes both a reset to 0 and a further increment.
    t->num_fail = 2;
    kemtest::LogCapture logs;
    EXPECT_EQ(run(with), kem_err_general);
    EXPECT_TRUE(logs.contains("KEM_ASSERTbhat_regular >= 0 FAILED @ tracking_phase()"));
    EXPECT_TRUE(logs.contains("from tracking_phase(ot, img, width, height, &bb_pre, &bb, &bhat_cur) @ "
                              "object_tracker_track()"));
    EXPECT_EQ(t->num_fail, 2);
    EXPECT_EQ(w, W + 10);
    EXPECT_EQ(t->num_frame, 0);
}

}  // namespace
