// Frames whose rows are an odd number of pixels long: the tracker reads them as
// any other frame and only the bytes a row's last pair would take from past
// the end of the buffer (the last chroma row of NV12, the last row of YUY2)
// are taken from inside it. Boxes that end at the last column track like boxes
// in frames of even rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_object_tracking.h"

namespace {

constexpr int kHeight = 480;
constexpr int kSide = 40;  // below the size at which the tracker reduces frames
constexpr int kStep = 2;   // pixels the object moves left per frame
constexpr int kLag = 4;    // a box's centre may trail the object's by up to two steps

// A textured background and a red object of w x kSide pixels whose left column
// is x0; the buffer
// is exactly as long as the layout, so that a read past it shows in the
// sanitizer builds.
struct OddFrame {
    std::vector<uint8_t> bytes;
    kem_image img;

    OddFrame(kem_image_format fmt, int width, int x0, int w, int y0) {
        const int stride = fmt == kem_image_format_nv12 ? width : 2 * width;
        const size_t n = fmt == kem_image_format_nv12 ? static_cast<size_t>(stride) * kHeight * 3 / 2
                                                        : static_cast<size_t>(stride) * kHeight;
        bytes.assign(n, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < width; ++x) {
                const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + kSide;
                // Four quadrants of their own colours give the search a slope.
                const int q = in ? ((x - x0) * 2 / w) + 2 * ((y - y0) * 2 / kSide) : 0;
                const uint8_t Y = in ? static_cast<uint8_t>(40 + 40 * q) : static_cast<uint8_t>(110 + ((x * 7 + y * 13) % 40));
                const uint8_t U = in ? static_cast<uint8_t>(q & 1 ? 200 : 60) : static_cast<uint8_t>(120 + ((x / 8 + y / 8) % 3) * 4);
                const uint8_t V = in ? static_cast<uint8_t>(q & 2 ? 210 : 50) : static_cast<uint8_t>(126 + ((x / 16) % 2) * 4);
                if (fmt == kem_image_format_nv12) {
                    bytes[static_cast<size_t>(y) * stride + x] = Y;
                    if (!(x & 1) && !(y & 1)) {
                        uint8_t* c = &bytes[static_cast<size_t>(stride) * kHeight + static_cast<size_t>(y / 2) * stride + x];
                        c[0] = U;
                        if (x + 1 < width) c[1] = V;
                    }
                } else {
                    uint8_t* row = &bytes[static_cast<size_t>(y) * stride];
                    row[2 * x] = Y;
                    row[4 * (x / 2) + ((x & 1) ? 3 : 1)] = (x & 1) ? V : U;
                }
            }
        img = {bytes.data(), static_cast<uint32_t>(n), width, kHeight, fmt, stride, 0};
    }
};

}  // namespace

TEST(OddRows, BoxesAtTheLastColumnTrackAsWithEvenRows) {
    struct {
        const char* name;
        kem_image_format fmt;
        int width;
        int w;   // object width; the object ends at the row's last column
        int y0;  // top row of the object
    } cases[] = {
        {"NV12 641, stride 641", kem_image_format_nv12, 641, 40, 200},
        {"NV12 641, stride 641, last chroma row", kem_image_format_nv12, 641, 40, kHeight - kSide},
        {"NV12 641, stride 641, odd box", kem_image_format_nv12, 641, 41, kHeight - kSide},
        {"YUY2 641, stride 1282", kem_image_format_yuy2, 641, 41, 200},
        {"YUY2 641, stride 1282, last row", kem_image_format_yuy2, 641, 41, kHeight - kSide},
        {"NV12 640, stride 640", kem_image_format_nv12, 640, 40, 200},
        {"YUY2 640, stride 1280, last row", kem_image_format_yuy2, 640, 41, kHeight - kSide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kemtest::LogCapture cap;
        kem_object_tracking_internal* h = nullptr;
        if (kem_object_tracking_create(nullptr, &h) != kem_success) {
            ADD_FAILURE() << "create";
            continue;
        }
        const int x0 = c.width - c.w;
        const OddFrame first(c.fmt, c.width, x0, c.w, c.y0);
        kem_rect r = {x0, c.y0, x0 + c.w, c.y0 + kSide};
        EXPECT_EQ(kem_object_tracking_add_object(h, &first.img, &r), kem_success);
        int first_miss = 0;  // first frame whose box is not on the object
        for (int k = 1; k <= 30 && first_miss == 0; ++k) {
            const OddFrame f(c.fmt, c.width, x0 - kStep * k, c.w, c.y0);
            kem_object_tracking_result res[1] = {};
            if (kem_object_tracking_run(h, &f.img, res, 1) != 1) {
                first_miss = k;
                break;
            }
            // Centres in half pixels.
            const int cx = res[0].rect.left + res[0].rect.right, cy = res[0].rect.top + res[0].rect.bottom;
            const int tx = 2 * (x0 - kStep * k) + c.w, ty = 2 * c.y0 + kSide;
            if (res[0].is_tracked != 1 || std::abs(cx - tx) > 2 * kLag || std::abs(cy - ty) > 2 * kLag)
                first_miss = k;
        }
        EXPECT_EQ(first_miss, 0);
        EXPECT_TRUE(cap.lines().empty()) << cap.lines().front();
        kem_object_tracking_destroy(h);
    }
}
