// The library's log lines, kept per thread while the GIL is released, then
// handed to Python's "kem" logger and attached to kem.Error.
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "binding.h"

namespace kempy {

namespace {

thread_local std::vector<LogLine> t_lines;

// Owned by the module for the life of the process (never destroyed, so that
// interpreter shutdown does not run Python code from a static destructor).
py::object* g_error_class = nullptr;
py::object* g_result_class = nullptr;

void keep(LogLevel level, const char* format, va_list args) {
    char buf[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        t_lines.push_back({level, std::string(buf, static_cast<size_t>(n))});
        return;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    t_lines.push_back({level, std::move(text)});
}

void sink_debug(const char* format, va_list args) { keep(LogLevel::debug, format, args); }
void sink_info(const char* format, va_list args) { keep(LogLevel::info, format, args); }
void sink_warning(const char* format, va_list args) { keep(LogLevel::warning, format, args); }
void sink_error(const char* format, va_list args) { keep(LogLevel::error, format, args); }

}  // namespace

void install_log_sinks() {
    kem_log_set_external_debug(sink_debug);
    kem_log_set_external_info(sink_info);
    kem_log_set_external_warning(sink_warning);
    kem_log_set_external_error(sink_error);
}

std::vector<LogLine> take_log_lines() {
    std::vector<LogLine> lines;
    lines.swap(t_lines);
    return lines;
}

void set_python_classes(py::object error_class, py::object result_class) {
    if (!g_error_class) g_error_class = new py::object();
    if (!g_result_class) g_result_class = new py::object();
    *g_error_class = std::move(error_class);
    *g_result_class = std::move(result_class);
}

py::tuple box_tuple(const kem_rect& r) {
    return py::make_tuple(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

py::object make_result(int id, const kem_rect& box, bool tracked, int confidence) {
    if (!g_result_class || !*g_result_class) throw std::runtime_error("kem._kem: the kem package is not initialised");
    // tuple.__new__ of the class, as its own constructor ends: no Python code
    // runs, so nothing here gives the GIL away.
    const py::tuple args = py::make_tuple(py::make_tuple(id, box_tuple(box), tracked, confidence));
    PyObject* r = PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(g_result_class->ptr()), args.ptr(), nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

void finish_call(const char* call, kem_err code) {
    std::vector<LogLine> lines = take_log_lines();
    if (!lines.empty()) {
        py::object logger = py::module_::import("logging").attr("getLogger")("kem");
        for (const LogLine& l : lines) logger.attr("log")(static_cast<int>(l.level), "%s", l.text);
    }
    if (code >= 0) return;
    if (!g_error_class || !*g_error_class)  // the package has not handed its classes over yet
        throw std::runtime_error(std::string(call) + " failed: " + kem_err_to_string(code));
    py::list texts;
    for (const LogLine& l : lines)
        if (l.level == LogLevel::error) texts.append(l.text);
    PyErr_SetObject(g_error_class->ptr(),
                    (*g_error_class)(call, code, kem_err_to_string(code), texts, kem_err_describe(code)).ptr());
    throw py::error_already_set();
}

}  // namespace kempy
