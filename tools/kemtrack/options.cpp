/*
 * Turns the command line into an Options value, or into a one-line problem text when something is
 * wrong. parse_options walks the arguments once from left to right, sorts each into input, flag or
 * option with a value, and hands numbers, sizes and times to small parsers that accept a whole
 * string or refuse it. Checks that involve several options wait until the walk is over, so the
 * order of the arguments does not matter to them. Paths are only stored here, not opened.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

#include "y4m.h"

namespace kemtrack {

namespace {

// Accepts digits only, so signs, blanks and trailing text that strtol would let through are
// refused. The limit of 12 characters keeps the value within a 64-bit long; where long has 32 bits
// strtol stops at 2147483647, which is still above the 1000000000 that --frames and --start allow.
// *out changes only on success.
bool parse_long(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Ten digits reach at most 9999999999, which fits unsigned long long, so the range test sees the
// true value even where unsigned long has 32 bits: 4294967295 passes and 4294967296 is refused.
// Leading zeros count towards the ten.
bool parse_seed(const std::string& s, unsigned long* out) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    *out = static_cast<unsigned long>(v);
    return true;
}

// "42" is frame 42; "1.5", "1.5s", "90s", "1:02.5" and "0:01:02" are times.
bool parse_start(const std::string& s, long* frame, double* seconds) {
    if (s.empty() || s.size() > 24) return false;
    bool is_time = false;
    // One of these three characters makes it a time; plain digits stay a frame number, so two
    // seconds must be written as "2s" or "2.0".
    for (char c : s) is_time = is_time || c == '.' || c == ':' || c == 's';
    // The frame route leaves *seconds alone and the time route leaves *frame alone; the caller
    // presets both.
    if (!is_time) return parse_long(s, 1, 1000000000L, frame);
    std::string body = s;
    if (body.back() == 's') body.pop_back();
    if (body.empty() || body.find('s') != std::string::npos) return false;
    double total = 0;
    size_t begin = 0;
    int parts = 0;
    // Each field multiplies the sum so far by 60: "1:02.5" gives 1, then 1 * 60 + 2.5 = 62.5, and
    // "0:01:02" gives 0, 1, 62.
    for (;;) {
        const size_t colon = body.find(':', begin);
        const std::string part = body.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos ||
            part.find('.') != part.rfind('.'))
            return false;
        const bool last = colon == std::string::npos;
        // Only the last field may have a fraction, so "1.5:30" is refused.
        if (!last && part.find('.') != std::string::npos) return false;
        total = total * 60 + std::strtod(part.c_str(), nullptr);
        // Counted before the exit below, so a fourth field fails even when it is the last.
        if (++parts > 3) return false;
        if (last) break;
        begin = colon + 1;
    }
    // The s suffix belongs to a plain number of seconds: "90s" passes, "1:30s" does not.
    if (parts > 1 && s.back() == 's') return false;
    *seconds = total;
    return true;
}

// Splits at the first x, so in "640x480x2" the height part "480x2" fails the digit test. Both
// numbers are parsed into locals first, which leaves *w and *h as they were on failure.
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

// The text is a literal with static lifetime, so callers must not free it. Option names and limits
// are typed out by hand here and nothing ties them to parse_options; a change there needs the same
// change in this text.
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
           "  FILE.y4m          a YUV4MPEG2 video (4:2:0 or 4:2:2, 8 bit)\n"
           "  FOLDER            a sequence folder: FOLDER/img/0001.jpg ... (JPEG or PNG)\n"
           "                    and optionally FOLDER/groundtruth_rect.txt, or a folder of\n"
           "                    numbered images itself\n"
           "  VIDEO             any video file or URL FFmpeg opens (.mp4, .mov, .mkv, .webm,\n"
           "                    .avi, .gif, ...: H.264, HEVC, VP9, AV1, MJPEG, ...)\n"
           "  /dev/videoN       a V4L2 camera (or any device with --input-format)\n"
           "  -                 standard input: a video stream, or raw frames with --size\n"
           "  FILE              raw frames back to back, with --size and --format\n"
           "\n"
           "Options:\n"
           "  --box X,Y,W,H       starting box: top-left corner (0-based pixels, as in the\n"
           "                      output) and size; default: the first ground-truth box\n"
           "  --groundtruth FILE  ground-truth boxes, one \"x,y,w,h\" per line (1-based,\n"
           "                      commas, tabs or spaces; 0,0,0,0 = object not visible);\n"
           "                      default: groundtruth_rect.txt of a sequence folder\n"
           "  --size WxH          frame size of a raw input\n"
           "  --format nv12|yuy2  pixel format of a raw input, or what images and video are\n"
           "                      converted to before tracking (default: nv12 for images,\n"
           "                      the picture's own layout for video)\n"
           "  --start FRAME|TIME  start at frame number FRAME (1-based) or at the first frame\n"
           "                      shown at TIME (seconds: 2.5, 2.5s, 1:02.5); --box and the\n"
           "                      default box from the ground truth apply to that frame\n"
           "  --frames N          track at most N frames\n"
           "  --max-pixels N|WxH  refuse pictures of more pixels than this (default\n"
           "                      8192x8192; up to 16384x16384): a handle needs about 19\n"
           "                      bytes per pixel, and a small file may claim any size\n"
           "  --trim              when the ground truth has fewer boxes than the sequence has\n"
           "                      frames, stop at the last box instead of failing\n"
           "  --seed N            start the detector's random draws as srand48(N) would\n"
           "                      (0 ... 4294967295); default: as in a freshly started\n"
           "                      program, so a run's results are the same every time\n"
           "  --out FILE          write the per-frame results to FILE (default: standard\n"
           "                      output)\n"
           "  --json              write JSON (per-frame records and a summary) instead of CSV\n"
           "  --render PATH       write every frame with the boxes drawn (green: tracked,\n"
           "                      red dashed: lost, with the confidence above; yellow:\n"
           "                      ground truth) to PATH.mp4 / .mkv / .mov / .ts (H.264\n"
           "                      where installed, else MPEG-4), .webm (VP9), any other\n"
           "                      container FFmpeg writes, to PATH.y4m, or as numbered\n"
           "                      PNG images into the folder PATH\n"
           "  --codec NAME        encoder of a rendered video (libx264, mpeg4, libvpx-vp9...)\n"
           "  --input-format NAME FFmpeg input format of INPUT (v4l2 for a camera)\n"
           "  --mode classic|accurate  tracking mode: classic (the default; colour tracker\n"
           "                      and detector) or accurate (template tracker, graded\n"
           "                      confidence, about 1 ms a frame)\n"
           "  --plots DIR         write the success and precision curves (success.svg,\n"
           "                      precision.svg) into DIR; needs ground truth\n"
           "  --quiet             print nothing but errors (no progress, warnings or summary)\n"
           "  --verbose           show the library's own log lines (its failures included)\n"
           "  --demo              track the built-in generated sequence\n"
           "  --help              show this text\n"
           "  --version           show the library version\n"
           "\n"
           "Output: CSV with the columns frame,time,tracked,confidence,left,top,right,bottom\n"
           "(frames numbered from 1 in the input; time: presentation time in seconds,\n"
           "counted from the first frame shown, so that a stream starting at 0.033 s\n"
           "gives 0.000 for it; empty when the input has none; left/top inclusive,\n"
           "right/bottom exclusive, 0-based pixels; the first row holds the starting\n"
           "box). With ground truth the summary gives the success AUC (mean over IoU\n"
           "thresholds 0, 0.05, ..., 1 of the share of frames with IoU above it), the\n"
           "precision at 20 pixels, the mean IoU and the tracker's time per frame; the\n"
           "frames per second of reading and decoding are given apart.\n"
           "\n"
           "Exit status: 0 success, 1 the input could not be read (or was cut: the\n"
           "results then stop where it did) or tracking failed, 2 the command line is\n"
           "wrong.\n"
           "\n"
           "Examples:\n"
           "  kemtrack clip.mp4 --box 120,80,40,60 --render tracked.mp4\n"
           "  kemtrack /dev/video0 --box 300,200,64,64 --frames 300 --render cam.mkv\n"
           "  ffmpeg -i in.mov -f yuv4mpegpipe - | kemtrack - --box 120,80,40,60\n"
           "  kemtrack data/David --plots plots/David --out David.csv\n"
           "  kemtrack camera.nv12 --size 640x480 --format nv12 --box 300,200,64,64\n";
}

// Stops at the first error with false and a text in *problem; *o then holds whatever had been read
// up to that point and should not be used. On success *problem is not touched. A repeated option
// overwrites the earlier value, so the last one wins.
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
    // Each row points at a bool inside *o, so a match is set through the pointer; an alias such as
    // -q is a second row with the same target.
    const struct {
        const char* name;
        bool* flag;
    } flags[] = {{"--help", &o->help},   {"--version", &o->version}, {"--demo", &o->demo},      {"--json", &o->json},
                 {"--trim", &o->trim},   {"--quiet", &o->quiet},     {"--verbose", &o->verbose}, {"-h", &o->help},
                 {"-q", &o->quiet}};
    // A name added here needs its own branch in the chain below, because the final else takes
    // whatever is left as --plots.
    const char* const valued[] = {"--box",    "--groundtruth", "--size",  "--format",       "--frames", "--out",
                                  "--render", "--plots",       "--start", "--input-format", "--codec",
                                  "--seed",   "--mode",        "--max-pixels"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is one character long and so counts as the input, standard input, rather than
        // as an option.
        if (arg.size() < 2 || arg[0] != '-') {
            if (!o->input.empty()) return fail("more than one input: \"" + o->input + "\" and \"" + arg + "\" (kemtrack tracks one input a run)");
            o->input = arg;
            continue;
        }
        std::string value;
        bool inline_value = false;
        // The first = splits, so a value may contain more of them: "--out=a=b.csv" gives "--out"
        // and "a=b.csv". Short options are not split, which makes "-q=1" an unknown option.
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inline_value = true;
        }
        bool known = false;
        for (const auto& f : flags) {
            if (arg != f.name) continue;
            // Refused rather than ignored, since "--quiet=0" would otherwise switch quiet on.
            if (inline_value) return fail(arg + " takes no value");
            *f.flag = true;
            known = true;
        }
        if (known) continue;
        for (const char* name : valued) known = known || arg == name;
        if (!known) return fail("unknown option " + arg);
        if (!inline_value) {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            // Takes the next argument whatever it starts with, so "-" can be a value, and moves i
            // past it so that it is not read as the input.
            value = argv[++i];
        }
        // An empty string stands for "not given" in fields such as groundtruth and input, and the
        // checks at the end rely on that.
        if (value.empty()) return fail(arg + " needs a non-empty value");
        if (arg == "--box") {
            if (!parse_box(value, &o->box)) return fail("--box \"" + value + "\": expected X,Y,W,H (four numbers)");
            if (o->box.empty()) return fail("--box \"" + value + "\": the box is empty");
            o->have_box = true;
        } else if (arg == "--groundtruth") {
            o->groundtruth = value;
        } else if (arg == "--size") {
            // The lower limit of 1 lets the demo check at the end read a nonzero raw_width as "a
            // size was given".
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
        } else if (arg == "--start") {
            // Both are reset because parse_start writes only one of them: after "--start 2.5
            // --start 10" the time must be back at -1, not left at 2.5 beside frame 10.
            o->start_frame = 1;
            o->start_time = -1;
            if (!parse_start(value, &o->start_frame, &o->start_time))
                return fail("--start \"" + value + "\": expected a frame number (1, 2, ...) or a time (2.5, 2.5s, 1:02.5)");
        } else if (arg == "--input-format") {
            o->input_format = value;
        } else if (arg == "--codec") {
            o->codec = value;
        } else if (arg == "--max-pixels") {
            if (!parse_max_pixels(value, &o->max_pixels))
                return fail("--max-pixels \"" + value + "\": expected a number of pixels or WxH, at most 16384x16384");
        } else if (arg == "--mode") {
            if (value == "classic") {
                o->mode = kem_tracking_mode_classic;
            } else if (value == "accurate") {
                o->mode = kem_tracking_mode_accurate;
            } else {
                return fail("--mode \"" + value + "\": expected classic or accurate");
            }
        } else if (arg == "--seed") {
            if (!parse_seed(value, &o->seed))
                return fail("--seed \"" + value + "\": expected a number 0 ... 4294967295");
            // 0 is a valid seed, so the value alone cannot tell whether one was given.
            o->have_seed = true;
        } else {
            o->plots = value;
        }
    }
    // Help and version need no input, so they leave before the checks below; a bad option anywhere
    // on the line has already failed by now.
    if (o->help || o->version) return true;
    if (o->demo && !o->input.empty()) return fail("--demo takes no input, but \"" + o->input + "\" was given");
    if (!o->demo && o->input.empty())
        return fail("no input given: name a video, a .y4m file, an image folder or a camera (or try --demo)");
    // parse_size sets width and height together, so testing the width is enough.
    if (o->demo && (o->raw_width || !o->groundtruth.empty()))
        return fail("--demo generates its own frames and ground truth; --size and --groundtruth do not apply");
    return true;
}

}  // namespace kemtrack
