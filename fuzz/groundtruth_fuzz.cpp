// Parses arbitrary text as a ground-truth file and evaluates the boxes
// against themselves: every accepted box is finite and not negative in size,
// and the figures stay within [0, 1].
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "groundtruth.h"
#include "metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<kemtrack::Box> boxes;
    std::string problem;
    if (!kemtrack::parse_groundtruth(text, &boxes, &problem)) {
        if (problem.empty()) std::abort();
        return 0;
    }
    if (boxes.empty()) std::abort();
    for (const kemtrack::Box& b : boxes)
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || !(b.w >= 0) || !(b.h >= 0)) std::abort();
    const kemtrack::Evaluation e = kemtrack::evaluate(boxes, boxes);
    for (double v : {e.auc, e.precision20, e.mean_iou})
        if (!(v >= 0 && v <= 1)) std::abort();
    return 0;
}
