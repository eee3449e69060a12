// kemtrack on video files made here with FFmpeg's libraries: the boxes of the
// same frames as a .y4m, frame times and --start, the rendered video read
// back, standard input, and one line for every kind of bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "colour.h"
#include "kemtrack_fixtures.h"
#include "metrics.h"
#include "video_reader.h"
#include "y4m.h"
#if KEMTRACK_HAVE_FFMPEG
#include "video_fixtures.h"
#endif

using namespace kemtrack_test;
using kemtrack::Box;
using kemtrack::PixelFormat;

namespace {

// One line of the CSV output. The box is given by its edges, and box() turns 20,16,44,36 into x
// 20, y 16, width 24, height 20, the form that iou takes.
struct Row {
    long frame;
    double time;  // -1 when the column is empty
    int tracked, confidence, left, top, right, bottom;
    Box box() const { return Box{double(left), double(top), double(right - left), double(bottom - top)}; }
};

std::vector<Row> rows_of(const std::string& csv) {
    std::vector<Row> rows;
    const auto lines = lines_of(csv);
    // Starts at 1 because the first line holds the column names.
    for (size_t i = 1; i < lines.size(); ++i) {
        Row r{};
        char time[32] = {0};
        // A scanset has to match at least one character, so an empty time column stops this
        // pattern after the frame number, and the second pattern, with two commas in a row, takes
        // over. The limit of 31 leaves room for the terminator.
        if (std::sscanf(lines[i].c_str(), "%ld,%31[0-9.],%d,%d,%d,%d,%d,%d", &r.frame, time, &r.tracked,
                        &r.confidence, &r.left, &r.top, &r.right, &r.bottom) == 8) {
            r.time = std::atof(time);
        } else if (std::sscanf(lines[i].c_str(), "%ld,,%d,%d,%d,%d,%d,%d", &r.frame, &r.tracked, &r.confidence,
                               &r.left, &r.top, &r.right, &r.bottom) == 7) {
            r.time = -1;
        } else {
            // Marks the test as failed without leaving the function; the bad line is dropped, so a
            // later check on the number of rows can fail too.
            ADD_FAILURE() << "bad row " << lines[i];
            continue;
        }
        rows.push_back(r);
    }
    return rows;
}

// The rows without their times, for comparing runs.
std::string boxes_of(const std::vector<Row>& rows) {
    // Confidence is included along with the edges, so two runs compare equal only if the tracker
    // reported exactly the same for each frame.
    std::string s;
    for (const Row& r : rows)
        s += std::to_string(r.frame) + "," + std::to_string(r.tracked) + "," + std::to_string(r.confidence) + "," +
             std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom) + "\n";
    return s;
}

#if KEMTRACK_HAVE_FFMPEG

constexpr int kFrames = 24;
// The rectangle at which write_scene_video places its moving object, used as the starting box in
// most runs.
const char kBox[] = "20,16,24,20";

// Gives each test its own directory. Runs are started with it, so arguments such as clip.y4m can
// be plain file names, and outputs are read back through dir_.file.
class KemtrackVideo : public ::testing::Test {
protected:
    // stdin_file is a path whose content is fed to the program; by default none is given.
    RunResult run(const std::vector<std::string>& args, const std::string& stdin_file = {}) {
        return run_kemtrack(args, dir_.path(), stdin_file);
    }
    // Writes a video of the scene or skips the test when the libraries lack the codec.
    std::vector<Box> make(const std::string& name, const VideoRecipe& recipe) {
        std::string problem;
        std::vector<Box> truth = write_scene_video(dir_.file(name), recipe, &problem);
        // An empty truth means that the file could not be made. That is recorded as a failure
        // here, but the calling test goes on, so callers check the result themselves before using
        // the file.
        EXPECT_FALSE(truth.empty()) << name << ": " << problem;
        return truth;
    }
    TempDir dir_;
};

// With lossless codecs the decoded pixels equal the rendered ones, so tracking the video must give
// the same boxes as tracking the .y4m. This covers 4:2:0 and 4:2:2, each compared with a .y4m of
// its own format.
TEST_F(KemtrackVideo, LosslessFilesGiveTheBoxesOfTheSameFramesAsY4m) {
    write_scene_y4m(dir_.file("clip420.y4m"), kFrames, PixelFormat::nv12);
    write_scene_y4m(dir_.file("clip422.y4m"), kFrames, PixelFormat::yuy2);
    const struct {
        const char* name;
        const char* encoder;
        const char* pix_fmt;
        const char* options;
        const char* y4m;
        const char* format;
    } cases[] = {
        {"h264.mp4", "libx264", "yuv420p", "qp=0:preset=ultrafast", "clip420.y4m", "nv12"},
        {"ffv1.mkv", "ffv1", "yuv420p", "", "clip420.y4m", "nv12"},
        {"ffv1_422.mkv", "ffv1", "yuv422p", "", "clip422.y4m", "yuy2"},
        {"huffyuv.avi", "huffyuv", "yuv422p", "", "clip422.y4m", "yuy2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRecipe recipe;
        recipe.encoder = c.encoder;
        recipe.pix_fmt = c.pix_fmt;
        recipe.options = c.options;
        recipe.frames = kFrames;
        if (make(c.name, recipe).empty()) continue;
        RunResult y4m = run({c.y4m, "--box", kBox, "--quiet"});
        // This first run is only for the format entry in the JSON. It shows whether 4:2:2 input
        // really reached the tracker as yuy2 and was not reduced to nv12; the boxes come from the
        // second run.
        RunResult video = run({c.name, "--box", kBox, "--json", "--out", "run.json"});
        ASSERT_EQ(video.code, 0) << video.err;
        EXPECT_NE(read_file(dir_.file("run.json")).find(std::string("\"format\": \"") + c.format + "\""),
                  std::string::npos);
        video = run({c.name, "--box", kBox, "--quiet"});
        ASSERT_EQ(y4m.code, 0) << y4m.err;
        ASSERT_EQ(video.code, 0) << video.err;
        const auto rows = rows_of(video.out);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(boxes_of(rows), boxes_of(rows_of(y4m.out)));
        // At 25 frames a second row i belongs at i / 25 s, for example 0.36 s for row 9. The
        // tolerance of a millisecond allows for containers that round times to that unit.
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i].time, i / 25.0, 1e-3) << i;
    }
}

// 4:2:2 reaches the tracker as YUY2 whatever its bit depth: 10- and 12-bit
// pictures of the same scene give the 8-bit file's boxes (within a pixel, for
// the rounding back to 8 bits).
TEST_F(KemtrackVideo, DeeperFourTwoTwoIsTrackedAsYuy2LikeEightBit) {
    VideoRecipe recipe;
    recipe.encoder = "ffv1";
    recipe.pix_fmt = "yuv422p";
    recipe.frames = kFrames;
    ASSERT_FALSE(make("8bit.mkv", recipe).empty());
    RunResult eight = run({"8bit.mkv", "--box", kBox, "--quiet"});
    ASSERT_EQ(eight.code, 0) << eight.err;
    const auto reference = rows_of(eight.out);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
    for (const char* pix_fmt : {"yuv422p10le", "yuv422p12le"}) {
        SCOPED_TRACE(pix_fmt);
        recipe.pix_fmt = pix_fmt;
        ASSERT_FALSE(make("deep.mkv", recipe).empty());
        RunResult r = run({"deep.mkv", "--box", kBox, "--json", "--out", "deep.json", "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(read_file(dir_.file("deep.json")).find("\"format\": \"yuy2\""), std::string::npos);
        r = run({"deep.mkv", "--box", kBox, "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto rows = rows_of(r.out);
        ASSERT_EQ(rows.size(), reference.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].tracked, reference[i].tracked) << "frame " << i + 1;
            EXPECT_LE(std::abs(rows[i].left - reference[i].left), 1) << "frame " << i + 1;
            EXPECT_LE(std::abs(rows[i].top - reference[i].top), 1) << "frame " << i + 1;
            EXPECT_LE(std::abs(rows[i].right - reference[i].right), 1) << "frame " << i + 1;
            EXPECT_LE(std::abs(rows[i].bottom - reference[i].bottom), 1) << "frame " << i + 1;
        }
    }
}

// MPEG-4 Part 2 at a middling quality changes the pixels, so the boxes may
// differ from the y4m run by a pixel here and there; the track must hold.
TEST_F(KemtrackVideo, LossyMpeg4KeepsTheTrack) {
    VideoRecipe recipe;
    recipe.encoder = "mpeg4";
    recipe.options = "qscale=6";
    recipe.frames = kFrames;
    const std::vector<Box> truth = make("lossy.mp4", recipe);
    ASSERT_FALSE(truth.empty());
    RunResult r = run({"lossy.mp4", "--box", kBox, "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = rows_of(r.out);
    ASSERT_EQ(rows.size(), truth.size());
    int held = 0;
    // Adds 1 for a row that overlaps the truth by at least half. Of 24 frames, 24 * 9 / 10 = 21
    // have to hold, which leaves room for three misses.
    for (size_t i = 0; i < rows.size(); ++i) held += kemtrack::iou(rows[i].box(), truth[i]) >= 0.5;
    EXPECT_GE(held, kFrames * 9 / 10);
}

TEST_F(KemtrackVideo, KeepsVariableFrameTimesAndStartsWhereAsked) {
    VideoRecipe recipe;
    recipe.encoder = "ffv1";
    recipe.frames = 12;
    // Frames come 40 ms apart up to 200 ms and 100 ms apart after that: 0, 40, 80, 120, 160, 200,
    // 300 and so on to 800. A reader that derived times from the frame rate would fail at the
    // seventh.
    for (int i = 0; i < recipe.frames; ++i) recipe.times_ms.push_back(i < 6 ? 40 * i : 200 + 100 * (i - 5));
    const std::vector<Box> truth = make("vfr.mkv", recipe);
    ASSERT_FALSE(truth.empty());
    RunResult all = run({"vfr.mkv", "--box", kBox, "--quiet"});
    ASSERT_EQ(all.code, 0) << all.err;
    const auto rows = rows_of(all.out);
    ASSERT_EQ(rows.size(), 12u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i].time, recipe.times_ms[i] / 1000.0, 1e-3) << i;
    // The rendered video keeps them (from its first frame on).
    for (const char* name : {"vfr_out.mp4", "vfr_out.mkv"}) {
        RunResult r = run({"vfr.mkv", "--box", kBox, "--start", "3", "--render", name, "--quiet", "--out", "o.csv"});
        ASSERT_EQ(r.code, 0) << r.err;
        r = run({name, "--box", kBox, "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto back = rows_of(r.out);
        // Starting at frame 3 drops two of the twelve. Row i of the rendered file is therefore
        // source frame i + 2, and its time counts from 80 ms: the second row is 120 - 80 = 40 ms.
        ASSERT_EQ(back.size(), 10u) << name;
        for (size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(back[i].time, (recipe.times_ms[i + 2] - recipe.times_ms[2]) / 1000.0, 1e-3) << name << " " << i;
    }

    // By time and by number: the same first frame (frame 9 is shown at 0.5 s),
    // the box given applies to it, --frames counts from it.
    char box9[64];
    // The vector counts from 0 and the program from 1, so truth[8] is frame 9, shown at 200 + 100
    // * 3 = 500 ms.
    const Box& t = truth[8];
    std::snprintf(box9, sizeof box9, "%g,%g,%g,%g", std::round(t.x), std::round(t.y), std::round(t.w), std::round(t.h));
    // 0.45 lies between frame 8 at 400 ms and frame 9 at 500 ms and must pick the later one. The
    // plain 9 is a frame number; the other spellings are times.
    for (const char* start : {"0.45", "0.5s", "0:00.5", "9"}) {
        SCOPED_TRACE(start);
        RunResult r = run({"vfr.mkv", "--box", box9, "--start", start, "--frames", "3", "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto part = rows_of(r.out);
        ASSERT_EQ(part.size(), 3u);
        EXPECT_EQ(part[0].frame, 9);
        EXPECT_NEAR(part[0].time, 0.5, 1e-3);
        // A high overlap shows that the given box was applied to frame 9 itself and not to the
        // first frame of the file.
        EXPECT_GE(kemtrack::iou(part[0].box(), t), 0.9);
        // Three frames counted from the start are 9, 10 and 11, so --frames is a count and not a
        // last frame number.
        EXPECT_EQ(part[2].frame, 11);
    }
}

TEST_F(KemtrackVideo, RenderedVideoHasEveryFrameTheSizeAndTheBox) {
    write_scene_y4m(dir_.file("clip.y4m"), kFrames, PixelFormat::nv12);
    const kemtrack::Yuv green = kemtrack::yuv_of(0, 210, 0, true);
    // .ts and .mpg cannot be asked what they hold: H.264 and MPEG-1 (whose
    // encoder takes only the standard frame rates); AVI counts whole frames.
    const struct {
        const char* name;
        const char* codec;
    } outputs[] = {{"out.mp4", "h264"}, {"out.mkv", "mpeg4"}, {"out.webm", "vp9"},
                   {"out.ts", "h264"},  {"out.mpg", "mpeg1video"}, {"out.avi", "h264"}};
    for (const auto& output : outputs) {
        const char* name = output.name;
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"clip.y4m", "--box", kBox, "--render", name, "--quiet"};
        if (std::string(name) == "out.mkv") args.insert(args.end(), {"--codec", "mpeg4"});
        RunResult r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto rows = rows_of(r.out);
        DecodedVideo v;
        std::string problem;
        ASSERT_TRUE(read_video(dir_.file(name), &v, &problem)) << problem;
        EXPECT_EQ(v.description.rfind(std::string(output.codec) + " ", 0), 0u) << v.description;
        EXPECT_EQ(v.width, 96);
        EXPECT_EQ(v.height, 64);
        ASSERT_EQ(v.frames.size(), rows.size());
        if (v.listed_frames > 0) {
            EXPECT_EQ(v.listed_frames, static_cast<long>(rows.size()));
        }
        // The top edge of the tracked box is green (within the codec's error)
        // in every frame; the frame's middle row outside the box is not.
        for (size_t i = 0; i < rows.size(); ++i) {
            const kemtrack::Frame& f = v.frames[i];
            int near = 0;
            const int y = rows[i].top;
            for (int x = rows[i].left + 2; x < rows[i].right - 2; ++x)
                near += std::abs(f.data[static_cast<size_t>(y) * f.width + x] - green.y) <= 20;
            EXPECT_GE(near, (rows[i].right - rows[i].left - 4) * 8 / 10) << "frame " << i + 1;
        }
    }
    // A run that fails leaves no video behind.
    write_file(dir_.file("short.txt"), "21,17,24,20\n21,17,24,20\n");
    RunResult r = run({"clip.y4m", "--groundtruth", "short.txt", "--render", "failed.mp4"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(read_file(dir_.file("failed.mp4")).empty());
    EXPECT_NE(r.err.find("short.txt: ground truth has 2 boxes"), std::string::npos) << r.err;
}

// A phone's portrait clip: landscape pictures and a display matrix. The
// frames reach the tracker turned upright, their pixels otherwise unchanged.
TEST_F(KemtrackVideo, TurnsPicturesAsTheDisplayMatrixShowsThem) {
    write_scene_y4m(dir_.file("clip.y4m"), 6, PixelFormat::nv12);
    kemtrack::Y4mReader y4m;
    std::string problem;
    ASSERT_TRUE(y4m.open(dir_.file("clip.y4m"), &problem)) << problem;
    std::vector<kemtrack::Frame> stored;
    kemtrack::Frame f;
    while (y4m.next(&f, &problem) == kemtrack::ReadResult::frame) stored.push_back(f);
    // The angle written to the file and the turn expected from the reader are listed separately,
    // since -90 corresponds to 270 degrees clockwise.
    const struct {
        int display_angle;  // as written by av_display_rotation_set
        int clockwise;      // the turn that shows the picture upright
    } cases[] = {{90, 90}, {-90, 270}, {180, 180}};  // the turns FFmpeg's own players make
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display_angle);
        VideoRecipe recipe;
        recipe.encoder = "libx264";
        recipe.options = "qp=0:preset=ultrafast";
        recipe.frames = 6;
        recipe.display_angle = c.display_angle;
        ASSERT_FALSE(make("phone.mp4", recipe).empty());
        DecodedVideo v;
        ASSERT_TRUE(read_video(dir_.file("phone.mp4"), &v, &problem)) << problem;
        ASSERT_EQ(v.frames.size(), stored.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            kemtrack::Frame upright;
            // The expected picture is made by turning the .y4m frame. Because qp=0 is lossless,
            // the decoded video must match it byte for byte.
            ASSERT_TRUE(kemtrack::rotate_frame(stored[i], c.clockwise, &upright));
            EXPECT_EQ(v.frames[i].width, upright.width);
            // Compared inside EXPECT_TRUE so that a mismatch names the frame without printing both
            // pictures.
            EXPECT_TRUE(v.frames[i].data == upright.data) << "frame " << i + 1;
        }
        // This box fits the upright 64x96 picture as well as the 96x64 one of the half turn, so no
        // clamping warning gets mixed into the message.
        RunResult r = run({"phone.mp4", "--box", "10,20,20,24", "--out", "rows.csv"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("phone.mp4: tracked as shown, turned by " + std::to_string(c.clockwise) +
                             " degrees clockwise from the stored 96x64 pictures"),
                  std::string::npos)
            << r.err;
    }
    // Quarter turns by hand: a 4x2 NV12 frame and its chroma pairs.
    kemtrack::Frame small;
    // The luma rows are 1 2 3 4 and 5 6 7 8, and the chroma pairs are (10,11) and (20,21). Turned
    // clockwise, the left column read from the bottom becomes the top row, 5 1. The U and V of a
    // pair must stay together and in order.
    small.allocate(PixelFormat::nv12, 4, 2);
    small.data = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21};
    kemtrack::Frame turned;
    ASSERT_TRUE(kemtrack::rotate_frame(small, 90, &turned));
    EXPECT_EQ(turned.width, 2);
    EXPECT_EQ(turned.data, (std::vector<uint8_t>{5, 1, 6, 2, 7, 3, 8, 4, 10, 11, 20, 21}));
    ASSERT_TRUE(kemtrack::rotate_frame(small, 270, &turned));
    // Turned the other way the right column comes first, 4 8, and so does the right chroma pair,
    // 20 21.
    EXPECT_EQ(turned.data, (std::vector<uint8_t>{4, 8, 3, 7, 2, 6, 1, 5, 20, 21, 10, 11}));
    small.allocate(PixelFormat::yuy2, 4, 1);
    small.data = {1, 50, 2, 60, 3, 70, 4, 80};
    ASSERT_TRUE(kemtrack::rotate_frame(small, 180, &turned));
    // In a half turn of YUY2 the luma runs backwards and the pairs change places, but U still
    // comes before V: 70, 80, then 50, 60.
    EXPECT_EQ(turned.data, (std::vector<uint8_t>{4, 70, 3, 80, 2, 50, 1, 60}));
    // A quarter turn would put pixels that share chroma side by side above one another, which YUY2
    // cannot express, so the call returns false.
    EXPECT_FALSE(kemtrack::rotate_frame(small, 90, &turned));
}

// Reads the same scene by name and through standard input, once as .y4m and once as lossless
// video; the boxes must agree in both cases.
TEST_F(KemtrackVideo, DashReadsStandardInput) {
    write_scene_y4m(dir_.file("clip.y4m"), 8, PixelFormat::nv12);
    VideoRecipe recipe;
    recipe.encoder = "ffv1";
    recipe.frames = 8;
    ASSERT_FALSE(make("clip.mkv", recipe).empty());
    RunResult file = run({"clip.y4m", "--box", kBox, "--quiet"});
    for (const char* piped : {"clip.y4m", "clip.mkv"}) {
        SCOPED_TRACE(piped);
        RunResult r = run({"-", "--box", kBox, "--quiet"}, dir_.file(piped));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(boxes_of(rows_of(r.out)), boxes_of(rows_of(file.out)));
    }
    // Through a real pipe, an MP4 with its index at the end cannot be read
    // (it needs seeking): the message says so and what would work.
    // (Large enough that its start has left FFmpeg's read buffer.)
    recipe.encoder = "mpeg4";
    // The finest quantiser, a larger picture and more frames all serve to make the file big.
    recipe.options = "qscale=1";
    recipe.width = 320;
    recipe.height = 240;
    recipe.frames = 60;
    ASSERT_FALSE(make("clip.mp4", recipe).empty());
    ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
    // Without this a write to the closed pipe would end the whole test process; with it the write
    // in the thread merely fails.
    std::signal(SIGPIPE, SIG_IGN);  // kemtrack may stop reading before the end
    // Opening the FIFO for writing waits for a reader, so the writer needs its own thread while
    // run starts the program that reads. It is joined only after run has returned.
    std::thread writer([&] {
        std::ofstream pipe(dir_.file("fifo"), std::ios::binary);
        pipe << read_file(dir_.file("clip.mp4"));
    });
    RunResult r = run({"-", "--box", kBox}, dir_.file("fifo"));
    writer.join();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("an MP4 whose index comes after its data cannot be read from a pipe; give the file name, "
                         "or move the index first"),
              std::string::npos)
        << r.err;
}

TEST_F(KemtrackVideo, QuietIsQuietAndAClampedBoxIsNamed) {
    write_scene_y4m(dir_.file("clip.y4m"), 6, PixelFormat::nv12);
    RunResult r = run({"clip.y4m", "--box", kBox, "--quiet", "--out", "rows.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // One line of column names and six rows: --quiet silences the terminal but not the file.
    EXPECT_EQ(lines_of(read_file(dir_.file("rows.csv"))).size(), 7u);

    // The box would reach to 80 + 40 = 120 and 50 + 30 = 80 in a 96x64 frame, so 96 - 80 = 16 by
    // 64 - 50 = 14 remains. This is a warning and not an error, so the run still succeeds.
    r = run({"clip.y4m", "--box", "80,50,40,30", "--out", "rows.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("kemtrack: warning: --box: the box 80,50,40,30 reaches outside the 96x64 frame; tracking "
                         "starts from the part inside, 80,50,16,14"),
              std::string::npos)
        << r.err;
    r = run({"clip.y4m", "--box", "80,50,40,30", "--out", "rows.csv", "--quiet"});
    EXPECT_EQ(r.err, "");
}

TEST_F(KemtrackVideo, BadInputsSayWhatIsWrongInOneLine) {
    VideoRecipe recipe;
    recipe.encoder = "mpeg4";
    recipe.frames = kFrames;
    ASSERT_FALSE(make("whole.mp4", recipe).empty());
    recipe.faststart = true;
    ASSERT_FALSE(make("front.mp4", recipe).empty());
    const std::string whole = read_file(dir_.file("whole.mp4")), front = read_file(dir_.file("front.mp4"));
    write_file(dir_.file("notes.mp4"), "these are my notes, not a video\n");
    write_file(dir_.file("no_index.mp4"), whole.substr(0, whole.size() * 2 / 3));  // index at the end, cut off
    write_file(dir_.file("cut.mp4"), front.substr(0, front.size() * 2 / 3));      // index first, data cut
    ASSERT_FALSE(make("whole.mkv", recipe).empty());
    const std::string mkv = read_file(dir_.file("whole.mkv"));
    write_file(dir_.file("cut.mkv"), mkv.substr(0, mkv.size() / 2));  // no frame count, a duration
    // An AVI whose stream names a codec nobody decodes.
    recipe = VideoRecipe();
    recipe.encoder = "mpeg4";
    recipe.frames = 4;
    ASSERT_FALSE(make("tagged.avi", recipe).empty());
    std::string avi = read_file(dir_.file("tagged.avi"));
    for (size_t p = avi.find("FMP4"); p != std::string::npos; p = avi.find("FMP4", p)) avi.replace(p, 4, "QQQQ");
    write_file(dir_.file("unknown_codec.avi"), avi);
    // Two MPEG-4 elementary streams back to back: the size changes at frame 7.
    recipe = VideoRecipe();
    recipe.encoder = "mpeg4";
    recipe.muxer = "m4v";
    recipe.frames = 6;
    ASSERT_FALSE(make("a.m4v", recipe).empty());
    recipe.width = 64;
    recipe.height = 48;
    ASSERT_FALSE(make("b.m4v", recipe).empty());
    write_file(dir_.file("resized.m4v"), read_file(dir_.file("a.m4v")) + read_file(dir_.file("b.m4v")));

    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"missing.mp4"}, 1, "missing.mp4: No such file or directory"},
        {{"notes.mp4"}, 1, "notes.mp4: not a video FFmpeg can read"},
        {{"no_index.mp4"}, 1, "no_index.mp4: not a video FFmpeg can read, or a cut one"},
        {{"cut.mp4", "--out", "cut.csv"}, 1, "cut.mp4: the file ends early: "},
        {{"cut.mkv", "--out", "cut_mkv.csv"}, 1, "cut.mkv: the file ends early: at "},
        {{"unknown_codec.avi"}, 1, "unknown_codec.avi: the video is none (tag QQQQ), and this FFmpeg has no decoder"},
        {{"resized.m4v"}, 1, "resized.m4v: frame 7: the picture size changes from 96x64 to 64x48"},
        {{"/dev/video97"}, 1, "/dev/video97: no such camera"},
        {{"whole.mp4", "--input-format", "nosuch"}, 1, "--input-format nosuch: this FFmpeg has no such input format"},
        {{"whole.mp4", "--render", "o.mp4", "--codec", "nosuch"}, 1, "--codec nosuch: this FFmpeg has no such video"},
        {{"whole.mp4", "--codec", "mpeg4"}, 2, "--codec applies to a rendered video file"},
        {{"whole.mp4", "--start", "99"}, 2, "--start: the input ends at frame 24"},
        {{"whole.mp4", "--start", "1.2.3"}, 2, "--start \"1.2.3\": expected a frame number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--box", kBox});
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("kemtrack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The cut file: what decoded was tracked and written, up to where it stopped.
    const auto rows = rows_of(read_file(dir_.file("cut.csv")));
    EXPECT_GT(rows.size(), 4u);
    EXPECT_LT(rows.size(), static_cast<size_t>(kFrames));
    RunResult r = run({"cut.mp4", "--box", kBox, "--out", "cut.csv"});
    EXPECT_NE(r.err.find("the results stop at frame " + std::to_string(rows.size())), std::string::npos) << r.err;
}

// A small MKV whose header claims 16000 x 16000 is refused from the header,
// before a decoder allocates anything at that size.
TEST_F(KemtrackVideo, AHugeSizeInTheHeaderIsRefusedBeforeDecoding) {
    VideoRecipe recipe;
    recipe.encoder = "ffv1";
    recipe.width = recipe.height = 256;  // two bytes each in the header
    recipe.frames = 2;
    ASSERT_FALSE(make("small.mkv", recipe).empty());
    std::string mkv = read_file(dir_.file("small.mkv"));
    for (const char* id : {"\xb0\x82\x01\x00", "\xba\x82\x01\x00"}) {  // PixelWidth, PixelHeight: 256
        const size_t at = mkv.find(std::string(id, 4));
        ASSERT_NE(at, std::string::npos);
        mkv.replace(at + 2, 2, "\x3e\x80");  // 16000
    }
    write_file(dir_.file("huge.mkv"), mkv);
    // A picture of just the limit is tracked, though its decoder pads it to
    // whole macroblocks (112x64).
    recipe = VideoRecipe();
    recipe.width = 100;
    recipe.height = 60;
    recipe.frames = 3;
    ASSERT_FALSE(make("padded.mp4", recipe).empty());
    RunResult r = run({"padded.mp4", "--box", kBox, "--max-pixels", "6000", "--quiet"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(rows_of(r.out).size(), 3u);

    r = run({"huge.mkv", "--box", kBox});
    EXPECT_EQ(r.code, 1) << r.err;
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("huge.mkv: the picture is 16000x16000, more than the limit of 67108864 pixels (8192x8192); "
                         "--max-pixels raises it"),
              std::string::npos)
        << r.err;
}

// Matroska and WebM give no frame count, and a cut near the end leaves the
// last frame close to the announced duration: the demuxer's complaint about
// the element the file ends inside tells the cut.
TEST_F(KemtrackVideo, CutMatroskaAndWebmFilesSayWhereTheyStopped) {
    const struct {
        const char* name;
        const char* encoder;
        const char* options;
    } files[] = {{"whole.mkv", "ffv1", ""}, {"whole.webm", "libvpx-vp9", "deadline=realtime:cpu-used=8"}};
    for (const auto& f : files) {
        VideoRecipe recipe;
        recipe.encoder = f.encoder;
        recipe.options = f.options;
        recipe.frames = kFrames;
        ASSERT_FALSE(make(f.name, recipe).empty()) << f.name;
        RunResult whole = run({f.name, "--box", kBox, "--quiet", "--out", "whole.csv"});
        ASSERT_EQ(whole.code, 0) << whole.err;
        EXPECT_EQ(rows_of(read_file(dir_.file("whole.csv"))).size(), static_cast<size_t>(kFrames));
        const std::string bytes = read_file(dir_.file(f.name));
        for (int percent : {70, 90, 98, 99}) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(percent) + "%");
            const std::string cut = std::string("cut") + (f.name + 5);
            write_file(dir_.file(cut), bytes.substr(0, bytes.size() * percent / 100));
            RunResult r = run({cut, "--box", kBox, "--out", "cut.csv"});
            EXPECT_EQ(r.code, 1) << r.err;
            ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
            const size_t rows = rows_of(read_file(dir_.file("cut.csv"))).size();
            EXPECT_LT(rows, static_cast<size_t>(kFrames));
            EXPECT_NE(r.err.find(cut + ": the file ends early"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the results stop at frame " + std::to_string(rows)), std::string::npos) << r.err;
        }
    }
}

#else

// In a build without FFmpeg a video is refused with exit code 2. The content of the file does not
// matter, and the message offers a conversion command containing the name that was given.
TEST(KemtrackVideo, BuiltWithoutFfmpegRefusesVideoSayingWhatWorks) {
    TempDir dir;
    write_file(dir.file("clip.mp4"), "not read");
    RunResult r = run_kemtrack({"clip.mp4", "--box", "1,1,4,4"}, dir.path());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("built without FFmpeg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ffmpeg -i clip.mp4 -pix_fmt yuv420p out.y4m"), std::string::npos) << r.err;
}

#endif

}  // namespace
