// The success and precision curves as SVG images.
#ifndef KEMTRACK_SVG_PLOT_H
#define KEMTRACK_SVG_PLOT_H

#include <string>

#include "metrics.h"

namespace kemtrack {

// Writes success.svg and precision.svg into dir (created when missing).
bool write_plots(const std::string& dir, const std::string& title, const Evaluation& e, std::string* problem);

std::string success_svg(const std::string& title, const Evaluation& e);
std::string precision_svg(const std::string& title, const Evaluation& e);

// Creates dir and its missing parents.
bool make_dirs(const std::string& dir, std::string* problem);

}  // namespace kemtrack

#endif
