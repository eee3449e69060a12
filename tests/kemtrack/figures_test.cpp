// The figures of a run stay those kemtrack has always given for the same
// input: an image folder in both formats, its y4m and its raw frames (the
// values are those of the release before FFmpeg support, on these very
// sequences).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image_codec.h"
#include "kemtrack_fixtures.h"
#include "y4m.h"

using namespace kemtrack_test;

namespace {

// A textured background with a red-blue patch moving right and down, as RGB
// PNG images img/0001.png ... and its ground truth, in sequence-folder layout.
void write_png_sequence(const std::string& folder, int frames) {
    // The function returns void because ASSERT macros need that. A failure here leaves this
    // function but not the calling test.
    ASSERT_EQ(std::system(("mkdir -p " + folder + "/img").c_str()), 0);
    const int w = 120, h = 90;
    std::string truth;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        // The patch stays whole over the 30 frames used below: at i = 29 it spans x 78 to 104 and
        // y 44 to 66, inside 120x90.
        const int ox = 20 + 2 * i, oy = 15 + i, ow = 26, oh = 22;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                const bool in = x >= ox && x < ox + ow && y >= oy && y < oy + oh;
                // Runs from 0 to 66 in steps of 3, so the brightest sum, 200 + 33 in the patch's
                // red, still fits a byte. The expected figures depend on these exact pixels, so a
                // change to the formulas calls for new figures.
                const int tex = ((x * 7 + y * 13) % 23) * 3;
                p[0] = static_cast<uint8_t>(in ? 200 + tex / 2 : 60 + tex);
                p[1] = static_cast<uint8_t>(in ? 40 + ((x + y) & 7) * 4 : 90 + tex / 2);
                p[2] = static_cast<uint8_t>(in ? 70 + ((x - ox) * 5) % 60 : 50 + (x * y) % 40);
            }
        char name[64];
        std::snprintf(name, sizeof name, "/img/%04d.png", i + 1);
        std::string problem;
        ASSERT_TRUE(kemtrack::write_png(folder + name, rgb.data(), w, h, &problem)) << problem;
        // Ground-truth files count from 1, hence the + 1 on the position and not on the size: the
        // first line is 21,16,26,22.
        truth += std::to_string(ox + 1) + "," + std::to_string(oy + 1) + "," + std::to_string(ow) + "," +
                 std::to_string(oh) + "\n";
    }
    write_file(folder + "/groundtruth_rect.txt", truth);
}

// Returns the raw text after the first "name": up to the next comma or brace, so figures are
// compared digit for digit with no tolerance. The 4 covers two quotes, the colon and the space. An
// absent key gives "missing", which shows up plainly in the failed comparison.
std::string figure(const std::string& json, const std::string& name) {
    const size_t p = json.find("\"" + name + "\": ");
    if (p == std::string::npos) return "missing";
    const size_t begin = p + name.size() + 4;
    return json.substr(begin, json.find_first_of(",}", begin) - begin);
}

// FNV-1a of a file's bytes.
uint64_t fingerprint(const std::string& bytes) {
    uint64_t h = 1469598103934665603ULL;
    // The XOR comes before the multiplication, which wraps modulo 2^64. Reading bytes as unsigned
    // char keeps values above 127 from being sign-extended into the upper bits of the hash.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

TEST(Figures, SameAsEverForImagesY4mAndRawFrames) {
    if (!kemtrack::have_png_writer()) GTEST_SKIP() << "built without libpng";
    TempDir dir;
    write_png_sequence(dir.file("seq"), 30);
    // A 4:2:2 scene as y4m, and its frames again as raw YUY2.
    std::string problem;
    // The inner call writes scene.y4m before its boxes are saved, so the reader below finds a
    // finished file.
    ASSERT_TRUE(kemtrack::save_groundtruth(dir.file("scene.txt"),
                                           write_scene_y4m(dir.file("scene.y4m"), 30, kemtrack::PixelFormat::yuy2),
                                           &problem));
    kemtrack::Y4mReader reader;
    ASSERT_TRUE(reader.open(dir.file("scene.y4m"), &problem)) << problem;
    // Frame data alone, without file or frame headers. That is why the raw case below has to pass
    // --size and --format.
    std::string raw;
    kemtrack::Frame f;
    while (reader.next(&f, &problem) == kemtrack::ReadResult::frame) raw.append(f.data.begin(), f.data.end());
    write_file(dir.file("scene.yuy2"), raw);
    // Copies the inputs before the first run, so the kept folder holds no output of the program.
    if (const char* keep = std::getenv("KEMTRACK_KEEP_FIGURES_INPUT")) {
        ASSERT_EQ(std::system(("cp -r " + dir.path() + " " + keep).c_str()), 0);
    }
    const struct {
        std::vector<std::string> args;
        const char* auc;
        const char* precision20;
        const char* mean_iou;
    } cases[] = {
        {{"seq", "--plots", "plots"}, "0.6349", "1.0000", "0.6437"},
        {{"seq", "--format", "yuy2"}, "0.6841", "1.0000", "0.7013"},
        {{"scene.y4m", "--groundtruth", "scene.txt"}, "0.8667", "1.0000", "0.8832"},
        {{"scene.yuy2", "--size", "96x64", "--format", "yuy2", "--groundtruth", "scene.txt"}, "0.8667", "1.0000", "0.8832"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", "--quiet"});
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult run = run_kemtrack(args, dir.path());
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(figure(run.out, "auc"), c.auc);
        EXPECT_EQ(figure(run.out, "precision20"), c.precision20);
        EXPECT_EQ(figure(run.out, "mean_iou"), c.mean_iou);
    }
    // The plots come from the first case, the one run with --plots. Comparing a fingerprint means
    // that a single changed byte in the SVG fails the test.
    EXPECT_EQ(fingerprint(read_file(dir.file("plots/success.svg"))), 2532555547727743387ULL);
    EXPECT_EQ(fingerprint(read_file(dir.file("plots/precision.svg"))), 1267904896871486285ULL);
}

}  // namespace
