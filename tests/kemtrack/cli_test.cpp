// The kemtrack binary: the shape of its CSV and JSON output, its rendered
// output, and the exit code and one-line message of every bad invocation.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour.h"
#include "common/redetection_clip.h"
#include "groundtruth.h"
#include "image_codec.h"
#include "kem/kem_object_tracking.h"
#include "kemtrack_fixtures.h"
#include "video_reader.h"
#include "y4m.h"

using namespace kemtrack_test;
using kemtrack::PixelFormat;

namespace {

// A small recursive-descent JSON checker: true when text is one valid value.
class JsonChecker {
public:
    // Keeps a reference to the text, so the string must outlive the checker. A temporary checker
    // used within one expression, as the tests do, meets this.
    explicit JsonChecker(const std::string& t) : s_(t) {}
    // Parses one value from the start and then requires the end of the text. Leading and trailing
    // white space, such as a final newline, is allowed, while a second document after the first
    // makes the check fail.
    bool valid() {
        skip();
        if (!value()) return false;
        skip();
        return i_ == s_.size();
    }

private:
    void skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Consumes the word w at the current position. compare() cuts its range at the end of the
    // text, so a truncated "tru" compares unequal to "true" without reading past the end.
    bool lit(const char* w) {
        const std::string word = w;
        if (s_.compare(i_, word.size(), word) != 0) return false;
        i_ += word.size();
        return true;
    }
    // Expects the opening quote at the current position and leaves i_ just past the closing one.
    // At the very end of the text s_[i_] is the terminating NUL, so the first test fails cleanly
    // there.
    bool string() {
        if (s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            if (s_[i_] == '\\') ++i_;
            else if (s_[i_] == '"') return ++i_, true;
        }
        return false;
    }
    // Takes the longest run of digits, signs, points and exponent letters. An empty run is a
    // failure, and that is how value() rejects characters that start no JSON value: for "inf"
    // nothing is consumed and the result is false.
    bool number() {
        size_t start = i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || std::strchr("+-.eE", s_[i_])))
            ++i_;
        return i_ > start;
    }
    // Shared by objects and arrays: item consumes one element at i_ and reports success. The close
    // character is accepted right after open or after an element, but not after a comma: in "[1,]"
    // item is called at the bracket and fails.
    template <typename Item>
    bool sequence(char open, char close, Item item) {
        if (s_[i_] != open) return false;
        ++i_;
        skip();
        // The empty sequence needs its own exit, since the loop below insists on at least one
        // element.
        if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
        for (;;) {
            skip();
            if (!item()) return false;
            skip();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == close) return ++i_, true;
            if (s_[i_++] != ',') return false;
        }
    }
    // Dispatches on the first character without consuming it, so the chosen method sees its own
    // opening character. It recurses through sequence() for nested values. Callers skip white
    // space beforehand; this method does not.
    bool value() {
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case '{':
                return sequence('{', '}', [&] {
                    if (!string()) return false;
                    skip();
                    // The position test must come before s_[i_++], as string() may have ended
                    // exactly at the end of the text.
                    if (i_ >= s_.size() || s_[i_++] != ':') return false;
                    skip();
                    return value();
                });
            case '[':
                return sequence('[', ']', [&] { return value(); });
            case '"':
                return string();
            case 't':
                return lit("true");
            case 'f':
                return lit("false");
            case 'n':
                return lit("null");
            default:
                return number();
        }
    }
    const std::string& s_;
    size_t i_ = 0;
};

// Whether text is well-formed UTF-8, by the C library's own decoder.
bool is_utf8(const std::string& text) {
    // UTF-32LE names its byte order, so the converter writes no byte order mark and the output
    // size depends on the text alone. If the conversion cannot be opened, the text counts as not
    // valid.
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    // A UTF-8 character takes at least one byte and becomes four bytes of UTF-32, so four times
    // the input size is enough and iconv cannot fail for lack of room. The extra four keep the
    // buffer from being empty for empty text.
    std::vector<char> out(4 * text.size() + 4);
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    // iconv returns -1 both for an illegal sequence and for one cut off at the end of the input.
    // The test on left also demands that the whole input was consumed.
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    return ok;
}

// Counts occurrences of needle, overlapping ones included, because the search resumes one
// character after each hit: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// Gives each test a temporary folder of its own with a 12-frame NV12 clip, clip.y4m, and the
// matching ground truth, gt.txt. The boxes stay in truth_ for tests that compare against them.
// Commands run against that folder, so tests pass plain relative file names and look at the
// results through dir_.file().
class KemtrackCli : public ::testing::Test {
protected:
    void SetUp() override {
        truth_ = write_scene_y4m(dir_.file("clip.y4m"), 12, PixelFormat::nv12);
        std::string problem;
        // A fatal failure here keeps the test body from running, so a broken fixture is not
        // mistaken for a fault of the program.
        ASSERT_TRUE(kemtrack::save_groundtruth(dir_.file("gt.txt"), truth_, &problem)) << problem;
    }
    RunResult run(const std::vector<std::string>& args) { return run_kemtrack(args, dir_.path()); }

    TempDir dir_;
    std::vector<kemtrack::Box> truth_;
};

TEST_F(KemtrackCli, CsvHasAHeaderAndOneRowPerFrameWithItsTime) {
    // --box takes X,Y,W,H whereas the CSV reports edges: 20,16,24,20 becomes left 20, top 16,
    // right 20+24=44 and bottom 16+20=36.
    RunResult r = run({"clip.y4m", "--box", "20,16,24,20", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto lines = lines_of(r.out);
    // One header and twelve frames.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "frame,time,tracked,confidence,left,top,right,bottom");
    EXPECT_EQ(lines[1], "1,0.0000,1,100,20,16,44,36");  // the starting box, right and bottom exclusive
    for (size_t i = 1; i < lines.size(); ++i) {
        int v[7];
        double time = -1;
        // Catches trailing text: a well-formed row fills the eight fields and leaves nothing for
        // %c, so sscanf returns 8. An extra column or character would make it 9, a missing field
        // less than 8.
        char end;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d,%lf,%d,%d,%d,%d,%d,%d%c", &v[0], &time, &v[1], &v[2], &v[3], &v[4],
                              &v[5], &v[6], &end), 8)
            << lines[i];
        EXPECT_EQ(v[0], static_cast<int>(i));
        // Frame 1 is at time 0 and frame 2 at 1/25 = 0.04. The tolerance matches the four decimals
        // printed.
        EXPECT_NEAR(time, (static_cast<double>(i) - 1) / 25, 1e-4);  // the clip's F25:1
        EXPECT_TRUE(v[1] == 0 || v[1] == 1);
        // In this run the confidence takes just two values, tied to the tracked flag. The box must
        // have positive width and height even in a row that is not tracked.
        EXPECT_EQ(v[2], v[1] ? 100 : 0);
        EXPECT_LT(v[3], v[5]);
        EXPECT_LT(v[4], v[6]);
    }
    // The same rows through --out, with the summary on standard output.
    r = run({"clip.y4m", "--groundtruth", "gt.txt", "--out", "rows.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_of(read_file(dir_.file("rows.csv"))).size(), 13u);
    EXPECT_NE(r.out.find("success AUC"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("precision@20px"), std::string::npos);
}

TEST_F(KemtrackCli, JsonIsOneDocumentWithFramesAndSummary) {
    // Runs once with ground truth and once with a bare starting box. The summary keys must be
    // present both times, so a reader of the JSON can rely on them; what differs is whether auc
    // holds a figure or null.
    for (bool with_truth : {true, false}) {
        std::vector<std::string> args = {"clip.y4m", "--json", "--quiet"};
        if (with_truth) args.insert(args.end(), {"--groundtruth", "gt.txt"});
        else args.insert(args.end(), {"--box", "20,16,24,20"});
        RunResult r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(JsonChecker(r.out).valid()) << r.out;
        // The quote right after frame keeps the summary's "frames" key out of the count, leaving
        // one hit for each of the 12 frames.
        EXPECT_EQ(count(r.out, "{\"frame\": "), 12u);
        EXPECT_NE(r.out.find("\"input\": \"clip.y4m\""), std::string::npos);
        for (const char* key : {"\"summary\": {", "\"frames\": 12", "\"auc\": ", "\"precision20\": ", "\"mean_iou\": ",
                                "\"run_ms_median\": ", "\"fps\": "})
            EXPECT_NE(r.out.find(key), std::string::npos) << key;
        // Figures need ground truth: without it they are null.
        EXPECT_EQ(r.out.find("\"auc\": null") == std::string::npos, with_truth) << r.out;
    }
}

TEST_F(KemtrackCli, RendersVideoAndImagesAndWritesPlots) {
    RunResult r = run({"clip.y4m", "--groundtruth", "gt.txt", "--quiet", "--out", "-", "--render", "out.y4m",
                       "--plots", "plots"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Reads the rendered video back with the project's own reader, which checks that it is well
    // formed as well as its frame count and width.
    kemtrack::Y4mReader reader;
    std::string problem;
    ASSERT_TRUE(reader.open(dir_.file("out.y4m"), &problem)) << problem;
    EXPECT_EQ(reader.frame_count(), 12);
    EXPECT_EQ(reader.width(), 96);
    for (const char* svg : {"plots/success.svg", "plots/precision.svg"}) {
        const std::string text = read_file(dir_.file(svg));
        // rfind with position 0 can match at the start alone, so this is a starts-with test.
        EXPECT_EQ(text.rfind("<svg ", 0), 0u) << svg;
        EXPECT_NE(text.find("<polyline"), std::string::npos) << svg;
        EXPECT_NE(text.find("</svg>"), std::string::npos) << svg;
    }
    if (kemtrack::have_png_writer()) {
        // PNG output depends on how the program was built, hence the guard. With --frames 3 the
        // CSV has a header and three rows, and the images are numbered from 0001 to 0003, so
        // 0004.png must read as empty.
        r = run({"clip.y4m", "--box", "20,16,24,20", "--quiet", "--frames", "3", "--render", "frames"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(lines_of(r.out).size(), 4u);
        for (const char* png : {"frames/0001.png", "frames/0003.png"})
            EXPECT_EQ(read_file(dir_.file(png)).substr(1, 3), "PNG") << png;
        EXPECT_TRUE(read_file(dir_.file("frames/0004.png")).empty());
    }
}

// File names are bytes: the JSON and the plots carry them as valid UTF-8
// (a byte that is not becomes U+FFFD), and a plot is titled with the
// sequence's name, not the path to it.
TEST_F(KemtrackCli, OutputsNameTheInputInValidUtf8AndPlotsTheSequenceName) {
    const std::string clip = read_file(dir_.file("clip.y4m"));
    // In the first and third inputs each stray byte becomes one U+FFFD, written ef bf bd, so two
    // bad bytes give two marks. The second input is valid UTF-8 and must pass unchanged. The
    // titles drop both the folder and the .y4m ending.
    const struct {
        std::string input;  // made below from clip.y4m
        const char* json_name;
        const char* title;
    } cases[] = {
        {"clip\xff\xfe.y4m", "\"input\": \"clip\xef\xbf\xbd\xef\xbf\xbd.y4m\"", "clip\xef\xbf\xbd\xef\xbf\xbd"},
        {"caf\xc3\xa9.y4m", "\"input\": \"caf\xc3\xa9.y4m\"", "caf\xc3\xa9"},
        {"\xc0\xafsub/clip.y4m", "\"input\": \"\xef\xbf\xbd\xef\xbf\xbdsub/clip.y4m\"", "clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const size_t slash = c.input.find('/');
        // The third input lies in a folder whose name is itself not valid UTF-8; the folder has to
        // exist before the clip can be written into it.
        if (slash != std::string::npos) {
            ASSERT_EQ(mkdir(dir_.file(c.input.substr(0, slash)).c_str(), 0700), 0);
        }
        write_file(dir_.file(c.input), clip);
        RunResult r = run({c.input, "--groundtruth", "gt.txt", "--json", "--out", "run.json", "--plots", "plots"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string json = read_file(dir_.file("run.json"));
        EXPECT_TRUE(is_utf8(json));
        EXPECT_TRUE(JsonChecker(json).valid());
        EXPECT_NE(json.find(c.json_name), std::string::npos) << json.substr(0, 80);
        const std::string svg = read_file(dir_.file("plots/success.svg"));
        EXPECT_TRUE(is_utf8(svg));
        // Matching from the > before the title to the closing tag pins the whole text, so a path
        // in front of the name or an extension after it would fail.
        EXPECT_NE(svg.find(std::string(">Success plot: ") + c.title + "</text>"), std::string::npos);
    }
    // A sequence folder, given as itself or as its img/ folder: its name.
    if (!kemtrack::have_png_writer()) return;
    kemtrack::Y4mReader reader;
    std::string problem;
    ASSERT_TRUE(reader.open(dir_.file("clip.y4m"), &problem)) << problem;
    ASSERT_EQ(mkdir(dir_.file("David").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir_.file("David/img").c_str(), 0700), 0);
    kemtrack::Frame frame;
    std::vector<uint8_t> rgb;
    // Turns the first three frames of the clip into an image sequence. The fixed "000" prefix
    // gives four-digit names because i stays a single digit.
    for (int i = 1; i <= 3 && reader.next(&frame, &problem) == kemtrack::ReadResult::frame; ++i) {
        ASSERT_TRUE(kemtrack::frame_to_rgb(frame, &rgb, &problem)) << problem;
        ASSERT_TRUE(kemtrack::write_png(dir_.file("David/img/000" + std::to_string(i) + ".png"), rgb.data(),
                                        frame.width, frame.height, &problem))
            << problem;
    }
    for (const char* input : {"David", "David/", "David/img"}) {
        SCOPED_TRACE(input);
        // gt.txt holds twelve boxes but the folder has three images, which is why --trim is
        // passed.
        RunResult r = run({input, "--groundtruth", "gt.txt", "--trim", "--quiet", "--out", "r.csv", "--plots", "p"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(read_file(dir_.file("p/precision.svg")).find(">Precision plot: David</text>"), std::string::npos);
    }
}

// A render that cannot be finished (the disk fills up: here a file size
// limit) is removed whatever its kind, as a failed run leaves no partial
// output behind: no .y4m, no video, none of the PNG frames written.
TEST_F(KemtrackCli, ARenderTheDiskCannotHoldIsRemoved) {
    // The scene's first frames, then noise, which no PNG or codec compresses.
    {
        kemtrack::Y4mReader reader;
        kemtrack::Y4mWriter writer;
        std::string problem;
        ASSERT_TRUE(reader.open(dir_.file("clip.y4m"), &problem)) << problem;
        ASSERT_TRUE(writer.open(dir_.file("noisy.y4m"), 96, 64, PixelFormat::nv12, &problem)) << problem;
        kemtrack::Frame frame;
        // A fixed starting state makes the noise the same on each run, so the file sizes measured
        // below are repeatable.
        uint32_t state = 12345;
        for (int i = 0; reader.next(&frame, &problem) == kemtrack::ReadResult::frame; ++i) {
            // Frames 0 to 2 keep the scene and noise starts at index 3, which becomes 0004.png.
            // The noise uses the top byte of a linear congruential generator, since the low bits
            // of such a generator repeat after short periods.
            if (i >= 3)
                for (uint8_t& b : frame.data) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
            ASSERT_TRUE(writer.write(frame, &problem)) << problem;
        }
        ASSERT_TRUE(writer.close(&problem)) << problem;
    }
    struct Case {
        std::string render;
        long limit;
        std::string kept;  // a file the failed run must not leave
    };
    // The twelve frames of 96x64 at 1.5 bytes a pixel come to 110592 bytes, far above the 30000
    // allowed, and the nine noise frames leave a codec little to save.
    std::vector<Case> cases = {{"out.y4m", 30000, "out.y4m"}};
    if (kemtrack::have_video()) cases.push_back({"out.mkv", 30000, "out.mkv"});
    if (kemtrack::have_png_writer()) {
        // A limit the scene's frames fit in and the noise does not.
        RunResult r = run({"noisy.y4m", "--box", "20,16,24,20", "--quiet", "--out", "rows.csv", "--render", "probe"});
        ASSERT_EQ(r.code, 0) << r.err;
        // Takes the largest of the three scene images from the unlimited probe run. The limit is
        // set 500 bytes above it, and the first noise image must exceed it by more than 1000, so
        // the limit falls between the two with room on both sides. The run then fails after some
        // images have been written, which is the state whose removal is tested.
        size_t scene = 0;
        for (const char* png : {"probe/0001.png", "probe/0002.png", "probe/0003.png"})
            scene = std::max(scene, read_file(dir_.file(png)).size());
        ASSERT_GT(read_file(dir_.file("probe/0004.png")).size(), scene + 1000);
        cases.push_back({"frames", static_cast<long>(scene) + 500, "frames/0001.png"});
        // This folder exists before the run and holds a file the program did not write. Together
        // with the "frames" case it separates a folder the run made, which must go, from one it
        // was given, where just the images must go.
        ASSERT_EQ(mkdir(dir_.file("own").c_str(), 0700), 0);
        write_file(dir_.file("own/notes.txt"), "mine");
        cases.push_back({"own", static_cast<long>(scene) + 500, "own/0002.png"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.render);
        RunResult r = run_kemtrack({"noisy.y4m", "--box", "20,16,24,20", "--out", "rows.csv", "--render", c.render},
                                   dir_.path(), std::string(), c.limit);
        // Reaching the limit has to end in an ordinary exit with status 1 and a single message,
        // not in death by a signal.
        EXPECT_EQ(r.code, 1) << r.err;
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        // This is the C library's text for EFBIG, so the message must carry the real cause of the
        // failed write.
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        struct stat st;
        EXPECT_NE(stat(dir_.file(c.kept).c_str(), &st), 0) << c.kept << " is left behind";
    }
    if (kemtrack::have_png_writer()) {
        struct stat st;
        EXPECT_NE(stat(dir_.file("frames").c_str(), &st), 0) << "the folder the run made is left behind";
        EXPECT_EQ(read_file(dir_.file("own/notes.txt")), "mine");  // a folder of the user's keeps the rest
    }
}

// A small input whose header claims a huge picture is refused before any
// frame is read, with the limit and the option that raises it.
TEST_F(KemtrackCli, PicturesAboveTheLimitAreRefusedNamingTheOption) {
    // Claims 256 million pixels but supplies 4096 bytes of picture. A program that read frames
    // first would report a truncated file instead of the expected message.
    write_file(dir_.file("huge.y4m"), "YUV4MPEG2 W16000 H16000 F25:1 C420jpeg\nFRAME\n" + std::string(4096, '\x80'));
    write_file(dir_.file("frames.raw"), std::string(96 * 64 * 3 / 2 * 3, '\x80'));
    const std::string jpeg = encode_jpeg(64, 32);
    // An empty result from encode_jpeg means there is no JPEG to patch, and the sequence case is
    // left out here and below.
    if (!jpeg.empty()) {
        std::string huge = jpeg;
        // In a JPEG the baseline frame header starts with ff c0, then two bytes of length and one
        // of precision, so height and width begin at offset 5 and take two bytes each. The
        // explicit length 4 is needed because the replacement contains NUL bytes.
        huge.replace(huge.find("\xff\xc0") + 5, 4, std::string("\x40\x00\x40\x00", 4));  // 16384 x 16384
        ASSERT_EQ(mkdir(dir_.file("seq").c_str(), 0700), 0);
        write_file(dir_.file("seq/0001.jpg"), huge);
    }
    const std::string limit = "more than the limit of 67108864 pixels (8192x8192); --max-pixels raises it";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // The clip has 96 x 64 = 6144 pixels, so a limit of 6000 refuses it and 6144 accepts it: the
    // limit is inclusive. The message repeats WxH when the limit was given that way and just the
    // number otherwise. A picture over the limit exits with 1, an unusable option value with 2.
    std::vector<Case> cases = {
        {{"huge.y4m"}, 1, "huge.y4m: the picture is 16000x16000, " + limit},
        {{"frames.raw", "--size", "10000x10000", "--format", "nv12"}, 1, "the picture is 10000x10000, " + limit},
        {{"clip.y4m", "--max-pixels", "64x64"}, 1,
         "clip.y4m: the picture is 96x64, more than the limit of 4096 pixels (64x64); --max-pixels raises it"},
        {{"clip.y4m", "--max-pixels", "6000"}, 1, "more than the limit of 6000 pixels; --max-pixels raises it"},
        {{"clip.y4m", "--max-pixels", "6144", "--quiet"}, 0, ""},
        {{"clip.y4m", "--max-pixels", "16385x16384"}, 2, "--max-pixels \"16385x16384\": expected a number of pixels"},
        {{"clip.y4m", "--max-pixels", "0"}, 2, "--max-pixels \"0\""},
    };
    if (!jpeg.empty()) cases.push_back({{"seq"}, 1, "seq/0001.jpg: the picture is 16384x16384, " + limit});
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Appended before the trace below, which reads args[1]; the first case has a single
        // argument of its own.
        args.insert(args.end(), {"--box", "20,16,24,20", "--out", "rows.csv"});
        SCOPED_TRACE(args[0] + " " + args[1]);
        RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) continue;
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(KemtrackCli, BadInvocationsExitWithOneLineNamingTheProblem) {
    write_file(dir_.file("header.y4m"), "YUV4MPEG2 W95 H64\nFRAME\n");
    // A 96x64 NV12 frame is 9216 bytes plus 6 for its FRAME line. Three of them take 27666 bytes,
    // so a cut at 30000 falls inside the fourth frame, the one the expected message names.
    write_file(dir_.file("cut.y4m"), read_file(dir_.file("clip.y4m")).substr(0, 30000));
    write_file(dir_.file("short.txt"), "21,17,24,20\n21,17,24,20\n");
    // Ground-truth files count positions from 1, so this box is reported as 499,499 in the
    // expected message, and the 21,17 in the other files is the box 20,16 of the command line.
    write_file(dir_.file("outside.txt"), "500,500,24,20\n");
    write_file(dir_.file("empty.txt"), "21,17,0,0\n");
    write_file(dir_.file("frames.raw"), std::string(96 * 64 * 3 / 2 * 3, '\x80'));  // three NV12 frames
    // Status 2 marks a command line that is wrong in itself, status 1 one that fails once files
    // are opened. A box outside the picture is of the second kind, because the frame size must be
    // known first. With --size 96x50 a frame is 7200 bytes, and the 27648 bytes of frames.raw are
    // not a multiple of that.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;  // part of the single line
    } cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"clip.y4m", "--box", "20,16,24,20", "--mode", "fast"}, 2, "--mode \"fast\": expected classic or accurate"},
        {{"clip.y4m"}, 2, "clip.y4m: no starting box"},
        {{"clip.y4m", "--box"}, 2, "--box needs a value"},
        {{"clip.y4m", "--box", "1,2,3"}, 2, "expected X,Y,W,H"},
        {{"clip.y4m", "--box", "1,2,0,5"}, 2, "the box is empty"},
        {{"clip.y4m", "other.y4m", "--box", "20,16,24,20"}, 2, "more than one input"},
        {{"--quiet"}, 2, "no input given"},
        {{"--demo", "clip.y4m"}, 2, "--demo takes no input"},
        {{"--json=yes", "clip.y4m"}, 2, "--json takes no value"},
        {{"clip.y4m", "--box", "20,16,24,20", "--size", "96x64"}, 2, "--size and --format apply to raw input only"},
        {{"clip.y4m", "--box", "20,16,24,20", "--plots", "p"}, 2, "--plots needs ground truth"},
        {{"frames.raw", "--box", "20,16,24,20"}, 2, "frames.raw: raw frames need --size WxH and --format"},
        {{"frames.raw", "--box", "20,16,24,20", "--size", "96x64"}, 2, "raw frames need --format nv12|yuy2"},
        {{"frames.raw", "--box", "20,16,24,20", "--size", "96x64", "--format", "rgb"}, 2, "expected nv12 or yuy2"},
        {{"frames.raw", "--box", "20,16,24,20", "--size", "96by64", "--format", "nv12"}, 2, "expected WxH"},
        {{"frames.raw", "--box", "20,16,24,20", "--frames", "0", "--size", "96x64", "--format", "nv12"}, 2,
         "--frames \"0\""},
        {{"missing.y4m", "--box", "20,16,24,20"}, 1, "missing.y4m: No such file or directory"},
        {{"header.y4m", "--box", "20,16,24,20"}, 1, "header.y4m: width 95 is odd"},
        {{"cut.y4m", "--box", "20,16,24,20", "--quiet"}, 1, "cut.y4m: frame 4: truncated"},
        {{"frames.raw", "--box", "20,16,24,20", "--size", "96x50", "--format", "nv12"}, 1, "not a whole number"},
        {{"frames.raw", "--box", "20,16,24,20", "--size", "95x64", "--format", "yuy2"}, 1, "width 95 is odd"},
        {{"clip.y4m", "--groundtruth", "missing.txt"}, 1, "missing.txt: No such file or directory"},
        {{"clip.y4m", "--groundtruth", "short.txt", "--quiet"}, 1, "short.txt: ground truth has 2 boxes"},
        {{"frames.raw", "--groundtruth", "short.txt", "--size", "96x64", "--format", "nv12"}, 1,
         "short.txt: ground truth has 2 boxes, but the sequence has 3 frames"},
        {{"clip.y4m", "--groundtruth", "outside.txt"}, 1, "outside.txt: line 1: the box 499,499,24,20 lies outside"},
        {{"clip.y4m", "--groundtruth", "empty.txt"}, 1, "empty.txt: line 1: the box is empty"},
        {{"clip.y4m", "--box", "-30,-30,10,10"}, 1, "--box: the box -30,-30,10,10 lies outside the 96x64 frame"},
        {{"clip.y4m", "--box", "20,16,24,20", "--out", "nofolder/x.csv"}, 1, "nofolder/x.csv: cannot create"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Fatal, so that a run with no message or several stops here and shows what was printed.
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("kemtrack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(KemtrackCli, TrimStopsAtTheLastBoxAndFramesLimitsTheRun) {
    // Three boxes against twelve frames: --trim ends the run at the third, giving a header and
    // three rows.
    write_file(dir_.file("short.txt"), "21,17,24,20\n21,17,24,20\n21,17,24,20\n");
    RunResult r = run({"clip.y4m", "--groundtruth", "short.txt", "--trim", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 4u);
    // Here the ground truth is longer than the run. --frames 5 is accepted without --trim and
    // gives a header and five rows.
    r = run({"clip.y4m", "--groundtruth", "gt.txt", "--frames", "5", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 6u);
    // From frame 5 on: its ground-truth box starts the track, the figures
    // cover frames 5 ... 12 only.
    r = run({"clip.y4m", "--groundtruth", "gt.txt", "--start", "5", "--json", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Frame number and time still count from the start of the clip: frame 5 is at (5-1)/25 = 0.16
    // s. Its box is truth_[4], as the vector counts from 0, with x rounded to the nearest pixel.
    EXPECT_NE(r.out.find("{\"frame\": 5, \"time\": 0.1600, \"tracked\": 1, \"confidence\": 100, \"left\": " +
                         std::to_string(static_cast<int>(std::lround(truth_[4].x)))),
              std::string::npos)
        << r.out;
    // Frames 5 to 12 are 12-5+1 = 8 frames.
    EXPECT_NE(r.out.find("\"frames\": 8, "), std::string::npos);
    EXPECT_NE(r.out.find("\"evaluated_frames\": 8, "), std::string::npos);
}

TEST_F(KemtrackCli, HelpExplainsAndExitsZero) {
    RunResult r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* word : {"Usage: kemtrack", "--box", "--render", "--plots", "--demo", "Exit status",
                             "counted from the first frame shown"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace

namespace {

// The library's boxes on the clip with lrand48 seeded by seed48(state), as
// "left,top,right,bottom" per frame (the starting box first).
std::vector<std::string> library_boxes(const kem_scene::options& o, int frames, unsigned short state[3],
                                       int mode = kem_tracking_mode_classic) {
    // Sets the process-wide state of lrand48 before the handle is created, so whatever the handle
    // draws starts from here. seed48 copies the three words, so the caller's array is unchanged
    // and can be used for another call.
    seed48(state);
    kem_scene::scene scene(o);
    kem_object_tracking_internal* h = nullptr;
    // Checks in this function are non-fatal because it returns a value, and the ASSERT macros can
    // be used in void functions only.
    EXPECT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    EXPECT_EQ(kem_object_tracking_set_mode(h, mode), kem_success);
    std::vector<std::string> boxes;
    for (int i = 0; i < frames; ++i) {
        kem_scene::frame f = scene.render(i);
        // The image points into f.data, so f has to stay alive until the library calls of this
        // round are done.
        kem_image img = {f.data.data(), static_cast<uint32_t>(f.data.size()), f.width, f.height,
                         kem_image_format_nv12, f.stride, 0};
        kem_rect r;
        if (i == 0) {
            // Each edge is truncated after the sum is formed. With x 20.6 and width 24.6 the right
            // edge is 45, not 20+24 = 44. The test below builds its --box argument to give the
            // same rectangle.
            r = {static_cast<int32_t>(f.truth.x), static_cast<int32_t>(f.truth.y),
                 static_cast<int32_t>(f.truth.x + f.truth.width), static_cast<int32_t>(f.truth.y + f.truth.height)};
            EXPECT_EQ(kem_object_tracking_add_object(h, &img, &r), kem_success);
        } else {
            kem_object_tracking_result res[1];
            EXPECT_EQ(kem_object_tracking_run(h, &img, res, 1), 1);
            r = res[0].rect;
        }
        boxes.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                        std::to_string(r.bottom));
    }
    kem_object_tracking_destroy(h);
    return boxes;
}

// Reduces the program's CSV to the strings library_boxes() makes, so the two can be compared
// directly. The header line is dropped because its first field is not a number and sscanf stops at
// once. The time is read as text, as it plays no part in the comparison.
std::vector<std::string> csv_boxes(const std::string& csv) {
    std::vector<std::string> boxes;
    for (const std::string& line : lines_of(csv)) {
        int f, t, c, l, top, r, b;
        char time[32];
        if (std::sscanf(line.c_str(), "%d,%31[^,],%d,%d,%d,%d,%d,%d", &f, time, &t, &c, &l, &top, &r, &b) == 8)
            boxes.push_back(std::to_string(l) + "," + std::to_string(top) + "," + std::to_string(r) + "," +
                            std::to_string(b));
    }
    return boxes;
}

}  // namespace

// kemtrack's draws are its handle's own: by default those of a fresh process,
// with --seed N those of srand48(N), whatever the process drew before.
TEST(KemtrackSeed, DefaultIsAFreshProcessAndSeedIsSrand48) {
    TempDir dir;
    const kem_scene::options o = kemtest::redetection_clip(kem_scene::format::nv12, 5);
    const int frames = 60;
    {
        // The clip file is written from the same options that library_boxes() renders from, so the
        // program and the library see the same pictures.
        kem_scene::scene scene(o);
        kemtrack::Y4mWriter writer;
        std::string problem;
        ASSERT_TRUE(writer.open(dir.file("clip.y4m"), o.width, o.height, PixelFormat::nv12, &problem)) << problem;
        for (int i = 0; i < frames; ++i) {
            kem_scene::frame f = scene.render(i);
            kemtrack::Frame frame;
            frame.width = f.width;
            frame.height = f.height;
            frame.data = f.data;
            ASSERT_TRUE(writer.write(frame, &problem)) << problem;
        }
        ASSERT_TRUE(writer.close(&problem)) << problem;
    }
    const kem_scene::frame first = kem_scene::scene(o).render(0);
    // Width and height are differences of truncated edges, not truncated sizes, so the program's
    // starting rectangle equals the one library_boxes() passes in. For x 20.6 and width 24.6 that
    // is 45-20 = 25, where truncating the width would give 24.
    const std::string box = std::to_string(static_cast<int>(first.truth.x)) + "," +
                            std::to_string(static_cast<int>(first.truth.y)) + "," +
                            std::to_string(static_cast<int>(first.truth.x + first.truth.width) -
                                           static_cast<int>(first.truth.x)) +
                            "," +
                            std::to_string(static_cast<int>(first.truth.y + first.truth.height) -
                                           static_cast<int>(first.truth.y));
    // The words run from low to high. srand48(N) sets the low word to 0x330E and puts N in the
    // upper two, so 77 gives 0x330E, 77, 0. Three zeros stand for a process that has not seeded.
    unsigned short fresh[3] = {0, 0, 0}, seeded[3] = {0x330E, 77, 0};
    const std::vector<std::string> expect_fresh = library_boxes(o, frames, fresh);
    const std::vector<std::string> expect_seeded = library_boxes(o, frames, seeded);
    // If both seeds gave the same boxes, the comparisons below would pass even with --seed
    // ignored, so the test stops here in that case.
    ASSERT_NE(expect_fresh, expect_seeded);  // the clip is one the draws matter for

    RunResult r = run_kemtrack({"clip.y4m", "--box", box, "--quiet"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(csv_boxes(r.out), expect_fresh);
    r = run_kemtrack({"clip.y4m", "--box", box, "--seed", "77", "--quiet"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(csv_boxes(r.out), expect_seeded);
    // --mode accurate: the library's accurate mode, on the same draws.
    const std::vector<std::string> expect_accurate = library_boxes(o, frames, fresh, kem_tracking_mode_accurate);
    // Likewise shows that the mode changes the result on this clip; otherwise a program that
    // ignored --mode would go unnoticed.
    EXPECT_NE(expect_accurate, expect_fresh);
    r = run_kemtrack({"clip.y4m", "--box", box, "--mode", "accurate", "--quiet"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(csv_boxes(r.out), expect_accurate);

    // A negative number, 2^32, which is one more than 32 bits can hold, and a word that is no
    // number. Each must be refused as a bad command line, with the value quoted back.
    for (const char* bad : {"-1", "4294967296", "x"}) {
        r = run_kemtrack({"clip.y4m", "--box", box, "--seed", bad}, dir.path());
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.err.find("--seed \"" + std::string(bad) + "\": expected a number"), std::string::npos) << r.err;
    }
}
