// The mean-shift search: convergence, the 20-step stop and the frame-edge stop.
// The step slot is replaced by a scripted one where the test needs a fixed shift.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "tracker_fixture.h"

namespace {

using kemtest::painted_frame;

float g_dx, g_dy;
int g_calls;

kem_err scripted_step(const uint8_t*, int, int, const ot_recti*, const kernel_t*, const histogram_t*,
                      const histogram_t*, float* dx, float* dy) {
    ++g_calls;
    *dx = g_dx;
    *dy = g_dy;
    return kem_success;
}

class Localize : public ::testing::Test {
protected:
    painted_frame f{200, 100, {90, 120, 130}};
    kemtest::tracker_holder t;
    histogram_t model;

    void SetUp() override {
        // Four quadrant colours make a sharp similarity peak at the object.
        f.paint(60, 30, 12, 10, {180, 50, 200});
        f.paint(72, 30, 12, 10, {40, 200, 60});
        f.paint(60, 40, 12, 10, {230, 30, 30});
        f.paint(72, 40, 12, 10, {100, 240, 240});
        ASSERT_EQ(object_tracker_init(t.ot, f.nv12.data(), 200, 100, 1, 60, 30, 24, 20, 1), kem_success);
        model = t->model.data[0];
    }

    float run(ot_rectf start, ot_rectf* out) {
        return localize_target(t.ot, f.nv12.data(), 200, 100, &model, &t->kernel, &start, out);
    }

    void script(float dx, float dy) {
        t->find_next_location = scripted_step;
        g_dx = dx;
        g_dy = dy;
        g_calls = 0;
    }
};

TEST_F(Localize, ConvergesOntoTheObject) {
    ot_rectf out;
    const float bhat = run({53.6f, 35.2f, 24, 20}, &out);
    EXPECT_NEAR(out.x, 60.0f, 1.0f);
    EXPECT_NEAR(out.y, 30.0f, 1.0f);
    EXPECT_EQ(out.width, 24.0f);
    EXPECT_GT(bhat, 0.85f);
}

TEST_F(Localize, ShortFirstStepReturnsTheRoundedStart) {
    script(0.99f, -0.99f);
    ot_rectf out;
    const float bhat = run({40.4f, 20.6f, 24, 20}, &out);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(out.x, 40.0f);
    EXPECT_EQ(out.y, 21.0f);
    EXPECT_GE(bhat, 0.0f);
}

TEST_F(Localize, StopsAfterTheTwentiethMove) {
    script(1.0f, 0.0f);  // exactly one pixel is not convergence
    ot_rectf out;
    run({10.25f, 20.0f, 24, 20}, &out);
    EXPECT_EQ(g_calls, 20);
    EXPECT_FLOAT_EQ(out.x, 30.25f);  // the float rectangle, not rounded
    script(0.0f, -1.0f);
    run({10.0f, 60.0f, 24, 20}, &out);
    EXPECT_EQ(g_calls, 20);
    EXPECT_EQ(out.y, 40.0f);
}

TEST_F(Localize, StopsAtTheFrameEdgeKeepingTheMovedBackRectangle) {
    script(7.0f, 0.0f);
    ot_rectf out;
    run({120.0f, 20.0f, 24, 20}, &out);
    // 120 -> 127 ... -> 176 = 200 - 24 after 8 moves, the 9th crosses the edge.
    EXPECT_EQ(g_calls, 9);
    EXPECT_EQ(out.x, 176.0f);
    script(0.0f, -4.5f);
    run({0.0f, 7.0f, 24, 20}, &out);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(out.y, 0.0f);
}

TEST_F(Localize, EdgeRoundingNeverReadsOutside) {
    // In a frame of exactly 182 x 100 bytes, 0.5 + 181.5 rounds to 1 + 182 = 183:
    // the rectangle is moved back before each build instead of read past the row.
    painted_frame tight(182, 100, {90, 120, 130});
    tight.paint(100, 60, 24, 20, {180, 50, 200});
    const ot_rectf start = {0.5f, 79.5f, 181.5f, 20.5f};
    ot_rectf out;
    EXPECT_GE(localize_target(t.ot, tight.nv12.data(), 182, 100, &model, &t->kernel, &start, &out), 0.0f);
}

TEST_F(Localize, Failures) {
    ot_rectf out = {1, 2, 3, 4};
    kemtest::LogCapture logs;
    const ot_rectf start = {10, 10, 24, 20};
    EXPECT_EQ(localize_target(t.ot, nullptr, 200, 100, &model, &t->kernel, &start, &out), -3.0f);
    EXPECT_EQ(localize_target(t.ot, f.nv12.data(), 200, -1, &model, &t->kernel, &start, &out), -3.0f);
    EXPECT_TRUE(logs.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ localize_target()"));
    // A rectangle too narrow for a kernel: the builder's refusal comes back as a float.
    logs.clear();
    const ot_rectf thin = {10, 10, 1, 20};
    EXPECT_EQ(localize_target(t.ot, f.nv12.data(), 200, 100, &model, &t->kernel, &thin, &out), -3.0f);
    EXPECT_TRUE(logs.contains("from ot->make_histogram_i(img, width, height, &bb_tmp, kernel, &candidate) @ "
                              "localize_target()"));
    EXPECT_EQ(out.x, 1.0f);  // result unwritten
}

}  // namespace
