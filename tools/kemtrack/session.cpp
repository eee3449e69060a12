#include "session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "demo_scene.h"
#include "image_folder.h"
#include "progress.h"
#include "raw_reader.h"
#include "render.h"
#include "report.h"
#include "svg_plot.h"
#include "y4m.h"

namespace kemtrack {

namespace {

const char kDemoDir[] = "kemtrack-demo";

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

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "kemtrack: %s\n", message.c_str());
    return code;
}

bool starts_with_y4m_magic(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[9] = {0};
    const bool yes = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
    std::fclose(f);
    return yes;
}

Box box_of(const kem_rect& r) {
    return Box{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
               static_cast<double>(r.bottom - r.top)};
}

// Opens the input the options name. Returns 0 or an exit code (message printed).
int open_source(const Options& o, std::unique_ptr<FrameSource>* source, std::string* default_truth,
                std::vector<Box>* demo_truth, int* demo_reappear) {
    std::string problem;
    if (o.demo) {
        auto demo = std::make_unique<DemoSource>(o.format);
        *demo_truth = demo->truth();
        *demo_reappear = demo->timeline().reappear;
        *source = std::move(demo);
        return kExitOk;
    }
    struct stat st;
    if (stat(o.input.c_str(), &st) != 0) return fail(kExitFailure, o.input + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
        if (o.raw_width) return fail(kExitUsage, "--size applies to raw input only, but " + o.input + " is a folder");
        auto folder = std::make_unique<ImageFolderSource>();
        if (!folder->open(o.input, o.format, &problem)) return fail(kExitFailure, problem);
        if (folder->cropped() && !o.quiet)
            std::fprintf(stderr, "kemtrack: %s: images are cut to an even size, %dx%d\n", o.input.c_str(),
                         folder->width(), folder->height());
        *default_truth = folder->groundtruth_path();
        *source = std::move(folder);
        return kExitOk;
    }
    // A regular file is sniffed; a pipe would lose its first bytes, so one
    // without --size is read as YUV4MPEG2 (as video tools write to pipes).
    const bool y4m = S_ISREG(st.st_mode) ? has_extension(o.input, ".y4m") || starts_with_y4m_magic(o.input)
                                         : !o.raw_width;
    if (y4m) {
        if (o.raw_width || o.have_format)
            return fail(kExitUsage, "--size and --format apply to raw input only; " + o.input +
                                        " is a .y4m file, whose header gives both");
        auto y4m = std::make_unique<Y4mReader>();
        if (!y4m->open(o.input, &problem)) return fail(kExitFailure, problem);
        *source = std::move(y4m);
        return kExitOk;
    }
    if (!o.raw_width || !o.have_format)
        return fail(kExitUsage, o.input + ": not a .y4m file or a folder; a raw file needs --size WxH and --format "
                                          "nv12|yuy2");
    auto raw = std::make_unique<RawReader>();
    if (!raw->open(o.input, o.raw_width, o.raw_height, o.format, &problem)) return fail(kExitFailure, problem);
    *source = std::move(raw);
    return kExitOk;
}

// Frames from the reappearance to the first one the tracker overlaps by half.
long refound_after(const std::vector<Box>& tracked, const std::vector<Box>& truth, int reappear) {
    for (size_t i = static_cast<size_t>(reappear); i < tracked.size() && i < truth.size(); ++i)
        if (!truth[i].empty() && iou(tracked[i], truth[i]) >= 0.5) return static_cast<long>(i) - reappear;
    return -1;
}

}  // namespace

bool start_rect(const Box& box, int width, int height, kem_rect* rect, std::string* problem) {
    if (box.empty()) {
        *problem = "the box is empty";
        return false;
    }
    const double l = std::max(0.0, std::round(box.x)), t = std::max(0.0, std::round(box.y));
    const double r = std::min(static_cast<double>(width), std::round(box.x + box.w));
    const double b = std::min(static_cast<double>(height), std::round(box.y + box.h));
    if (r - l < 1 || b - t < 1) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "the box %g,%g,%g,%g lies outside the %dx%d frame", box.x, box.y, box.w, box.h,
                      width, height);
        *problem = buf;
        return false;
    }
    rect->left = static_cast<int32_t>(l);
    rect->top = static_cast<int32_t>(t);
    rect->right = static_cast<int32_t>(r);
    rect->bottom = static_cast<int32_t>(b);
    return true;
}

int run_session(const Options& o) {
    g_verbose = o.verbose;
    std::unique_ptr<FrameSource> source;
    std::string default_truth;
    std::vector<Box> truth;
    int demo_reappear = -1;
    if (int rc = open_source(o, &source, &default_truth, &truth, &demo_reappear)) return rc;
    const std::string input = o.demo ? std::string("demo") : o.input;

    // Ground truth.
    std::string problem;
    std::string truth_path = o.groundtruth.empty() ? default_truth : o.groundtruth;
    if (!truth_path.empty() && !load_groundtruth(truth_path, &truth, &problem)) return fail(kExitFailure, problem);
    if (!o.plots.empty() && truth.empty()) return fail(kExitUsage, "--plots needs ground truth (--groundtruth FILE)");
    if (!o.have_box && truth.empty())
        return fail(kExitUsage, input + ": no starting box: give --box X,Y,W,H or --groundtruth FILE");

    // Where to stop: --frames and --trim; otherwise at the end of the input.
    long stop_at = o.max_frames;
    if (!truth.empty() && o.trim && (stop_at < 0 || static_cast<long>(truth.size()) < stop_at))
        stop_at = static_cast<long>(truth.size());
    const long count = source->frame_count();
    const long expected = count < 0 ? stop_at : (stop_at < 0 ? count : std::min(count, stop_at));
    auto short_truth = [&](long frames) {
        return fail(kExitFailure, (truth_path.empty() ? input : truth_path) + ": ground truth has " +
                                      std::to_string(truth.size()) + " boxes, but the sequence has " +
                                      (frames < 0 ? std::string("more") : std::to_string(frames)) +
                                      " frames (--trim evaluates only the frames with a box)");
    };
    const bool exact_count = dynamic_cast<Y4mReader*>(source.get()) == nullptr;
    if (!truth.empty() && exact_count && expected > static_cast<long>(truth.size())) return short_truth(expected);

    // Output files; the demo writes its own unless told otherwise.
    std::string out = o.out, render = o.render, plots = o.plots;
    if (o.demo) {
        if (!make_dirs(kDemoDir, &problem)) return fail(kExitFailure, problem);
        if (out.empty() && !o.json) out = std::string(kDemoDir) + "/tracking.csv";
        if (render.empty()) render = std::string(kDemoDir) + "/demo.y4m";
        if (plots.empty()) plots = kDemoDir;
        if (!save_groundtruth(std::string(kDemoDir) + "/groundtruth_rect.txt", truth, &problem))
            return fail(kExitFailure, problem);
    }

    Frame frame;
    ReadResult rr = source->next(&frame, &problem);
    if (rr == ReadResult::error) return fail(kExitFailure, problem);
    if (rr == ReadResult::end) return fail(kExitFailure, input + ": no frames");

    kem_rect start;
    const Box start_box = o.have_box ? o.box : truth[0];
    if (!start_rect(start_box, frame.width, frame.height, &start, &problem))
        return fail(kExitFailure, (o.have_box ? std::string("--box") : truth_path + ": line 1") + ": " + problem);

    ResultWriter writer;
    if (!writer.open(out, o.json, input, &problem)) return fail(kExitFailure, problem);
    Renderer renderer;
    if (!render.empty() && !renderer.open(render, frame.width, frame.height, frame.format, &problem))
        return fail(kExitFailure, problem);

    kem_object_tracking_config config;
    kem_object_tracking_get_default_config(&config);
    config.log_debug = log_debug;
    config.log_info = log_info;
    config.log_warning = log_warning;
    config.log_error = log_error;
    kem_object_tracking_internal* handle = nullptr;
    kem_err err = kem_object_tracking_create(&config, &handle);
    if (err != kem_success) return fail(kExitFailure, std::string("cannot create a tracker: ") + kem_err_to_string(err));
    struct HandleGuard {
        kem_object_tracking_internal* h;
        ~HandleGuard() { kem_object_tracking_destroy(h); }
    } guard{handle};

    kem_image image = frame.image();
    err = kem_object_tracking_add_object(handle, &image, &start);
    if (err != kem_success)
        return fail(kExitFailure, "the library refused the starting box " + std::to_string(start.left) + "," +
                                      std::to_string(start.top) + "," + std::to_string(start.right - start.left) +
                                      "," + std::to_string(start.bottom - start.top) + ": " + kem_err_to_string(err));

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

    auto emit = [&](long index, int is_tracked, int confidence, const kem_rect& r) -> bool {
        tracked.push_back(box_of(r));
        summary.tracked_frames += is_tracked ? 1 : 0;
        if (!writer.write(FrameRecord{index, is_tracked, confidence, r})) {
            problem = (out.empty() ? std::string("standard output") : out) + ": write error";
            return false;
        }
        const Box* t = static_cast<size_t>(index) <= truth.size() ? &truth[index - 1] : nullptr;
        return render.empty() || renderer.write(frame, r, is_tracked != 0, t, &problem);
    };

    long index = 1;
    if (!emit(index, 1, 100, start)) return fail(kExitFailure, problem);
    while (stop_at < 0 || index < stop_at) {
        rr = source->next(&frame, &problem);
        if (rr == ReadResult::error) return fail(kExitFailure, problem);
        if (rr == ReadResult::end) break;
        ++index;
        if (!truth.empty() && index > static_cast<long>(truth.size())) {
            if (o.trim) break;
            return short_truth(-1);
        }
        image = frame.image();
        kem_object_tracking_result result;
        std::memset(&result, 0, sizeof result);
        const double t0 = now_seconds();
        const int n = kem_object_tracking_run(handle, &image, &result, 1);
        const double ms = (now_seconds() - t0) * 1000.0;
        if (n < 0) return fail(kExitFailure, input + ": frame " + std::to_string(index) + ": tracking failed: " +
                                                 kem_err_to_string(n));
        if (n == 0) return fail(kExitFailure, input + ": frame " + std::to_string(index) + ": the tracker lost its object");
        times.push_back(ms);
        time_sum += ms;
        if (!emit(index, result.is_tracked, result.confidence, result.rect)) return fail(kExitFailure, problem);
        progress.update(index, time_sum > 0 ? static_cast<double>(times.size()) * 1000.0 / time_sum : 0);
    }
    progress.finish();

    summary.frames = index;
    summary.timing = summarize_times(times);
    if (!truth.empty()) {
        summary.evaluation = evaluate(tracked, truth);
        summary.evaluated = summary.evaluation.evaluated > 0;
    }
    if (o.demo) summary.refound_after = refound_after(tracked, truth, demo_reappear);
    if (!writer.finish(summary, &problem)) return fail(kExitFailure, problem);
    if (!render.empty() && !renderer.close(&problem)) return fail(kExitFailure, problem);
    if (!plots.empty() && summary.evaluated && !write_plots(plots, input, summary.evaluation, &problem))
        return fail(kExitFailure, problem);

    const std::string text = summary_text(summary);
    if (!writer.to_stdout()) {
        std::fputs(text.c_str(), stdout);
        if (o.demo) {
            std::printf("  written: %s, %s, %s/success.svg, %s/precision.svg, %s/groundtruth_rect.txt\n",
                        out.c_str(), render.c_str(), plots.c_str(), plots.c_str(), kDemoDir);
        }
    } else if (!o.quiet) {
        std::fputs(text.c_str(), stderr);
    }
    return kExitOk;
}

}  // namespace kemtrack
