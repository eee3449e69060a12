// One run of `kemtrack --demo`: it writes its files, and its figures are those
// of a working tracker on a sequence made to be trackable.
#include <gtest/gtest.h>

#include "groundtruth.h"
#include "kemtrack_fixtures.h"
#include "metrics.h"
#include "demo_scene.h"
#if KEMTRACK_HAVE_FFMPEG
#include "video_fixtures.h"
#endif

using namespace kemtrack;
using namespace kemtrack_test;

namespace {

class DemoRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        result_ = new RunResult(run_kemtrack({"--demo"}, dir_->path()));
        tracked_ = new std::vector<Box>();
        truth_ = new std::vector<Box>();
        std::string problem;
        load_groundtruth(dir_->file("kemtrack-demo/groundtruth_rect.txt"), truth_, &problem);
        for (const std::string& line : lines_of(read_file(dir_->file("kemtrack-demo/tracking.csv")))) {
            int f, t, c, l, top, r, b;
            double time;
            if (std::sscanf(line.c_str(), "%d,%lf,%d,%d,%d,%d,%d,%d", &f, &time, &t, &c, &l, &top, &r, &b) == 8)
                tracked_->push_back(Box{double(l), double(top), double(r - l), double(b - top)});
        }
    }
    static void TearDownTestSuite() {
        delete tracked_;
        delete truth_;
        delete result_;
        delete dir_;
    }
    // Frames [first, last) with IoU of at least 0.5, as a share of those showing the object.
    static double held(size_t first, size_t last) {
        size_t shown = 0, good = 0;
        for (size_t i = first; i < last && i < tracked_->size(); ++i) {
            if ((*truth_)[i].empty()) continue;
            ++shown;
            good += iou((*tracked_)[i], (*truth_)[i]) >= 0.5;
        }
        return shown ? static_cast<double>(good) / static_cast<double>(shown) : 0;
    }

    static TempDir* dir_;
    static RunResult* result_;
    static std::vector<Box>* tracked_;
    static std::vector<Box>* truth_;
};

TempDir* DemoRun::dir_ = nullptr;
RunResult* DemoRun::result_ = nullptr;
std::vector<Box>* DemoRun::tracked_ = nullptr;
std::vector<Box>* DemoRun::truth_ = nullptr;

TEST_F(DemoRun, WritesItsFilesAndPrintsTheFigures) {
    ASSERT_EQ(result_->code, 0) << result_->err;
    const DemoTimeline t;
    EXPECT_EQ(truth_->size(), static_cast<size_t>(t.frames));
    EXPECT_EQ(tracked_->size(), static_cast<size_t>(t.frames));
    for (const char* word : {"success AUC", "precision@20px", "mean IoU", "after occlusion", "fps"})
        EXPECT_NE(result_->out.find(word), std::string::npos) << word;
    EXPECT_EQ(result_->err, "");  // the encoder's own lines stay out of the way
#if KEMTRACK_HAVE_FFMPEG
    // A video any player shows: every frame, at the scene's size.
    DecodedVideo video;
    std::string problem;
    ASSERT_TRUE(read_video(dir_->file("kemtrack-demo/demo.mp4"), &video, &problem)) << problem;
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_EQ(video.frames.size(), static_cast<size_t>(t.frames));
#else
    const std::string video = read_file(dir_->file("kemtrack-demo/demo.y4m"));
    EXPECT_EQ(video.rfind("YUV4MPEG2 W320 H240", 0), 0u);
    EXPECT_EQ(video.size(), video.find('\n') + 1 + static_cast<size_t>(t.frames) * (6 + 320 * 240 * 3 / 2));
#endif
    for (const char* svg : {"kemtrack-demo/success.svg", "kemtrack-demo/precision.svg"})
        EXPECT_FALSE(read_file(dir_->file(svg)).empty()) << svg;
    // The object is hidden exactly on the frames the timeline says.
    for (int i = 0; i < t.frames; ++i)
        EXPECT_EQ((*truth_)[i].empty(), i >= t.hidden_first && i < t.reappear) << "frame " << i + 1;
}

TEST_F(DemoRun, HoldsTheObjectUntilTheOcclusion) {
    // Growing and shrinking, before the panel comes in.
    EXPECT_GE(held(0, static_cast<size_t>(DemoTimeline().hidden_first - 12)), 0.7);
}

TEST_F(DemoRun, FindsTheObjectAgainAfterTheOcclusion) {
    const DemoTimeline t;
    size_t refound = tracked_->size();
    for (size_t i = static_cast<size_t>(t.reappear); i < tracked_->size(); ++i) {
        if (iou((*tracked_)[i], (*truth_)[i]) >= 0.5) {
            refound = i;
            break;
        }
    }
    ASSERT_LT(refound, static_cast<size_t>(t.reappear + 60)) << "not re-found within 60 frames";
    // Once re-found it holds on, through the fall of the light.
    EXPECT_GE(held(refound, tracked_->size()), 0.7);
    EXPECT_GE(evaluate(*tracked_, *truth_).auc, 0.5);
}

}  // namespace
