// The success and precision curves as SVG images.
#ifndef KEMTRACK_SVG_PLOT_H
#define KEMTRACK_SVG_PLOT_H

#include <string>
#include <vector>

#include "metrics.h"

namespace kemtrack {

// Writes success.svg and precision.svg into dir (created when missing).
bool write_plots(const std::string& dir, const std::string& title, const Evaluation& e, std::string* problem);

std::string success_svg(const std::string& title, const Evaluation& e);
std::string precision_svg(const std::string& title, const Evaluation& e);
// Any curve ys over xs, both axes 0 ... 1.
std::string curve_svg(const std::string& title, const std::string& x_label, const std::string& y_label,
                      const std::vector<double>& xs, const std::vector<double>& ys, const std::string& legend);

// Creates dir and its missing parents.
bool make_dirs(const std::string& dir, std::string* problem);

}  // namespace kemtrack

#endif
