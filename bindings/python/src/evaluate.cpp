// kem.evaluate's engine: one sequence in the common benchmark layout, read,
// tracked and scored with kemtrack's own reader, starting box and figures.
#include <chrono>
#include <cmath>
#include <cstring>

#include "binding.h"
#include "groundtruth.h"
#include "image_codec.h"
#include "image_folder.h"
#include "metrics.h"

namespace kempy {

namespace {

// Filled by run_sequence while the GIL is released, so it holds plain C++ values and no Python
// objects; evaluate_sequence turns it into lists afterwards. rects, tracked and confidence grow
// together, one entry per frame, with the starting box at index 0. ms gets an entry per tracker
// call, so a successful run of 10 frames has 10 rects and 9 times.
struct Run {
    std::string problem;  // empty on success
    int width = 0, height = 0;
    std::vector<kemtrack::Box> truth;
    std::vector<kem_rect> rects;
    std::vector<int> tracked;
    std::vector<int> confidence;
    std::vector<double> ms;
    kemtrack::Evaluation figures;
};

// right and bottom lie one past the box, so plain differences give its size: left 10, top 20,
// right 50, bottom 80 becomes x 10, y 20, width 40, height 60.
kemtrack::Box box_of(const kem_rect& r) {
    return kemtrack::Box{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
                         static_cast<double>(r.bottom - r.top)};
}

// kemtrack's run on a sequence folder in the given tracking mode: the first
// ground-truth box, every frame, the ground truth's length (trim) or the
// sequence's.
void run_sequence(const std::string& folder, kemtrack::PixelFormat format, int mode, bool trim, long long max_pixels,
                  Run* run) {
    using namespace kemtrack;
    // An alias of run->problem, which doubles as the failure flag: each failing path must leave
    // text in it, because the caller looks at nothing else.
    std::string& problem = run->problem;
    ImageFolderSource source;
    source.set_max_pixels(max_pixels, "max_pixels");
    if (!source.open(folder, format, &problem)) return;
    if (source.groundtruth_path().empty()) {
        problem = folder + ": no img/ folder with groundtruth_rect.txt beside it";
        return;
    }
    if (!load_groundtruth(source.groundtruth_path(), &run->truth, &problem)) return;
    std::vector<Box>& truth = run->truth;
    if (truth.empty()) {
        problem = source.groundtruth_path() + ": no boxes";
        return;
    }
    const long count = source.frame_count();
    // Boxes beyond the last frame are accepted, frames beyond the last box are not: 120 boxes for
    // 100 frames pass, while 100 boxes for 120 frames need trim.
    if (!trim && count > static_cast<long>(truth.size())) {
        problem = source.groundtruth_path() + ": ground truth has " + std::to_string(truth.size()) +
                  " boxes, but the sequence has " + std::to_string(count) +
                  " frames (trim=True evaluates only the frames with a box)";
        return;
    }
    Frame frame;
    ReadResult rr = source.next(&frame, &problem);
    if (rr != ReadResult::frame) {
        // Only the end of the sequence needs a message here; for an error, next was given problem
        // to fill.
        if (rr == ReadResult::end) problem = folder + ": no frames";
        return;
    }
    run->width = frame.width;
    run->height = frame.height;
    kem_rect start;
    if (!start_rect(truth[0], frame.width, frame.height, &start, &problem)) {
        problem = source.groundtruth_path() + ": line 1: " + problem;
        return;
    }
    // From here on the handle has to be destroyed on every way out, so the loop below leaves with
    // break, not return.
    kem_object_tracking_internal* handle = nullptr;
    kem_err rc = kem_object_tracking_create(nullptr, &handle);
    if (rc != kem_success) {
        problem = std::string("cannot create a tracker: ") + kem_err_to_string(rc);
        return;
    }
    // Draws of the handle's own, from a fresh process's state: the figures are
    // kemtrack's, whatever else runs in the process and on other threads.
    const unsigned short fresh[3] = {0, 0, 0};
    // Set before each step to name it. A step runs only if the one before succeeded, so at the
    // check below the text belongs to the step that set rc.
    const char* failed = "cannot set the tracker's draws: ";
    rc = kem_object_tracking_set_random_state(handle, fresh);
    if (rc == kem_success) {
        failed = "cannot set the tracking mode: ";
        rc = kem_object_tracking_set_mode(handle, mode);  // before the object: it applies to objects added later
    }
    kem_image image = frame.image();
    if (rc == kem_success) {
        failed = "the library refused the starting box: ";
        rc = kem_object_tracking_add_object(handle, &image, &start);
    }
    if (rc != kem_success) {
        kem_object_tracking_destroy(handle);
        problem = failed + std::string(kem_err_to_string(rc));
        return;
    }
    // Frame 0 is not tracked: its result is the starting box itself, which keeps index i of the
    // lists on frame i and lets the loop start at 1.
    run->rects.push_back(start);
    run->tracked.push_back(1);
    run->confidence.push_back(100);  // the starting box, as kemtrack reports it
    // -1 means run until the source ends. With trim and 3 boxes the loop takes indices 1 and 2,
    // which gives 3 results with the starting box.
    const long last = trim ? static_cast<long>(truth.size()) : -1;
    for (long index = 1; last < 0 || index < last; ++index) {
        // Interpreter exit waits for calls in flight, so a long sequence has to look once per
        // frame or it would hold up the exit.
        if (exit_requested()) {
            problem = folder + ": stopped, the interpreter is exiting";
            break;
        }
        rr = source.next(&frame, &problem);
        if (rr == ReadResult::error) break;
        // Unlike an error, the end leaves problem empty, so the run goes on to be scored.
        if (rr == ReadResult::end) break;
        image = frame.image();
        kem_object_tracking_result result;
        std::memset(&result, 0, sizeof result);
        // The clock spans the tracker call alone; reading the frame is already done.
        const auto t0 = std::chrono::steady_clock::now();
        const int n = kem_object_tracking_run(handle, &image, &result, 1);
        run->ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // There is room for one result and one object was added, so 1 is the only good count. A
        // negative n is an error code. The message counts frames from 1: index 1 is frame 2.
        if (n != 1) {
            problem = folder + ": frame " + std::to_string(index + 1) + ": tracking failed: " +
                      (n < 0 ? kem_err_to_string(n) : "the tracker lost its object");
            break;
        }
        // A result with is_tracked 0 is recorded and scored like the others.
        run->rects.push_back(result.rect);
        run->tracked.push_back(result.is_tracked);
        run->confidence.push_back(result.confidence);
    }
    kem_object_tracking_destroy(handle);
    if (!problem.empty()) return;
    std::vector<Box> boxes;
    for (const kem_rect& r : run->rects) boxes.push_back(box_of(r));
    run->figures = evaluate(boxes, truth);
}

// ValueError with a message of file-system bytes: bytes that are not UTF-8
// shown as \xNN escapes.
[[noreturn]] void raise_value_error(const std::string& message) {
    // On failure text is null and Python's own error is already set, so the throw below carries
    // that one instead.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
    if (text) {
        PyErr_SetObject(PyExc_ValueError, text);
        // PyErr_SetObject takes its own reference, so the one from decoding is released here.
        Py_DECREF(text);
    }
    throw py::error_already_set();
}

// folder: the path's bytes (str paths as UTF-8).
py::dict evaluate_sequence(const std::string& folder, const std::string& format_name, bool trim, long long max_pixels,
                           const py::object& mode) {
    if (folder.find('\0') != std::string::npos)
        throw py::value_error("sequence: the path " + std::string(py::repr(py::bytes(folder))) + " holds a NUL byte");
    kemtrack::PixelFormat format;
    if (!kemtrack::parse_format(format_name, &format))
        throw py::value_error("format: '" + format_name + "' is not nv12 or yuy2");
    if (max_pixels < 1 || max_pixels > kemtrack::kLargestMaxPixels)
        throw py::value_error("max_pixels: " + std::to_string(max_pixels) + " is not in 1 ... 16384 * 16384");
    // Done before the GIL is released, since it reads a Python object; run_sequence gets only the
    // int.
    const int tracking_mode = parse_mode(mode);
    Run run;
    {
        // The inner scope ends before finish_call, which needs the GIL back to call Python's
        // logging.
        WithoutGil nogil;
        run_sequence(folder, format, tracking_mode, trim, max_pixels, &run);
    }
    // Passes success even when the run failed: this only hands over the log lines, which are kept
    // per thread and would otherwise turn up in this thread's next call. The failure itself is
    // raised below as ValueError.
    finish_call("kem.evaluate", kem_success);
    if (!run.problem.empty()) raise_value_error(run.problem);

    py::list boxes, tracked, confidence, iou;
    for (size_t i = 0; i < run.rects.size(); ++i) {
        const kem_rect& r = run.rects[i];
        boxes.append(box_tuple(r));
        tracked.append(run.tracked[i] != 0);
        confidence.append(run.confidence[i]);
        // Frames without a usable box get NaN, so that iou stays as long as boxes.
        if (i < run.truth.size() && !run.truth[i].empty())
            iou.append(kemtrack::iou(box_of(r), run.truth[i]));
        else
            iou.append(NAN);
    }
    const kemtrack::Evaluation& e = run.figures;
    const kemtrack::Timing t = kemtrack::summarize_times(run.ms);
    py::dict d;
    d["width"] = run.width;
    d["height"] = run.height;
    d["format"] = format_name;
    d["mode"] = mode.cast<std::string>();
    d["frames"] = static_cast<long>(run.rects.size());
    d["boxes"] = boxes;
    d["tracked"] = tracked;
    d["confidence"] = confidence;
    d["iou"] = iou;
    d["evaluated_frames"] = e.evaluated;
    // With no frame evaluated there is no figure to give, and NaN keeps that apart from a real
    // score of 0.
    d["auc"] = e.evaluated ? py::object(py::float_(e.auc)) : py::object(py::float_(NAN));
    d["precision20"] = e.evaluated ? py::object(py::float_(e.precision20)) : py::object(py::float_(NAN));
    d["mean_iou"] = e.evaluated ? py::object(py::float_(e.mean_iou)) : py::object(py::float_(NAN));
    d["success"] = py::cast(e.success);
    d["precision"] = py::cast(e.precision);
    d["ms_median"] = t.median_ms;
    d["ms_mean"] = t.mean_ms;
    return d;
}

}  // namespace

void define_evaluate(py::module_& m) {
    m.def("_evaluate", &evaluate_sequence, py::arg("sequence"), py::arg("format") = "nv12", py::arg("trim") = false,
          py::arg("max_pixels") = kemtrack::kDefaultMaxPixels, py::arg("mode") = "classic",
          "The engine of kem.evaluate: a dict of per-frame results and figures.");
    // Takes any object, so that parse_mode words the error and not pybind11's argument conversion.
    m.def(
        "_check_mode", [](const py::object& mode) { parse_mode(mode); }, py::arg("mode"),
        "Raises kem.Tracker's TypeError or ValueError for a mode it does not take.");
    // c_style makes pybind11 supply contiguous rows, copying if it must, so the writer can take a
    // bare pointer without a stride.
    m.def(
        "_write_png",
        [](const std::string& path, const py::array_t<uint8_t, py::array::c_style>& rgb) {
            // The dimension count is tested first because shape(2) does not exist on a 2-D array.
            if (rgb.ndim() != 3 || rgb.shape(2) != 3) throw py::value_error("rgb: expected an H x W x 3 array");
            std::string problem;
            // Width is the second dimension: a 480 x 640 x 3 array is written as 640 wide and 480
            // high.
            if (!kemtrack::write_png(path, rgb.data(), static_cast<int>(rgb.shape(1)), static_cast<int>(rgb.shape(0)),
                                     &problem))
                throw py::value_error(problem);
        },
        py::arg("path"), py::arg("rgb"), "Writes an RGB image as PNG with kemtrack's writer (for tests and examples).");
}

}  // namespace kempy
