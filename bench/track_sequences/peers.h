// Peer trackers (OpenCV's MOSSE, KCF and CSRT) on the benchmark's frames. Built with
// peers.cpp where OpenCV is found, with peers_none.cpp elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace peers {

enum class kind { mosse, kcf, csrt };
constexpr int kinds = 3;

// A sequence as the benchmark holds it: count frames of frame_size bytes, NV12
// or YUY2, and the first frame's box (left, top inclusive; right, bottom
// exclusive).
struct frames {
    const uint8_t* data = nullptr;
    size_t frame_size = 0;
    long count = 0;
    int width = 0, height = 0;
    bool yuy2 = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct box {
    double x = 0, y = 0, w = 0, h = 0;
};

struct run {
    double init_ms = 0;
    std::vector<double> ms;   // frames 1 ... count-1
    std::vector<char> found;  // the peer's own "found" answer
    std::vector<box> boxes;
};

bool available();
const char* version();  // the OpenCV version text, "" without OpenCV
const char* name(kind k);
bool track(kind k, const frames& f, run* out);

}  // namespace peers
