/*
 * Draws line charts as SVG text and writes them to disk. write_plots makes the folder, turns one
 * Evaluation into a success and a precision image, and saves both. The two builders and curve_svg
 * pass their points to chart, which appends elements to one string, so later ones paint over
 * earlier ones. The functions that touch the disk return false on failure, with a message in
 * *problem.
 */
#include "svg_plot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "printable.h"

namespace kemtrack {

namespace {

constexpr double kWidth = 520, kHeight = 400;
// The margins leave a plot area of 520 - 64 - 24 = 432 by 400 - 44 - 56 = 300 units.
constexpr double kLeft = 64, kRight = 24, kTop = 44, kBottom = 56;

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : valid_utf8(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A line chart of ys over xs with both axes from 0 to x_max / 1, grid lines at
// x_ticks and every 0.1 of y, and a marker at (mark_x, its y).
std::string chart(const std::string& title, const std::string& x_label, const std::string& y_label,
                  const std::vector<double>& xs, const std::vector<double>& ys, double x_max, double x_tick,
                  const std::string& legend, double mark_x) {
    // ys needs at least as many values as xs, because the polyline indexes both with the same i.
    const double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;
    auto px = [&](double x) { return kLeft + x / x_max * pw; };
    // SVG's y grows downwards, so y is flipped: 1 lands at 44, the top edge, and 0 at 344, the
    // bottom edge.
    auto py = [&](double y) { return kTop + (1 - y) * ph; };
    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
         "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s += "<text x=\"" + num(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" + escape(title) +
         "</text>\n";
    for (int i = 0; i <= 10; ++i) {
        const double y = i / 10.0;
        s += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(py(y)) + "\" x2=\"" + num(kLeft + pw) + "\" y2=\"" +
             num(py(y)) + "\" stroke=\"#ddd\"/>\n";
        s += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(py(y) + 4) + "\" text-anchor=\"end\">" + num(y).substr(0, 3) +
             "</text>\n";
    }
    // Repeated addition of x_tick gathers rounding error; the tolerance keeps the last grid line
    // when the sum ends a hair above x_max.
    for (double x = 0; x <= x_max + 1e-9; x += x_tick) {
        s += "<line x1=\"" + num(px(x)) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(px(x)) + "\" y2=\"" +
             num(kTop + ph) + "\" stroke=\"#ddd\"/>\n";
        char label[16];
        std::snprintf(label, sizeof label, x_max > 1 ? "%.0f" : "%.1f", x);
        s += "<text x=\"" + num(px(x)) + "\" y=\"" + num(kTop + ph + 18) + "\" text-anchor=\"middle\">" + label +
             "</text>\n";
    }
    s += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(pw) + "\" height=\"" + num(ph) +
         "\" fill=\"none\" stroke=\"black\"/>\n";
    s += "<text x=\"" + num(kLeft + pw / 2) + "\" y=\"" + num(kHeight - 14) + "\" text-anchor=\"middle\">" +
         escape(x_label) + "</text>\n";
    s += "<text transform=\"translate(16 " + num(kTop + ph / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         escape(y_label) + "</text>\n";
    s += "<polyline fill=\"none\" stroke=\"#c0392b\" stroke-width=\"2\" points=\"";
    for (size_t i = 0; i < xs.size(); ++i) s += num(px(xs[i])) + "," + num(py(ys[i])) + " ";
    s += "\"/>\n";
    // A negative mark_x means no marker. Otherwise it goes to the first point at or beyond mark_x,
    // or to the last point when none reaches it.
    if (mark_x >= 0) {
        size_t k = 0;
        while (k + 1 < xs.size() && xs[k] < mark_x) ++k;
        s += "<circle cx=\"" + num(px(xs[k])) + "\" cy=\"" + num(py(ys[k])) + "\" r=\"4\" fill=\"#c0392b\"/>\n";
    }
    s += "<text x=\"" + num(kLeft + pw - 8) + "\" y=\"" + num(kTop + 18) + "\" text-anchor=\"end\">" + escape(legend) +
         "</text>\n";
    s += "</svg>\n";
    return s;
}

bool write_text(const std::string& path, const std::string& text, std::string* problem) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *problem = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show up only here. It stands
    // first in the condition so that the file is closed after a short write too.
    if (std::fclose(f) != 0 || !ok) {
        *problem = path + ": write error";
        return false;
    }
    return true;
}

}  // namespace

std::string curve_svg(const std::string& title, const std::string& x_label, const std::string& y_label,
                      const std::vector<double>& xs, const std::vector<double>& ys, const std::string& legend) {
    return chart(title, x_label, y_label, xs, ys, 1.0, 0.1, legend, -1);
}

std::string success_svg(const std::string& title, const Evaluation& e) {
    std::vector<double> xs;
    // Thresholds run in steps of 0.05, so entry 10 of e.success belongs to an overlap of 0.5.
    for (int i = 0; i < kSuccessSteps; ++i) xs.push_back(i / 20.0);
    return chart("Success plot: " + title, "Overlap threshold (IoU)", "Share of frames", xs, e.success, 1.0, 0.1,
                 "AUC " + num(e.auc).substr(0, 5), -1);
}

std::string precision_svg(const std::string& title, const Evaluation& e) {
    std::vector<double> xs;
    for (int i = 0; i < kPrecisionSteps; ++i) xs.push_back(i);
    // The axis ends at the last threshold, which puts the final point on the right edge.
    return chart("Precision plot: " + title, "Centre error threshold (pixels)", "Share of frames", xs, e.precision,
                 kPrecisionSteps - 1, 10, "at 20 px: " + num(e.precision20), kPrecisionPixels);
}

// Creates the path from the top down: "a/b/c" makes a, then a/b, then a/b/c. The search starts one
// past the previous slash, so the leading slash of an absolute path is not taken for a folder of
// its own.
bool make_dirs(const std::string& dir, std::string* problem) {
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty()) continue;
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            *problem = path + ": cannot create folder: " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    // EEXIST above also covers a plain file of that name, so the end result is checked to be a
    // folder; an empty dir fails here too.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *problem = dir + ": not a folder";
        return false;
    }
    return true;
}

bool write_plots(const std::string& dir, const std::string& title, const Evaluation& e, std::string* problem) {
    if (!make_dirs(dir, problem)) return false;
    // When the first file cannot be written the second is not tried, and *problem keeps the first
    // message.
    return write_text(dir + "/success.svg", success_svg(title, e), problem) &&
           write_text(dir + "/precision.svg", precision_svg(title, e), problem);
}

}  // namespace kemtrack
