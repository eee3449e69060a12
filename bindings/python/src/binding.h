// Declarations shared by the parts of the kem extension module.
#ifndef KEM_PYTHON_BINDING_H
#define KEM_PYTHON_BINDING_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include <kem/kem.h>

namespace py = pybind11;

namespace kempy {

// ---- gil.cpp: library calls without the GIL ----

// Releases the GIL for the scope of a library call (as py::gil_scoped_release)
// and counts the call, so that interpreter exit can wait for it. Once exit has
// begun, a new call keeps the GIL instead.
class WithoutGil {
public:
    WithoutGil();
    ~WithoutGil();
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

private:
    PyThreadState* state_ = nullptr;  // null: the GIL was kept
};

// True once the interpreter exits: calls that run long stop early.
bool exit_requested();

// Registers the atexit function that waits for calls in flight.
void install_exit_hook();

// ---- errors.cpp: the library's log lines and kem.Error ----

enum class LogLevel { debug = 10, info = 20, warning = 30, error = 40 };  // Python logging levels

struct LogLine {
    LogLevel level;
    std::string text;
};

// Installs the four process-wide sinks of the module's copy of the library.
// Every line a call logs is kept for the thread that made the call.
void install_log_sinks();

// The lines logged on this thread since the last call, moved out.
std::vector<LogLine> take_log_lines();

// Classes defined by the Python part of the package (kem.Error, kem.Result).
void set_python_classes(py::object error_class, py::object result_class);
// (x, y, w, h) of a library rectangle.
py::tuple box_tuple(const kem_rect& r);
// kem.Result(id, box_tuple(box), tracked, confidence).
py::object make_result(int id, const kem_rect& box, bool tracked, int confidence);

// Ends one library call (GIL held): hands this thread's log lines to the
// "kem" logger and, when code is negative, raises kem.Error naming the call,
// the code and the lines.
void finish_call(const char* call, kem_err code);

// ---- frames.cpp: numpy arrays as frames ----

// I420 and YV12 are planar 4:2:0, U plane first and V plane first.
enum class Layout { bgr, rgb, rgba, gray, nv12, nv21, i420, yv12, yuy2 };

const char* layout_name(Layout layout);
// The layout a format name stands for; ValueError naming arg otherwise.
Layout parse_layout(const std::string& name, const char* arg);

// A numpy array checked against a layout. The pixels stay where numpy keeps
// them; the array is held so that they live as long as the view.
struct FrameView {
    py::array array;
    Layout layout = Layout::bgr;
    int width = 0;
    int height = 0;
    const uint8_t* data = nullptr;
    int64_t stride = 0;    // bytes from one row to the next
    int64_t readable = 0;  // bytes readable from data on (whole rows at stride when the memory has them)
};

// The layout of an array when none is named: H x W x 3 is BGR, H x W gray,
// H x W x 2 YUY2; anything else needs a name (ValueError naming arg).
Layout infer_layout(const py::array& array, const char* arg);

// ImportError saying what to install when numpy cannot be imported.
void require_numpy();

// Checks dtype (TypeError), shape, strides and size (ValueError), each message
// starting with arg. Holds the GIL.
FrameView view_frame(const py::handle& object, const char* arg, Layout layout);

// A record of the library around the view's pixels (no copy). For the YUV
// layouts rows counts the whole array, chroma included.
kem_image image_of(const FrameView& view, kem_image_format format);

// A record the library reads whole (stride x rows bytes) with the view's
// picture: the view itself when its memory holds that much, else its rows
// packed into *copy (never read beyond the view). Planar 4:2:0 views are
// always read as their contiguous copy: each chroma row of such an array
// holds two rows of a plane, which the library would look for at half the
// stride; YV12 comes back with its planes swapped into the library's order
// (U first).
kem_image library_record(const FrameView& view, kem_image_format format, std::vector<uint8_t>* copy);

// Scratch images that turn any layout into a frame the tracker reads (NV12
// or YUY2). Runs without the GIL; not shared between threads.
class TrackerInput {
public:
    TrackerInput() = default;
    TrackerInput(const TrackerInput&) = delete;
    TrackerInput& operator=(const TrackerInput&) = delete;
    ~TrackerInput();

    // On success *out describes the frame to track; on failure *call names
    // the library call that failed.
    kem_err prepare(const FrameView& view, kem_image* out, const char** call);

private:
    kem_image rgba_{};
    kem_image nv12_{};
    std::vector<uint8_t> copy_;
};

// kem.convert; full_range picks the library's full-range NV12 / YUY2 conversions.
py::array convert(const py::handle& array, const std::string& src, const std::string& dst, bool full_range);

// ---- tracker.cpp, evaluate.cpp ----

// The library's tracking mode a Python mode argument names: "classic" or
// "accurate"; TypeError or ValueError starting with "mode: " otherwise.
int parse_mode(const py::object& mode);

void define_tracker(py::module_& m);
void define_evaluate(py::module_& m);

}  // namespace kempy

#endif
