// kem._kem: the extension module behind the kem package.
#include "binding.h"

// The body runs when kem._kem is first imported. The name _kem has to match the built extension's
// file name, since Python looks up the init function by it. A C++ exception leaving the body makes
// the import fail with ImportError.
PYBIND11_MODULE(_kem, m) {
    m.doc() = "The kem library's tracking handle, frame conversions and sequence evaluation (see the kem package).";
    kempy::install_log_sinks();
    // atexit calls its functions in reverse order of registration. Functions registered after this
    // import therefore run before wait_for_calls, while calls still release the GIL as usual;
    // those registered earlier run after it, when the exiting thread keeps the GIL through its
    // library calls.
    kempy::install_exit_hook();

    m.def("_set_classes", &kempy::set_python_classes, py::arg("error"), py::arg("result"),
          "Hands the extension the package's kem.Error and kem.Result classes.");
    kempy::define_tracker(m);
    kempy::define_evaluate(m);

    m.def(
        "convert",
        [](const py::handle& array, const std::string& src, const std::string& dst, bool full_range) {
            return kempy::convert(array, src, dst, full_range);
        },
        py::arg("array"), py::arg("src"), py::arg("dst"), py::arg("full_range") = false,
        R"(convert(array, src, dst, full_range=False) -> numpy.ndarray

Converts an image between two formats with the library's converters. src and
dst are format names (see kem.FORMATS); "bgr" and "rgb" are repacked to and
from the library's RGBA, and two YUV formats convert through RGBA, as the
library does it. Between RGB and YUV the conversion is BT.601 studio range,
or with full_range the library's full-range one (NV12 and YUY2 only), which
is what kem.Tracker and kemtrack use for RGB pictures:
kem.convert(bgr, "bgr", "nv12", full_range=True) is the NV12 they track.
Gray is full range. The result is a new array in the layout of dst (NV12,
NV21, I420 and YV12 as (H * 3 / 2) x W, YUY2 as H x W x 2). "i420" has the U
plane first (OpenCV's I420, the library's own YV12), "yv12" the V plane first
(OpenCV's and Android's YV12); between the two only the planes move. A view
gives its contiguous copy's result.)");
    m.def(
        "reset_random_draws", [] { kem_detector_reset_random_draws(); },
        R"(reset_random_draws()

Restarts the C library's process-wide lrand48 sequence where a freshly
started process has it. Only trackers made with seed="process" draw from it
(every other tracker, and kem.evaluate, has draws of its own): tracking the
same frames with one after a reset gives the same results as in a new
process, as a C program gets them.)");
    m.def(
        "version",
        [] {
            // The numbers come from the default configuration the library fills in at run time, so
            // they are those of the library actually linked, not of the headers. Fields 1, 4 and 2
            // give "1.4.2".
            kem_object_tracking_config c;
            kem_object_tracking_get_default_config(&c);
            return std::to_string(c.version.major) + "." + std::to_string(c.version.minor) + "." +
                   std::to_string(c.version.patch);
        },
        "version() -> str\n\nThe version of the library inside the package.");
    m.def(
        "error_name", [](int code) { return std::string(kem_err_to_string(code)); }, py::arg("code"),
        "error_name(code) -> str\n\nThe library's name of a result code (\"kem_err_nomem\", ...).");
}
