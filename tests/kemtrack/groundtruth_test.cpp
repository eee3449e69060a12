// Ground-truth files: the delimiters and line endings real benchmark files
// use, 1-based to 0-based, absent frames, and what is refused.
#include <gtest/gtest.h>

#include "groundtruth.h"
#include "kemtrack_fixtures.h"

using namespace kemtrack;

namespace {

TEST(Groundtruth, ReadsEveryDelimiterAndLineEnding) {
    // Each text starts with the box 1,2,30,40, so one set of checks on boxes[0] serves all cases;
    // the count tells whether later lines were split properly.
    struct Case {
        const char* text;
        size_t boxes;
    } cases[] = {
        {"1,2,30,40\n11,12,30,40\n", 2},
        {"1\t2\t30\t40\n", 1},
        {"1 2 30 40", 1},                   // no final newline
        {"1,2,30,40\r\n11,12,30,40\r\n", 2},  // CRLF
        {"1, 2,\t30 ,40\n", 1},              // mixed runs of separators
        {"1,2,30,40\n\n\r\n", 1},            // blank lines at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Box> boxes;
        std::string problem;
        ASSERT_TRUE(parse_groundtruth(c.text, &boxes, &problem)) << problem;
        // Has to be an ASSERT, since boxes[0] is read right after it.
        ASSERT_EQ(boxes.size(), c.boxes);
        EXPECT_DOUBLE_EQ(boxes[0].x, 0);  // 1-based on file, 0-based in memory
        EXPECT_DOUBLE_EQ(boxes[0].y, 1);
        EXPECT_DOUBLE_EQ(boxes[0].w, 30);
        EXPECT_DOUBLE_EQ(boxes[0].h, 40);
    }
}

TEST(Groundtruth, KeepsFractionsAndMarksAbsentFrames) {
    std::vector<Box> boxes;
    std::string problem;
    ASSERT_TRUE(parse_groundtruth("10.5,20.25,5.5,6\n0,0,0,0\n", &boxes, &problem)) << problem;
    ASSERT_EQ(boxes.size(), 2u);
    // The shift to 0-based applies to fractions as well: 10.5 becomes 9.5 and 20.25 becomes 19.25.
    EXPECT_DOUBLE_EQ(boxes[0].x, 9.5);
    EXPECT_DOUBLE_EQ(boxes[0].y, 19.25);
    EXPECT_FALSE(boxes[0].empty());
    // An all-zero line is not dropped. It keeps its place as an empty box, so the index of a box
    // still matches its frame.
    EXPECT_TRUE(boxes[1].empty());
}

TEST(Groundtruth, RefusesMalformedLinesByNumber) {
    // Blank lines are accepted at the end of a file, but not between boxes, where it would be
    // unclear which frame the next box belongs to. The number 1e300 is refused although a double
    // can hold it.
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "no boxes"},
        {"\n\n", "no boxes"},
        {"1,2,3,4\n\n5,6,7,8\n", "line 2 is empty"},
        {"1,2,3\n", "line 1: expected 4 numbers x,y,w,h, found 3 fields"},
        {"1,2,3,4\n1,2,3,4,5,6,7,8\n", "line 2: expected 4 numbers x,y,w,h, found 8 fields"},
        {"1,2,3,4\n1;2;3;4\n", "line 2: expected 4 numbers"},
        {"1,2,three,4\n", "line 1: \"three\" is not a number"},
        {"1,2,3x,4\n", "\"3x\" is not a number"},
        {"nan,2,3,4\n", "\"nan\" is not a number"},
        {"1,2,inf,4\n", "\"inf\" is not a number"},
        {"1,2,1e300,4\n", "\"1e300\" is not a number"},
        {"1,2,-3,4\n", "line 1: negative width or height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Box> boxes;
        std::string problem;
        EXPECT_FALSE(parse_groundtruth(c.text, &boxes, &problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(Groundtruth, LoadNamesTheFileAndSaveRoundTrips) {
    kemtrack_test::TempDir dir;
    std::vector<Box> boxes;
    std::string problem;
    EXPECT_FALSE(load_groundtruth(dir.file("missing.txt"), &boxes, &problem));
    // The whole message is compared here, so it must consist of the path as passed in and the
    // system's reason.
    EXPECT_EQ(problem, dir.file("missing.txt") + ": No such file or directory");
    kemtrack_test::write_file(dir.file("bad.txt"), "1,2,3,4\nx\n");
    EXPECT_FALSE(load_groundtruth(dir.file("bad.txt"), &boxes, &problem));
    // Position 0 means the message opens with the file name, followed by the line number that the
    // parser found.
    EXPECT_EQ(problem.find(dir.file("bad.txt") + ": line 2: "), 0u) << problem;

    // Loading subtracts 1 from x and y, so saving must add it for 2.5 to come back as 2.5. The
    // empty box in the middle checks that an absent frame survives the trip.
    const std::vector<Box> saved = {{0, 1, 30, 40}, {}, {2.5, 3.5, 10, 12}};
    ASSERT_TRUE(save_groundtruth(dir.file("gt.txt"), saved, &problem)) << problem;
    ASSERT_TRUE(load_groundtruth(dir.file("gt.txt"), &boxes, &problem)) << problem;
    // The same vector went through two failed loads, so a size of 3 also shows that nothing was
    // left over from them.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_DOUBLE_EQ(boxes[2].x, 2.5);
    EXPECT_DOUBLE_EQ(boxes[2].h, 12);
    EXPECT_TRUE(boxes[1].empty());
}

}  // namespace
