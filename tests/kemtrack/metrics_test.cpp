// The evaluation figures on a hand-made case whose overlaps are known.
#include <gtest/gtest.h>

#include "metrics.h"

using namespace kemtrack;

namespace {

TEST(Metrics, OverlapAndCentreError) {
    const Box a{0, 0, 10, 10};
    EXPECT_DOUBLE_EQ(iou(a, a), 1.0);
    EXPECT_DOUBLE_EQ(iou(a, Box{5, 0, 10, 10}), 50.0 / 150.0);
    EXPECT_DOUBLE_EQ(iou(a, Box{5, 5, 10, 10}), 25.0 / 175.0);
    EXPECT_DOUBLE_EQ(iou(a, Box{10, 0, 10, 10}), 0.0);  // touching edges do not overlap
    EXPECT_DOUBLE_EQ(iou(a, Box{2, 2, 5, 5}), 25.0 / 100.0);
    EXPECT_DOUBLE_EQ(iou(a, Box{}), 0.0);
    EXPECT_LE(iou(Box{9, 19, 4, 11.03}, Box{9, 19, 4, 11.03}), 1.0);  // rounding stays at 1
    EXPECT_DOUBLE_EQ(centre_error(a, Box{3, 4, 10, 10}), 5.0);
    EXPECT_DOUBLE_EQ(centre_error(a, Box{-2, -2, 14, 14}), 0.0);
}

TEST(Metrics, OnePassFiguresOfAHandMadeRun) {
    // IoU 1, 1/3 (centre 5 px off), 0 (centre 100 px off), an absent frame
    // (left out), and IoU 25/175 with the centre exactly 20 px off.
    const std::vector<Box> truth = {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}, {}, {0, 0, 40, 40}};
    const std::vector<Box> tracked = {{0, 0, 10, 10}, {5, 0, 10, 10}, {100, 0, 10, 10}, {0, 0, 10, 10},
                                      {12, 16, 40, 40}};
    const Evaluation e = evaluate(tracked, truth);
    EXPECT_EQ(e.frames, 5);
    EXPECT_EQ(e.evaluated, 4);
    const double o5 = iou(tracked[4], truth[4]);  // 28 * 24 / (2 * 1600 - 672)
    EXPECT_DOUBLE_EQ(o5, 672.0 / 2528.0);
    // Share above each threshold: IoU 1 counts below 1; 1/3 up to 0.30; 0.2658 up to 0.25.
    for (int k = 0; k < kSuccessSteps; ++k) {
        const double t = k / 20.0;
        const double expected = ((1.0 > t) + (1.0 / 3.0 > t) + (o5 > t)) / 4.0;
        EXPECT_DOUBLE_EQ(e.success[k], expected) << "threshold " << t;
    }
    EXPECT_DOUBLE_EQ(e.success[0], 0.75);
    EXPECT_DOUBLE_EQ(e.success[20], 0.0);
    EXPECT_NEAR(e.auc, (20.0 + 7.0 + 6.0) / (4.0 * 21.0), 1e-12);
    EXPECT_DOUBLE_EQ(e.mean_iou, (1.0 + 1.0 / 3.0 + o5) / 4.0);
    EXPECT_DOUBLE_EQ(e.precision20, 0.75);  // 0, 5 and exactly 20 px count; 100 px does not
    EXPECT_DOUBLE_EQ(e.precision[19], 0.5);
    EXPECT_DOUBLE_EQ(e.precision[0], 0.25);
}

TEST(Metrics, ComparesOnlyTheShorterListAndSurvivesNoFrames) {
    const std::vector<Box> one = {{0, 0, 10, 10}};
    const std::vector<Box> three = {{0, 0, 10, 10}, {50, 50, 10, 10}, {50, 50, 10, 10}};
    EXPECT_EQ(evaluate(one, three).frames, 1);
    EXPECT_DOUBLE_EQ(evaluate(one, three).mean_iou, 1.0);
    const Evaluation none = evaluate(one, std::vector<Box>{Box{}});
    EXPECT_EQ(none.evaluated, 0);
    EXPECT_DOUBLE_EQ(none.auc, 0.0);
}

TEST(Metrics, TimesPerFrame) {
    Timing t = summarize_times({3, 1, 2});
    EXPECT_DOUBLE_EQ(t.median_ms, 2);
    EXPECT_DOUBLE_EQ(t.mean_ms, 2);
    EXPECT_DOUBLE_EQ(t.fps, 500);
    t = summarize_times({4, 1, 2, 9});
    EXPECT_DOUBLE_EQ(t.median_ms, 3);
    EXPECT_DOUBLE_EQ(t.mean_ms, 4);
    EXPECT_DOUBLE_EQ(summarize_times({}).fps, 0);
}

}  // namespace
