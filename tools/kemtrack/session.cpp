/*
 * Runs one tracking job from parsed options to an exit code. open_source picks a reader, and
 * run_session then settles the ground truth, the first and last frame and the starting box before
 * it opens the results file and the render. The main loop reads a frame, runs the tracker and
 * passes the result to emit, which stores, writes and draws it. Failures print one line through
 * fail and return its code, leaving cleanup to the destructors. Frame numbers are 1-based counts
 * of the input, while the vectors are 0-based.
 */
#include "session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "demo_scene.h"
#include "ffmpeg_log.h"
#include "image_folder.h"
#include "progress.h"
#include "random_state.h"
#include "raw_reader.h"
#include "render.h"
#include "report.h"
#include "svg_plot.h"
#include "video_reader.h"
#include "y4m.h"

namespace kemtrack {

namespace {

const char kDemoDir[] = "kemtrack-demo";

// The library's log callbacks receive only a format and its arguments, so the setting reaches them
// through this global. run_session sets it before the tracker is created.
bool g_verbose = false;

void print_library_line(const char* level, const char* format, va_list args) {
    std::fprintf(stderr, "kemtrack: library %s: ", level);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}
void log_debug(const char* format, va_list args) {
    if (g_verbose) print_library_line("debug", format, args);
}
void log_info(const char* format, va_list args) {
    if (g_verbose) print_library_line("info", format, args);
}
void log_warning(const char* format, va_list args) {
    if (g_verbose) print_library_line("warning", format, args);
}
void log_error(const char* format, va_list args) {
    if (g_verbose) print_library_line("error", format, args);
}

// Returns the code it is given, so a caller can print and leave in one statement: return
// fail(...).
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "kemtrack: %s\n", message.c_str());
    return code;
}

// Compares the first nine bytes with the signature of a YUV4MPEG2 file. A file that is shorter or
// cannot be opened gives false, and the caller goes on to its other choices.
bool starts_with_y4m_magic(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[9] = {0};
    const bool yes = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
    std::fclose(f);
    return yes;
}

void warn(const Options& o, const std::string& message) {
    if (!o.quiet) std::fprintf(stderr, "kemtrack: warning: %s\n", message.c_str());
}
void note(const Options& o, const std::string& message) {
    if (!o.quiet) std::fprintf(stderr, "kemtrack: %s\n", message.c_str());
}

std::unique_ptr<FrameSource> open_video(const Options& o, std::string* problem) {
    auto video = std::make_unique<VideoSource>();
    VideoRequest request;
    request.url = o.input;
    request.input_format = o.input_format;
    request.have_format = o.have_format;
    request.format = o.format;
    request.verbose = o.verbose;
    request.max_pixels = o.max_pixels;
    if (!video->open(request, problem)) return nullptr;
    // The reader's width and height are those of the turned picture. A quarter turn swaps them
    // back for the message: a picture shown as 1080x1920 with rotation 90 was stored as 1920x1080.
    // At 180 degrees the sizes stay in place.
    if (video->rotation() != 0)
        note(o, o.input + ": tracked as shown, turned by " + std::to_string(video->rotation()) +
                    " degrees clockwise from the stored " + std::to_string(video->rotation() % 180 ? video->height() : video->width()) +
                    "x" + std::to_string(video->rotation() % 180 ? video->width() : video->height()) + " pictures");
    if (video->cropped())
        warn(o, o.input + ": the picture is cut to an even size, " + std::to_string(video->width()) + "x" +
                    std::to_string(video->height()));
    return video;
}

// Opens the input the options name. Returns 0 or an exit code (message printed).
int open_source(const Options& o, std::unique_ptr<FrameSource>* source, std::string* default_truth,
                std::vector<Box>* demo_truth, int* demo_reappear) {
    std::string problem;
    // The demo comes with its own truth and the frame in which its object reappears, so it fills
    // both outputs and needs no path.
    if (o.demo) {
        auto demo = std::make_unique<DemoSource>(o.format);
        *demo_truth = demo->truth();
        *demo_reappear = demo->timeline().reappear;
        *source = std::move(demo);
        return kExitOk;
    }
    const bool from_stdin = o.input == "-";
    auto raw = [&](const std::string& path) {
        if (!o.have_format) return fail(kExitUsage, "raw frames need --format nv12|yuy2 as well as --size");
        // The size comes from the command line, so the limit can be checked before the file is
        // opened.
        const std::string too_many = pixels_problem(o.raw_width, o.raw_height, o.max_pixels, "--max-pixels");
        if (!too_many.empty()) return fail(kExitFailure, "--size: " + too_many);
        auto reader = std::make_unique<RawReader>();
        if (!reader->open(path, o.raw_width, o.raw_height, o.format, &problem)) return fail(kExitFailure, problem);
        *source = std::move(reader);
        // The cast makes this return an int like those of fail; a lambda without a declared return
        // type needs the same type from each return.
        return static_cast<int>(kExitOk);
    };
    auto video = [&]() {
        *source = open_video(o, &problem);
        return *source ? static_cast<int>(kExitOk) : fail(kExitFailure, problem);
    };
    // Takes either a stream that is already open, for standard input, or a null file and a path to
    // open. A nonzero raw_width is the sign that --size was given.
    auto y4m_from = [&](FILE* file, const std::string& path) {
        if (o.raw_width || o.have_format)
            return fail(kExitUsage, "--size and --format apply to raw input only; " + path +
                                        " is a .y4m file, whose header gives both");
        auto reader = std::make_unique<Y4mReader>();
        const bool ok = file ? reader->open(file, path, &problem) : reader->open(path, &problem);
        if (!ok) return fail(kExitFailure, problem);
        *source = std::move(reader);
        return static_cast<int>(kExitOk);
    };
    // Standard input cannot be rewound after a look at its first bytes, so the choice rests on the
    // options and the build: --size means raw frames, otherwise FFmpeg reads it if present,
    // otherwise the .y4m reader.
    if (from_stdin) {
        if (o.raw_width) return raw("/dev/stdin");
        if (have_video()) return video();
        return y4m_from(stdin, "standard input");
    }
    // Cameras are handled before the stat below, since the name for an input format need not be a
    // path in the file system.
    if (!o.input_format.empty() || is_camera_path(o.input)) {
        if (o.raw_width) return fail(kExitUsage, "--size applies to raw input only, but " + o.input + " is a camera");
        return video();
    }
    struct stat st;
    if (stat(o.input.c_str(), &st) != 0) {
        // Looked at only after stat has failed, so an existing file with "://" in its path is
        // still opened as a file.
        if (o.input.find("://") != std::string::npos) return video();  // a URL
        return fail(kExitFailure, o.input + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        if (o.raw_width) return fail(kExitUsage, "--size applies to raw input only, but " + o.input + " is a folder");
        auto folder = std::make_unique<ImageFolderSource>();
        // Set before open, so that the limit already holds while the folder is being opened.
        folder->set_max_pixels(o.max_pixels, "--max-pixels");
        if (!folder->open(o.input, o.format, &problem)) return fail(kExitFailure, problem);
        if (folder->cropped())
            warn(o, o.input + ": images are cut to an even size, " + std::to_string(folder->width()) + "x" +
                        std::to_string(folder->height()));
        *default_truth = folder->groundtruth_path();
        *source = std::move(folder);
        return kExitOk;
    }
    // A regular file is sniffed; a pipe would lose its first bytes, so it goes
    // to FFmpeg (which reads YUV4MPEG2 too), or to the y4m reader without it.
    if (S_ISREG(st.st_mode) ? has_extension(o.input, ".y4m") || starts_with_y4m_magic(o.input)
                            : !have_video() && !o.raw_width)
        return y4m_from(nullptr, o.input);
    // Comes after the .y4m test: a .y4m file given with --size is refused there, instead of having
    // its header read as pixels.
    if (o.raw_width) return raw(o.input);
    // These names suggest raw frames, which carry no size of their own, so the user is told which
    // options to add instead of getting a decoder's error.
    for (const char* ext : {".raw", ".yuv", ".nv12", ".yuy2"})
        if (has_extension(o.input, ext))
            return fail(kExitUsage, o.input + ": raw frames need --size WxH and --format nv12|yuy2");
    if (!have_video())
        return fail(kExitUsage, o.input + ": not a .y4m file or a folder, and kemtrack was built without FFmpeg: "
                                          "convert it with ffmpeg -i " + o.input + " -pix_fmt yuv420p out.y4m, or "
                                          "give raw frames with --size WxH and --format nv12|yuy2");
    return video();
}

// The name a plot shows: the sequence folder's ("OTB/David/" and
// "OTB/David/img" give "David"), or the file's without its extension.
std::string sequence_name(const std::string& input) {
    std::string path = input;
    struct stat st;
    const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folder) {
        // realpath allocates the result, hence the free. If it fails, the path stays as it was
        // given.
        if (char* real = realpath(input.c_str(), nullptr)) {  // "." and "img" have names too
            path = real;
            std::free(real);
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Steps up from the image folder to the sequence: "/data/OTB/David/img" calls itself with
    // "/data/OTB/David" and gives "David". The test slash > 0 keeps "/img" from passing on an
    // empty path.
    if (folder && name == "img" && slash != std::string::npos && slash > 0) name = sequence_name(path.substr(0, slash));
    const size_t dot = name.find_last_of('.');
    // Only files lose an extension, so a folder "run.2" keeps its name. With dot > 0 a name such
    // as ".clip" is not erased to nothing.
    if (!folder && dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? input : name;
}

// Frames from the reappearance to the first one the tracker overlaps by half.
long refound_after(const std::vector<Box>& tracked, const std::vector<Box>& truth, int reappear) {
    // Both vectors and reappear count from the same first frame, from 0. With reappear 100 and the
    // first overlap of at least 0.5 at index 103 the result is 3. Frames whose truth is empty are
    // passed over, since there is nothing to overlap.
    for (size_t i = static_cast<size_t>(reappear); i < tracked.size() && i < truth.size(); ++i)
        if (!truth[i].empty() && iou(tracked[i], truth[i]) >= 0.5) return static_cast<long>(i) - reappear;
    return -1;
}

}  // namespace

// Turns edges into the X,Y,W,H form that --box takes: left 10, top 20, right 50, bottom 80 gives
// "10,20,40,60".
std::string box_text(const kem_rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
           std::to_string(r.bottom - r.top);
}

int run_session(const Options& o) {
    g_verbose = o.verbose;
    ffmpeg_log_to_stderr(o.verbose);  // FFmpeg's own lines only with --verbose
    std::unique_ptr<FrameSource> source;
    std::string default_truth;
    std::vector<Box> truth;
    int demo_reappear = -1;
    // kExitOk is 0, so a nonzero value is an exit code whose message has already been printed.
    if (int rc = open_source(o, &source, &default_truth, &truth, &demo_reappear)) return rc;
    const std::string input = o.demo ? std::string("demo") : o.input == "-" ? std::string("standard input") : o.input;
    // The readers of video and images refuse a huge picture themselves; a .y4m
    // header or --size is refused here, before the first frame is read.
    const std::string too_many = pixels_problem(source->width(), source->height(), o.max_pixels, "--max-pixels");
    if (!too_many.empty()) return fail(kExitFailure, input + ": " + too_many);

    // Ground truth.
    std::string problem;
    // A file named by the user goes before the one found in the image folder.
    std::string truth_path = o.groundtruth.empty() ? default_truth : o.groundtruth;
    if (!truth_path.empty() && !load_groundtruth(truth_path, &truth, &problem)) return fail(kExitFailure, problem);
    if (!o.plots.empty() && truth.empty())
        return fail(kExitUsage, "--plots needs ground truth: give --groundtruth FILE (one x,y,w,h line per frame)");
    if (!o.have_box && truth.empty())
        return fail(kExitUsage, input + ": no starting box: give --box X,Y,W,H or --groundtruth FILE");

    // Output files; the demo writes its own unless told otherwise.
    std::string out = o.out, render = o.render, plots = o.plots;
    if (!o.codec.empty() && (render.empty() || Renderer::kind_of(render) != Renderer::Kind::video))
        return fail(kExitUsage, "--codec applies to a rendered video file: add --render NAME.mp4 (or .mkv, .webm)");
    if (o.demo) {
        if (!make_dirs(kDemoDir, &problem)) return fail(kExitFailure, problem);
        // With --json and no --out the path stays empty, and the results go to standard output
        // instead of the demo's CSV file.
        if (out.empty() && !o.json) out = std::string(kDemoDir) + "/tracking.csv";
        if (render.empty()) render = std::string(kDemoDir) + (have_video() ? "/demo.mp4" : "/demo.y4m");
        if (plots.empty()) plots = kDemoDir;
        if (!save_groundtruth(std::string(kDemoDir) + "/groundtruth_rect.txt", truth, &problem))
            return fail(kExitFailure, problem);
    }

    // The first selected frame: --start by number or by time.
    Frame frame;
    long index = 0;  // the input's number of the frame in `frame`
    double read_seconds = 0;
    long frames_read = 0;
    // Reads into the shared frame and keeps the counters in step. The time covers reading and
    // decoding only, and includes the frames skipped by --start, as frames_read does, so the two
    // give a true rate. index moves only when a frame arrived, so at the end of the input it is
    // still the number of the last one.
    auto read_next = [&]() {
        const double t0 = now_seconds();
        ReadResult r = source->next(&frame, &problem);
        read_seconds += now_seconds() - t0;
        if (r == ReadResult::frame) {
            ++index;
            ++frames_read;
        }
        return r;
    };
    // Earlier frames are read and dropped, not jumped over, so index stays the frame's true number
    // in the input.
    for (;;) {
        ReadResult rr = read_next();
        if (rr == ReadResult::error) return fail(kExitFailure, problem);
        if (rr == ReadResult::end) {
            if (index == 0) {
                const std::string why = source->ended_early();
                return fail(kExitFailure, input + ": no frames" + (why.empty() ? std::string(" (is it empty?)")
                                                                               : ": " + why));
            }
            return fail(kExitUsage, "--start: the input ends at frame " + std::to_string(index) +
                                        (frame.time >= 0 ? " (" + std::to_string(frame.time) + " s)" : std::string()) +
                                        "; start at an earlier frame or time");
        }
        if (o.start_time >= 0) {
            if (frame.time < 0)
                return fail(kExitUsage, input + " gives no frame times; give --start a frame number instead");
            // The small tolerance absorbs rounding in frame times: with a start of 0.04 s, a frame
            // stamped 0.0399999 is still taken.
            if (frame.time + 1e-6 >= o.start_time) break;
        } else if (index >= o.start_frame) {
            break;
        }
    }
    const long first = index;

    // Where to stop: --frames and --trim; otherwise at the end of the input.
    long last = o.max_frames > 0 ? first + o.max_frames - 1 : -1;  // -1: the input's end
    // --trim can only shorten the run: with 100 boxes, a last frame of 120 or an open end becomes
    // 100, while 50 stays.
    if (!truth.empty() && o.trim && (last < 0 || static_cast<long>(truth.size()) < last))
        last = static_cast<long>(truth.size());
    const long count = source->frame_count();
    const long input_last = count < 0 ? -1 : count;
    // The smaller of the known ends, or -1 if neither is known. An input of 200 frames with first
    // 10 and last 14 gives 14, and so 5 expected frames for the progress bar.
    const long expected_last = input_last < 0 ? last : (last < 0 ? input_last : std::min(input_last, last));
    const long expected = expected_last < 0 ? -1 : std::max(0L, expected_last - first + 1);
    auto short_truth = [&](long frames) {
        return fail(kExitFailure, (truth_path.empty() ? input : truth_path) + ": ground truth has " +
                                      std::to_string(truth.size()) + " boxes, but the sequence has " +
                                      (frames < 0 ? std::string("more") : std::to_string(frames)) +
                                      " frames (--trim evaluates only the frames with a box)");
    };
    // Only an exact count can refuse the run this early. An estimate could be wrong, so for other
    // inputs the main loop checks as the frames arrive.
    if (!truth.empty() && source->count_is_exact() && expected_last > static_cast<long>(truth.size()))
        return short_truth(expected_last);
    // Once past this block, a run without --box has a truth box for its first frame.
    if (!truth.empty() && first > static_cast<long>(truth.size())) {
        if (o.trim || !o.have_box)
            return fail(kExitUsage, truth_path + ": no box for the starting frame " + std::to_string(first) +
                                        " (the ground truth has " + std::to_string(truth.size()) +
                                        "); start earlier or give --box");
        return short_truth(-1);
    }
    // The ground truth from the first selected frame on.
    std::vector<Box> truth_run(truth.begin() + std::min<size_t>(truth.size(), static_cast<size_t>(first - 1)),
                               truth.end());

    kem_rect start;
    // truth_run[0] exists whenever it is used: without --box, an empty truth and a start beyond
    // its last box have both been refused above.
    const Box start_box = o.have_box ? o.box : truth_run[0];
    const std::string box_source = o.have_box ? std::string("--box") : truth_path + ": line " + std::to_string(first);
    if (!start_rect(start_box, frame.width, frame.height, &start, &problem))
        return fail(kExitFailure, box_source + ": " + problem + "; give a box inside the frame");
    // The box as given, rounded but not cut to the frame, to compare with start. The edges are
    // rounded, not the size: x 10.4 and w 20.4 give a right edge of 31, where separate rounding
    // would give 30.
    const kem_rect rounded{static_cast<int32_t>(std::lround(start_box.x)), static_cast<int32_t>(std::lround(start_box.y)),
                           static_cast<int32_t>(std::lround(start_box.x + start_box.w)),
                           static_cast<int32_t>(std::lround(start_box.y + start_box.h))};
    if (rounded.left != start.left || rounded.top != start.top || rounded.right != start.right ||
        rounded.bottom != start.bottom) {
        char given[96];
        std::snprintf(given, sizeof given, "%g,%g,%g,%g", start_box.x, start_box.y, start_box.w, start_box.h);
        warn(o, box_source + ": the box " + given + " reaches outside the " + std::to_string(frame.width) + "x" +
                    std::to_string(frame.height) + " frame; tracking starts from the part inside, " + box_text(start));
    }

    // Opened only now because opening empties an existing file; a bad box or a short ground truth
    // leaves earlier results untouched.
    ResultWriter writer;
    if (!writer.open(out, o.json, input, &problem)) return fail(kExitFailure, problem);
    // Every return before close below leaves the render unclosed, and its destructor then removes
    // the PNG images of the failed run.
    Renderer renderer;
    if (!render.empty()) {
        RenderSettings settings;
        source->frame_rate(&settings.rate_num, &settings.rate_den);
        // A source without a usable rate gets 25 frames per second, since a rendered video needs
        // one.
        if (settings.rate_num <= 0 || settings.rate_den <= 0) {
            settings.rate_num = 25;
            settings.rate_den = 1;
        }
        // The first frame's range is set for the whole render.
        settings.full_range = frame.full_range;
        settings.codec = o.codec;
        if (!renderer.open(render, frame.width, frame.height, frame.format, settings, &problem))
            return fail(kExitFailure, problem);
    }

    kem_object_tracking_config config;
    // The defaults go in first; the callbacks set below would otherwise be overwritten.
    kem_object_tracking_get_default_config(&config);
    config.log_debug = log_debug;
    config.log_info = log_info;
    config.log_warning = log_warning;
    config.log_error = log_error;
    kem_object_tracking_internal* handle = nullptr;
    kem_err err = kem_object_tracking_create(&config, &handle);
    if (err != kem_success) return fail(kExitFailure, std::string("cannot create a tracker: ") + kem_err_to_string(err));
    // Destroys the tracker on every way out of the function from here on, including the many early
    // returns.
    struct HandleGuard {
        kem_object_tracking_internal* h;
        ~HandleGuard() { kem_object_tracking_destroy(h); }
    } guard{handle};
    err = kem_object_tracking_set_mode(handle, o.mode);
    if (err != kem_success) return fail(kExitFailure, std::string("cannot set the tracking mode: ") + kem_err_to_string(err));
    // The handle's own draws: the results do not depend on what else in the
    // process draws from lrand48.
    unsigned short state[3];
    // Set before the object is added, so that the same seed gives the same starting state for
    // everything the tracker does with the object.
    srand48_state(o.have_seed, o.seed, state);
    err = kem_object_tracking_set_random_state(handle, state);
    if (err != kem_success)
        return fail(kExitFailure, std::string("cannot set the tracker's draws: ") + kem_err_to_string(err));

    kem_image image = frame.image();
    err = kem_object_tracking_add_object(handle, &image, &start);
    if (err != kem_success)
        return fail(kExitFailure, "the library refused the starting box " + box_text(start) + ": " +
                                      kem_err_to_string(err) + " (give a box of at least a few pixels each way)");

    std::vector<Box> tracked;
    std::vector<double> times;
    Summary summary;
    summary.input = input;
    summary.width = frame.width;
    summary.height = frame.height;
    summary.format = format_name(frame.format);
    summary.demo = o.demo;
    Progress progress(!o.quiet, expected);
    double time_sum = 0;

    // Handles one frame's result, for the starting frame and the tracked ones alike. It uses the
    // current frame and index, so it has to run before the next read. On false the reason is in
    // problem.
    auto emit = [&](int is_tracked, int confidence, const kem_rect& r) -> bool {
        tracked.push_back(box_of(r));
        summary.tracked_frames += is_tracked ? 1 : 0;
        if (!writer.write(FrameRecord{index, frame.time, is_tracked, confidence, r})) {
            problem = (out.empty() ? std::string("standard output") : out) + ": write error";
            return false;
        }
        // Turns the frame number into a position in truth_run: with first 10, frame 12 is entry 2.
        // Past the last box the renderer gets null and draws no truth.
        const size_t k = static_cast<size_t>(index - first);
        const Box* t = k < truth_run.size() ? &truth_run[k] : nullptr;
        return render.empty() || renderer.write(frame, r, is_tracked != 0, confidence, t, &problem);
    };

    // The starting frame is reported as tracked with confidence 100 and the given box. The tracker
    // does not run on it, so tracked has one entry more than times.
    if (!emit(1, 100, start)) return fail(kExitFailure, problem);
    // The limit is tested before reading, so no frame beyond last is fetched; this matters for a
    // camera or a pipe.
    while (last < 0 || index < last) {
        const ReadResult rr = read_next();
        if (rr == ReadResult::error) return fail(kExitFailure, problem);
        if (rr == ReadResult::end) break;
        // Reached by inputs whose length was not known exactly: with 100 boxes, the arrival of
        // frame 101 shows that the ground truth is too short.
        if (!truth.empty() && index > static_cast<long>(truth.size())) {
            if (o.trim) break;
            return short_truth(-1);
        }
        // Taken again after each read, since read_next has put a new picture into frame.
        image = frame.image();
        kem_object_tracking_result result;
        std::memset(&result, 0, sizeof result);
        // Only the library call lies between the two clock readings, so reading, drawing and
        // writing do not count as tracking time.
        const double t0 = now_seconds();
        const int n = kem_object_tracking_run(handle, &image, &result, 1);
        const double ms = (now_seconds() - t0) * 1000.0;
        // A negative n is an error code, and 0 means that no result came back for the object. A
        // frame in which the object is merely out of sight still gives a result, with is_tracked
        // 0, and the run goes on.
        if (n < 0) return fail(kExitFailure, input + ": frame " + std::to_string(index) + ": tracking failed: " +
                                                 kem_err_to_string(n));
        if (n == 0) return fail(kExitFailure, input + ": frame " + std::to_string(index) + ": the tracker lost its object");
        times.push_back(ms);
        time_sum += ms;
        if (!emit(result.is_tracked, result.confidence, result.rect)) return fail(kExitFailure, problem);
        // Frames per second from milliseconds: 50 runs in 200 ms give 50 * 1000 / 200 = 250. Both
        // rates are 0 until some time has been measured.
        progress.update(index - first + 1, time_sum > 0 ? static_cast<double>(times.size()) * 1000.0 / time_sum : 0,
                        read_seconds > 0 ? static_cast<double>(frames_read) / read_seconds : 0);
    }
    progress.finish();
    // An input that broke off is not treated as an error yet: the frames read so far are still
    // summed up and written, and the exit code at the end tells of the break.
    const std::string cut = source->ended_early();

    summary.frames = index - first + 1;
    summary.timing = summarize_times(times);
    // The demo gets a rate of 0, for which summary_text leaves out its reading line.
    summary.decode_fps = read_seconds > 0 && dynamic_cast<DemoSource*>(source.get()) == nullptr
                             ? static_cast<double>(frames_read) / read_seconds
                             : 0;
    if (!truth_run.empty()) {
        summary.evaluation = evaluate(tracked, truth_run);
        // False when the object shows in none of the evaluated frames; the figures are then left
        // out and no plots are written.
        summary.evaluated = summary.evaluation.evaluated > 0;
    }
    // demo_reappear counts from the input's first frame and has to be shifted to the first one
    // tracked: 120 with first 21 becomes 100.
    if (o.demo) summary.refound_after = refound_after(tracked, truth_run, demo_reappear - static_cast<int>(first - 1));
    // The results are finished before the render is closed, so if they cannot be written, the
    // unclosed render is dropped as well.
    if (!writer.finish(summary, &problem)) return fail(kExitFailure, problem);
    if (!render.empty() && !renderer.close(&problem)) return fail(kExitFailure, problem);
    const std::string title = o.demo || o.input == "-" ? input : sequence_name(o.input);
    if (!plots.empty() && summary.evaluated && !write_plots(plots, title, summary.evaluation, &problem))
        return fail(kExitFailure, problem);

    if (!o.quiet) {
        const std::string text = summary_text(summary);
        // When the records went to standard output, the summary goes to standard error, so that a
        // program reading the CSV or JSON gets nothing else.
        if (!writer.to_stdout()) {
            std::fputs(text.c_str(), stdout);
            if (o.demo) {
                std::printf("  written: %s, %s, %s/success.svg, %s/precision.svg, %s/groundtruth_rect.txt\n",
                            out.c_str(), render.c_str(), plots.c_str(), plots.c_str(), kDemoDir);
            }
        } else {
            std::fputs(text.c_str(), stderr);
        }
    }
    // Comes last, after all outputs are complete: they are kept, but the run still reports failure
    // because frames are missing.
    if (!cut.empty())
        return fail(kExitFailure, input + ": " + cut + "; the results stop at frame " + std::to_string(index) +
                                      " (re-encode or re-download the file for the rest)");
    return kExitOk;
}

}  // namespace kemtrack
