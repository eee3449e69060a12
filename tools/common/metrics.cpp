/*
 * Scores tracked boxes against ground truth and condenses frame times. evaluate pairs the two
 * lists by index, first counts the frames that pass each threshold, then divides the counts by the
 * number of evaluated frames. With no such frame, the curves keep their full length and stay zero.
 */
#include "metrics.h"

#include <algorithm>
#include <cmath>

namespace kemtrack {

double iou(const Box& a, const Box& b) {
    if (a.empty() || b.empty()) return 0;
    // Two 10x10 boxes shifted by 5 in x give iw = 5 and ih = 10, so the result is 50 / (200 - 50)
    // = 1/3.
    const double iw = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double ih = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    if (iw <= 0 || ih <= 0) return 0;
    const double inter = iw * ih;
    const double uni = a.w * a.h + b.w * b.h - inter;
    // Rounding can put the ratio of two equal boxes an ulp above 1.
    return uni > 0 ? std::min(1.0, inter / uni) : 0;
}

double centre_error(const Box& a, const Box& b) {
    const double dx = (a.x + a.w / 2) - (b.x + b.w / 2);
    const double dy = (a.y + a.h / 2) - (b.y + b.h / 2);
    return std::sqrt(dx * dx + dy * dy);
}

Evaluation evaluate(const std::vector<Box>& tracked, const std::vector<Box>& truth) {
    Evaluation e;
    e.frames = static_cast<long>(std::min(tracked.size(), truth.size()));
    e.success.assign(kSuccessSteps, 0.0);
    e.precision.assign(kPrecisionSteps, 0.0);
    double iou_sum = 0;
    for (long i = 0; i < e.frames; ++i) {
        if (truth[i].empty()) continue;
        ++e.evaluated;
        const double o = iou(tracked[i], truth[i]);
        // A tracker box without area has no centre; it never counts as precise.
        const double c = tracked[i].empty() ? INFINITY : centre_error(tracked[i], truth[i]);
        iou_sum += o;
        // The comparison is strict and iou never exceeds 1, so the last step (threshold 1) stays 0
        // and even perfect tracking gives an auc of 20/21.
        for (int k = 0; k < kSuccessSteps; ++k)
            if (o > k / 20.0) e.success[k] += 1;
        for (int k = 0; k < kPrecisionSteps; ++k)
            if (c <= k) e.precision[k] += 1;
    }
    if (e.evaluated == 0) return e;
    const double n = static_cast<double>(e.evaluated);
    double sum = 0;
    for (double& s : e.success) {
        s /= n;
        sum += s;
    }
    for (double& p : e.precision) p /= n;
    e.auc = sum / kSuccessSteps;
    e.precision20 = e.precision[kPrecisionPixels];
    e.mean_iou = iou_sum / n;
    return e;
}

Timing summarize_times(std::vector<double> ms) {
    Timing t;
    if (ms.empty()) return t;
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    // Needs the sorted order: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    t.median_ms = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    double sum = 0;
    for (double v : ms) sum += v;
    t.mean_ms = sum / static_cast<double>(n);
    t.fps = t.mean_ms > 0 ? 1000.0 / t.mean_ms : 0;
    return t;
}

}  // namespace kemtrack
