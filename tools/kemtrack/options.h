// Command-line options of kemtrack.
#ifndef KEMTRACK_OPTIONS_H
#define KEMTRACK_OPTIONS_H

#include <string>

#include "frame.h"
#include "groundtruth.h"

namespace kemtrack {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct Options {
    bool help = false;
    bool version = false;
    bool demo = false;
    std::string input;
    bool have_box = false;
    Box box;  // 0-based
    std::string groundtruth;
    int raw_width = 0, raw_height = 0;
    bool have_format = false;
    PixelFormat format = PixelFormat::nv12;
    long max_frames = -1;
    long long max_pixels = kDefaultMaxPixels;  // --max-pixels: larger pictures are refused
    // --start: the first frame to track, by number (1-based) or by time.
    long start_frame = 1;
    double start_time = -1;  // seconds; set instead of start_frame for a time
    std::string input_format;  // --input-format: an FFmpeg input format (v4l2)
    std::string codec;         // --codec: encoder of a rendered video
    bool trim = false;
    // --seed: the detector's draws start as after srand48(seed); without it
    // they start where a fresh process's lrand48 does.
    bool have_seed = false;
    unsigned long seed = 0;
    std::string out;
    bool json = false;
    std::string render;
    std::string plots;
    bool quiet = false;
    bool verbose = false;
    int mode = kem_tracking_mode_classic;  // --mode: the library's tracking mode
};

// Fills *o from the arguments; false with a one-line *problem on a usage error.
// No arguments at all mean --demo.
bool parse_options(int argc, const char* const* argv, Options* o, std::string* problem);

const char* help_text();

}  // namespace kemtrack

#endif
