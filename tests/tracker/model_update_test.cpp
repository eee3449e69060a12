// Appearance-model update: background rectangles, the background search, the
// insertion and the replacement choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "tracker/model_update.h"
#include "tracker_fixture.h"

namespace {

using kem::tracker::choose_removal_index;
using kem::tracker::kMaxModels;
using kemtest::painted_frame;
using kemtest::yuv;

constexpr int W = 160, H = 120;

// An object of four quadrant colours at (60, 40, 24, 20): each background
// rectangle holds one quadrant, about a quarter of the model.
void paint_object(painted_frame& f, int x, int y) {
    f.paint(x, y, 12, 10, {180, 50, 200});
    f.paint(x + 12, y, 12, 10, {40, 200, 60});
    f.paint(x, y + 10, 12, 10, {230, 30, 30});
    f.paint(x + 12, y + 10, 12, 10, {100, 240, 240});
}

class ModelUpdate : public ::testing::Test {
protected:
    kemtest::tracker_holder t;
    painted_frame f{W, H, {70, 130, 120}};

    void SetUp() override {
        paint_object(f, 60, 40);
        ASSERT_EQ(object_tracker_init(t.ot, f.nv12.data(), W, H, 1, 60, 40, 24, 20, 1), kem_success);
    }
    kem_err update() { return model_update_phase(t.ot, f.nv12.data(), W, H); }
};

TEST_F(ModelUpdate, BackgroundRectanglesAroundTheObject) {
    ASSERT_EQ(get_bg_rects(t.ot, W, H), kem_success);
    const ot_rectf expected[4] = {{48, 30, 24, 20}, {72, 30, 24, 20}, {48, 50, 24, 20}, {72, 50, 24, 20}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(&t->bounding_box_bg[i], &expected[i], sizeof(ot_rectf)), 0) << i;
    }
    // At the frame's corner they are moved inside.
    t->bounding_box_cur = {0, 2, 24, 20};
    ASSERT_EQ(get_bg_rects(t.ot, W, H), kem_success);
    EXPECT_EQ(t->bounding_box_bg[0].x, 0.0f);
    EXPECT_EQ(t->bounding_box_bg[0].y, 0.0f);
    EXPECT_EQ(t->bounding_box_bg[1].x, 12.0f);
    // An object larger than the frame gives negative corners; nothing shrinks it.
    t->bounding_box_cur = {0, 0, W + 20.0f, 20};
    ASSERT_EQ(get_bg_rects(t.ot, W, H), kem_success);
    EXPECT_EQ(t->bounding_box_bg[0].x, -20.0f);
    kemtest::LogCapture logs;
    EXPECT_EQ(get_bg_rects(nullptr, W, H), kem_err_invalid_argument);
    EXPECT_EQ(get_bg_rects(t.ot, W, -1), kem_err_invalid_argument);
}

TEST_F(ModelUpdate, DistinctBackgroundAddsAModel) {
    ASSERT_EQ(update(), kem_success);
    EXPECT_EQ(t->model.size, 2);
    EXPECT_EQ(std::memcmp(&t->model.data[1], &t->model.data[0], sizeof(histogram_t)), 0);
    EXPECT_EQ(t->model.current, 0);
}

TEST_F(ModelUpdate, ABackgroundLikeTheObjectStopsTheUpdate) {
    // A patch of the object's first colour above it lifts the upper-left
    // background rectangle over 0.4.
    f.paint(48, 30, 12, 10, {180, 50, 200});
    f.paint(48, 40, 12, 10, {180, 50, 200});
    ot_recti lu = {48, 30, 24, 20};
    ASSERT_EQ(make_histogram_i_nv12(f.nv12.data(), W, H, &lu, &t->kernel, &t->candidate), kem_success);
    EXPECT_GT(get_bhattacharyya_coeff(&t->model.data[0], &t->candidate), 0.4f);
    ASSERT_EQ(update(), kem_success);
    EXPECT_EQ(t->model.size, 1);
}

TEST_F(ModelUpdate, OneBackgroundSearchOffTheObjectIsTolerated) {
    // Three background rectangles on the object, one in plain background: its
    // first step gives a similarity below 0.01 and ends the search at once.
    const ot_rectf on = {60, 40, 24, 20};
    const ot_rectf away = {120, 90, 24, 20};
    t->bounding_box_bg[0] = on;
    t->bounding_box_bg[1] = on;
    t->bounding_box_bg[2] = away;
    t->bounding_box_bg[3] = on;
    EXPECT_EQ(has_valid_result(t.ot, f.nv12.data(), W, H), 1);
    EXPECT_EQ(std::memcmp(&t->bounding_box_bg_tracked[2], &away, sizeof away), 0);
    t->bounding_box_bg[3] = away;
    EXPECT_EQ(has_valid_result(t.ot, f.nv12.data(), W, H), 0);
    kemtest::LogCapture logs;
    EXPECT_EQ(has_valid_result(t.ot, nullptr, W, H), 0);
    EXPECT_TRUE(logs.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ has_valid_result()"));
    // A record that was never registered has no slots to call.
    kemtest::tracker_holder blank;
    EXPECT_EQ(has_valid_result(blank.ot, f.nv12.data(), W, H), 0);
    EXPECT_EQ(model_update_phase(blank.ot, f.nv12.data(), W, H), kem_err_invalid_argument);
}

TEST_F(ModelUpdate, AFullSetReplacesOneOfTheLaterModels) {
    for (int i = 1; i < kMaxModels; ++i) t->model.data[i] = t->model.data[0];
    t->model.size = kMaxModels;
    // Model 0 becomes unlike the rest so the choice stays among 1 ... 9.
    std::memset(&t->model.data[0], 0, sizeof(histogram_t));
    t->model.data[0].bins[0] = 1.0f;
    t->model.current = 1;
    const int removal = get_removal_index(t.ot);
    EXPECT_EQ(removal, 2);  // first pair (1, 2), equal sums: the later one
    ASSERT_EQ(update(), kem_success);
    EXPECT_EQ(t->model.size, kMaxModels);
}

TEST(RemovalChoice, MostSimilarPairAndRowSums) {
    // Dyadic values keep every row sum exact.
    float m[kMaxModels][kMaxModels] = {};
    auto set = [&](int i, int j, float v) { m[i][j] = m[j][i] = v; };
    for (int i = 1; i < 10; ++i)
        for (int j = i + 1; j < 10; ++j) set(i, j, 0.125f);
    set(3, 7, 0.875f);  // the most similar pair
    set(3, 1, 0.5f);
    set(7, 1, 0.5f);
    set(7, 2, 0.375f);  // row sums: model 3 2.125, model 7 2.375
    EXPECT_EQ(choose_removal_index(m, 10), 3);
    set(7, 2, 0.125f);  // equal sums: the later model
    EXPECT_EQ(choose_removal_index(m, 10), 7);
    set(2, 5, 0.875f);  // an equal pair earlier in scan order wins
    EXPECT_EQ(choose_removal_index(m, 10), 5);
    float zero[kMaxModels][kMaxModels] = {};
    EXPECT_EQ(choose_removal_index(zero, 10), 0);  // nothing similar: model 0
    EXPECT_EQ(choose_removal_index(zero, 2), 0);
}

}  // namespace

// Bad arguments fail where the update meets them: an empty record or a
// negative size in get_bg_rects, an empty image in the first background
// histogram; each gives that step's line, then the update's, and its code.
// The models and the rectangle stay as they were.
TEST_F(ModelUpdate, BadArgumentsFailInTheirStep) {
    struct Case {
        const char* name;
        bool no_record, no_image;
        int width, height;
        const char* first;   // the failing step's line
        const char* second;  // the update's
    } cases[] = {
        {"empty record", true, false, W, H, "KEM_EXCEPTION(kem_err_invalid_argument)  @ get_bg_rects():",
         "KEM_EXCEPTION(kem_err_invalid_argument) from get_bg_rects(ot, width, height) @ model_update_phase():"},
        {"negative width", false, false, -1, H, "KEM_EXCEPTION(kem_err_invalid_argument)  @ get_bg_rects():",
         "KEM_EXCEPTION(kem_err_invalid_argument) from get_bg_rects(ot, width, height) @ model_update_phase():"},
        {"negative height", false, true, W, -2, "KEM_EXCEPTION(kem_err_invalid_argument)  @ get_bg_rects():",
         "KEM_EXCEPTION(kem_err_invalid_argument) from get_bg_rects(ot, width, height) @ model_update_phase():"},
        {"empty image", false, true, W, H, "KEM_EXCEPTION(kem_err_invalid_argument)  @ make_histogram_f_nv12():",
         "KEM_EXCEPTION(kem_err_invalid_argument) from ot->make_histogram_f(img, width, height, "
         "&ot->bounding_box_bg[i], &ot->kernel, &ot->candidate) @ model_update_phase():"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int size = t->model.size;
        const histogram_t model0 = t->model.data[0];
        const ot_rectf box = t->bounding_box_cur;
        kemtest::LogCapture logs;
        EXPECT_EQ(model_update_phase(c.no_record ? nullptr : t.ot, c.no_image ? nullptr : f.nv12.data(), c.width,
                                     c.height),
                  kem_err_invalid_argument);
        ASSERT_EQ(logs.lines().size(), 2u);
        EXPECT_NE(logs.lines()[0].find(c.first), std::string::npos) << logs.lines()[0];
        EXPECT_NE(logs.lines()[1].find(c.second), std::string::npos) << logs.lines()[1];
        EXPECT_EQ(t->model.size, size);
        EXPECT_EQ(std::memcmp(&t->model.data[0], &model0, sizeof model0), 0);
        EXPECT_EQ(std::memcmp(&t->bounding_box_cur, &box, sizeof box), 0);
    }
}
