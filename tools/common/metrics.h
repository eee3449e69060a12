// One-pass evaluation figures: overlap (IoU) and centre error per frame, the
// success and precision curves, and the tracker's time per frame.
#ifndef KEMTRACK_METRICS_H
#define KEMTRACK_METRICS_H

#include <vector>

#include "groundtruth.h"

namespace kemtrack {

double iou(const Box& a, const Box& b);
double centre_error(const Box& a, const Box& b);

constexpr int kSuccessSteps = 21;    // IoU thresholds 0, 0.05, ..., 1
constexpr int kPrecisionSteps = 51;  // centre-error thresholds 0, 1, ..., 50 pixels
constexpr int kPrecisionPixels = 20;

struct Evaluation {
    long frames = 0;     // frames compared (the shorter of both lists)
    long evaluated = 0;  // of these, frames whose ground truth shows the object
    std::vector<double> success;    // share of evaluated frames with IoU > threshold i / 20
    std::vector<double> precision;  // share of evaluated frames with centre error <= i pixels
    double auc = 0;                 // mean of success
    double precision20 = 0;         // precision at 20 pixels
    double mean_iou = 0;
};

// Compares tracked boxes with ground truth frame by frame. Frames whose ground
// truth is empty (object absent) are left out.
Evaluation evaluate(const std::vector<Box>& tracked, const std::vector<Box>& truth);

struct Timing {
    double median_ms = 0;
    double mean_ms = 0;
    double fps = 0;  // 1000 / mean_ms
};

Timing summarize_times(std::vector<double> ms);

}  // namespace kemtrack

#endif
