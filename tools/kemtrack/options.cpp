#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "y4m.h"

namespace kemtrack {

namespace {

bool parse_long(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse_box(const std::string& s, Box* b) {
    double v[4];
    const char* p = s.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        errno = 0;
        v[i] = std::strtod(p, &end);
        if (end == p || errno == ERANGE || !(v[i] > -1e7 && v[i] < 1e7)) return false;
        p = end;
        if (i < 3) {
            if (*p != ',') return false;
            ++p;
        }
    }
    if (*p != '\0') return false;
    *b = Box{v[0], v[1], v[2], v[3]};
    return true;
}

bool parse_size(const std::string& s, int* w, int* h) {
    size_t x = s.find('x');
    long a = 0, b = 0;
    if (x == std::string::npos || !parse_long(s.substr(0, x), 1, kMaxDimension, &a) ||
        !parse_long(s.substr(x + 1), 1, kMaxDimension, &b))
        return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

}  // namespace

const char* help_text() {
    return "Usage: kemtrack [options] INPUT\n"
           "       kemtrack --demo [options]\n"
           "\n"
           "Tracks one object through a video with the kem library and prints its box in\n"
           "every frame. With ground truth it also measures how well it tracked.\n"
           "Run without arguments (or with --demo) to track a generated test sequence and\n"
           "write the rendered video and plots into ./kemtrack-demo/.\n"
           "\n"
           "INPUT is one of:\n"
           "  FILE.y4m          a YUV4MPEG2 video (4:2:0 or 4:2:2, 8 bit); a pipe such as\n"
           "                    /dev/stdin is read as YUV4MPEG2 too\n"
           "  FOLDER            a sequence folder: FOLDER/img/0001.jpg ... (JPEG or PNG)\n"
           "                    and optionally FOLDER/groundtruth_rect.txt, or a folder of\n"
           "                    numbered images itself\n"
           "  FILE              raw frames back to back, with --size and --format\n"
           "\n"
           "Options:\n"
           "  --box X,Y,W,H       starting box: top-left corner (0-based pixels, as in the\n"
           "                      output) and size; default: the first ground-truth box\n"
           "  --groundtruth FILE  ground-truth boxes, one \"x,y,w,h\" per line (1-based,\n"
           "                      commas, tabs or spaces; 0,0,0,0 = object not visible);\n"
           "                      default: groundtruth_rect.txt of a sequence folder\n"
           "  --size WxH          frame size of a raw input\n"
           "  --format nv12|yuy2  pixel format of a raw input, or what images are converted\n"
           "                      to before tracking (default nv12)\n"
           "  --frames N          track at most the first N frames\n"
           "  --trim              when the ground truth has fewer boxes than the sequence has\n"
           "                      frames, stop at the last box instead of failing\n"
           "  --out FILE          write the per-frame results to FILE (default: standard\n"
           "                      output)\n"
           "  --json              write JSON (per-frame records and a summary) instead of CSV\n"
           "  --render PATH       write every frame with the boxes drawn (green: tracked,\n"
           "                      red: lost, yellow: ground truth) to PATH.y4m, or as\n"
           "                      numbered PNG images into the folder PATH\n"
           "  --plots DIR         write the success and precision curves (success.svg,\n"
           "                      precision.svg) into DIR; needs ground truth\n"
           "  --quiet             no progress bar and no summary on standard error\n"
           "  --verbose           show the library's own log lines (its failures included)\n"
           "  --demo              track the built-in generated sequence\n"
           "  --help              show this text\n"
           "  --version           show the library version\n"
           "\n"
           "Output: CSV with the columns frame,tracked,confidence,left,top,right,bottom\n"
           "(frames from 1; left/top inclusive, right/bottom exclusive, 0-based pixels;\n"
           "frame 1 holds the starting box). With ground truth the summary gives the\n"
           "success AUC (mean over IoU thresholds 0, 0.05, ..., 1 of the share of frames\n"
           "with IoU above it), the precision at 20 pixels, the mean IoU and the tracker's\n"
           "time per frame.\n"
           "\n"
           "Exit status: 0 success, 1 the input could not be read or tracking failed,\n"
           "2 the command line is wrong.\n"
           "\n"
           "Examples:\n"
           "  kemtrack clip.y4m --box 120,80,40,60 --render tracked.y4m\n"
           "  kemtrack data/David --plots plots/David --out David.csv\n"
           "  kemtrack camera.nv12 --size 640x480 --format nv12 --box 300,200,64,64\n";
}

bool parse_options(int argc, const char* const* argv, Options* o, std::string* problem) {
    *o = Options();
    auto fail = [&](const std::string& what) {
        *problem = what;
        return false;
    };
    if (argc <= 1) {
        o->demo = true;
        return true;
    }
    const struct {
        const char* name;
        bool* flag;
    } flags[] = {{"--help", &o->help},   {"--version", &o->version}, {"--demo", &o->demo},      {"--json", &o->json},
                 {"--trim", &o->trim},   {"--quiet", &o->quiet},     {"--verbose", &o->verbose}, {"-h", &o->help},
                 {"-q", &o->quiet}};
    const char* const valued[] = {"--box", "--groundtruth", "--size", "--format", "--frames",
                                  "--out", "--render",      "--plots"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (!o->input.empty()) return fail("more than one input: \"" + o->input + "\" and \"" + arg + "\"");
            o->input = arg;
            continue;
        }
        std::string value;
        bool inline_value = false;
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inline_value = true;
        }
        bool known = false;
        for (const auto& f : flags) {
            if (arg != f.name) continue;
            if (inline_value) return fail(arg + " takes no value");
            *f.flag = true;
            known = true;
        }
        if (known) continue;
        for (const char* name : valued) known = known || arg == name;
        if (!known) return fail("unknown option " + arg);
        if (!inline_value) {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            value = argv[++i];
        }
        if (value.empty()) return fail(arg + " needs a non-empty value");
        if (arg == "--box") {
            if (!parse_box(value, &o->box)) return fail("--box \"" + value + "\": expected X,Y,W,H (four numbers)");
            if (o->box.empty()) return fail("--box \"" + value + "\": the box is empty");
            o->have_box = true;
        } else if (arg == "--groundtruth") {
            o->groundtruth = value;
        } else if (arg == "--size") {
            if (!parse_size(value, &o->raw_width, &o->raw_height))
                return fail("--size \"" + value + "\": expected WxH, each 1.." + std::to_string(kMaxDimension));
        } else if (arg == "--format") {
            if (!parse_format(value, &o->format)) return fail("--format \"" + value + "\": expected nv12 or yuy2");
            o->have_format = true;
        } else if (arg == "--frames") {
            if (!parse_long(value, 1, 1000000000L, &o->max_frames))
                return fail("--frames \"" + value + "\": expected a positive number");
        } else if (arg == "--out") {
            o->out = value;
        } else if (arg == "--render") {
            o->render = value;
        } else {
            o->plots = value;
        }
    }
    if (o->help || o->version) return true;
    if (o->demo && !o->input.empty()) return fail("--demo takes no input, but \"" + o->input + "\" was given");
    if (!o->demo && o->input.empty()) return fail("no input given (try --demo)");
    if (o->demo && (o->raw_width || !o->groundtruth.empty()))
        return fail("--demo generates its own frames and ground truth; --size and --groundtruth do not apply");
    return true;
}

}  // namespace kemtrack
