// Small hand-painted frames for the colour tracker tests, in NV12 and YUY2 at
// once (the chroma of each 2 x 2 block is the colour painted at its top-left
// pixel, in both formats), and a tracker record that cleans up after itself.
#ifndef KEM_TESTS_TRACKER_FIXTURE_H
#define KEM_TESTS_TRACKER_FIXTURE_H

#include <cstdint>
#include <vector>

#include "tracker/histogram.h"
#include "tracker/tracker_record.h"

namespace kemtest {

struct yuv {
    uint8_t y, u, v;
};

struct painted_frame {
    int width, height;
    std::vector<uint8_t> nv12;
    std::vector<uint8_t> yuy2;

    painted_frame(int w, int h, yuv c = {128, 128, 128})
        : width(w), height(h), nv12(static_cast<size_t>(w) * h + static_cast<size_t>(w) * ((h + 1) / 2)),
          yuy2(static_cast<size_t>(2 * w) * h) {
        paint(0, 0, w, h, c);
    }

    // Luma of every pixel in the rectangle; chroma of every block whose top-left pixel is in it.
    void paint(int x, int y, int w, int h, yuv c) {
        for (int r = y; r < y + h; ++r) {
            for (int col = x; col < x + w; ++col) {
                if (r < 0 || col < 0 || r >= height || col >= width) continue;
                nv12[static_cast<size_t>(r) * width + col] = c.y;
                yuy2[static_cast<size_t>(r) * 2 * width + 2 * col] = c.y;
                if ((r & 1) || (col & 1)) continue;
                uint8_t* uv = &nv12[static_cast<size_t>(width) * height + static_cast<size_t>(r / 2) * width + col];
                uv[0] = c.u;
                if (col + 1 < width) uv[1] = c.v;
                for (int rr = r; rr < r + 2 && rr < height; ++rr) {
                    uint8_t* g = &yuy2[static_cast<size_t>(rr) * 2 * width + 2 * col];
                    g[1] = c.u;
                    if (col + 1 < width) g[3] = c.v;
                }
            }
        }
    }

    const uint8_t* data(int format) const { return format == 1 ? nv12.data() : yuy2.data(); }
};

// A tracker record, destroyed with the test.
struct tracker_holder {
    object_tracker* ot = nullptr;
    tracker_holder() { object_tracker_create(&ot); }
    ~tracker_holder() {
        if (ot) object_tracker_destroy(&ot);
    }
    tracker_holder(const tracker_holder&) = delete;
    tracker_holder& operator=(const tracker_holder&) = delete;
    object_tracker* operator->() const { return ot; }
};

inline float bin_total(const histogram_t& h) {
    double s = 0;
    for (float b : h.bins) s += b;
    return static_cast<float>(s);
}

}  // namespace kemtest

#endif
