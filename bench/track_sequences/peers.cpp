// OpenCV's MOSSE, KCF and CSRT trackers on the same frames as the kem handle, in the
// same process, for ratios taken in one run. Each frame is turned into a BGR
// image before any timing; only init (frame 0) and update calls are timed.
#include "peers.h"

#include <chrono>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>

namespace peers {

namespace {

cv::Mat bgr_of(const frames& f, long i) {
    const uint8_t* p = f.data + static_cast<size_t>(i) * f.frame_size;
    cv::Mat out;
    if (f.yuy2) {
        const cv::Mat src(f.height, f.width, CV_8UC2, const_cast<uint8_t*>(p));
        cv::cvtColor(src, out, cv::COLOR_YUV2BGR_YUY2);
    } else {
        const cv::Mat src(f.height * 3 / 2, f.width, CV_8UC1, const_cast<uint8_t*>(p));
        cv::cvtColor(src, out, cv::COLOR_YUV2BGR_NV12);
    }
    return out;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Times init on frame 0 and update on every later frame, keeping each box.
template <class Tracker, class Rect, class Init>
bool time_calls(Tracker& t, Rect b, const std::vector<cv::Mat>& bgr, run* out, Init init) {
    auto t0 = std::chrono::steady_clock::now();
    if (!init(b)) return false;
    out->init_ms = ms_since(t0);
    for (size_t i = 1; i < bgr.size(); ++i) {
        t0 = std::chrono::steady_clock::now();
        const bool ok = t.update(bgr[i], b);
        out->ms[i - 1] = ms_since(t0);
        out->found[i - 1] = ok;
        out->boxes[i - 1] = {static_cast<double>(b.x), static_cast<double>(b.y), static_cast<double>(b.width),
                             static_cast<double>(b.height)};
    }
    return true;
}

}  // namespace

bool available() { return true; }

const char* version() { return CV_VERSION; }

const char* name(kind k) { return k == kind::mosse ? "MOSSE" : (k == kind::kcf ? "KCF" : "CSRT"); }

bool track(kind k, const frames& f, run* out) {
    cv::setNumThreads(1);  // one thread, like the kem handle
    std::vector<cv::Mat> bgr(static_cast<size_t>(f.count));
    for (long i = 0; i < f.count; ++i) bgr[static_cast<size_t>(i)] = bgr_of(f, i);
    out->ms.assign(static_cast<size_t>(f.count > 0 ? f.count - 1 : 0), 0.0);
    out->found.assign(out->ms.size(), 0);
    out->boxes.assign(out->ms.size(), box());
    if (f.count < 1) return false;
    const int w = f.right - f.left, h = f.bottom - f.top;
    if (k == kind::mosse) {
        cv::Ptr<cv::legacy::Tracker> t = cv::legacy::TrackerMOSSE::create();
        return time_calls(*t, cv::Rect2d(f.left, f.top, w, h), bgr, out,
                          [&](cv::Rect2d& b) { return t->init(bgr[0], b); });
    }
    if (k == kind::csrt) {
        cv::Ptr<cv::TrackerCSRT> t = cv::TrackerCSRT::create();
        return time_calls(*t, cv::Rect(f.left, f.top, w, h), bgr, out, [&](cv::Rect& b) {
            t->init(bgr[0], b);
            return true;
        });
    }
    cv::Ptr<cv::TrackerKCF> t = cv::TrackerKCF::create();
    return time_calls(*t, cv::Rect(f.left, f.top, w, h), bgr, out, [&](cv::Rect& b) {
        t->init(bgr[0], b);
        return true;
    });
}

}  // namespace peers
