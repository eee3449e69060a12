// What a caller receives from run, whatever the frames do: every rectangle
// inside the image (0 <= left <= right <= width - 1, 0 <= top <= bottom <=
// height) across size and format changes and with image-like row padding, and
// every format value the library does not know refused with its code.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_object_tracking.h"
#include "object_tracking/handle.h"
#include "scene.h"
#include "scene_kem.h"
#include "tracker/tracker_record.h"

namespace {

using kem_scene::format;

struct Step {
    format fmt;
    int width;   // the image's width
    int height;
    int row_px;  // pixels per row as stored (the stride in pixels)
    int frames;  // frames of this shape in a row
};

// Frame `index` of a scene drawn row_px wide (the columns past width are the
// row padding, drawn like the rest of the picture), object moving right.
kem_scene::frame draw(const Step& s, int index) {
    kem_scene::options o;
    o.fmt = s.fmt;
    o.width = s.row_px;
    o.height = s.height;
    o.object = {0.5f * s.width - 0.1f * s.row_px, 0.3f * s.height, 0.15f * s.row_px, 0.3f * s.height};
    o.vx = 0.02f * s.row_px;
    o.vy = 0.0f;
    kem_scene::frame f = kem_scene::scene(o).render(index);
    f.width = s.width;
    return f;
}

void expect_inside(const kem_object_tracking_result& r, const kem_image& img, const std::string& where) {
    EXPECT_LE(0, r.rect.left) << where;
    EXPECT_LE(r.rect.left, r.rect.right) << where;
    EXPECT_LE(r.rect.right, img.width - 1) << where;
    EXPECT_LE(0, r.rect.top) << where;
    EXPECT_LE(r.rect.top, r.rect.bottom) << where;
    EXPECT_LE(r.rect.bottom, img.height) << where;
    EXPECT_EQ(r.confidence, r.is_tracked ? 100 : 0) << where;
}

}  // namespace

TEST(ResultBounds, InsideTheImageAcrossSizeFormatAndPadding) {
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the first frame registers the object
        bool whole_box;           // the object stays in the image: every box keeps width and height
    } cases[] = {
        {"size and format together",
         {{format::nv12, 64, 48, 64, 2}, {format::nv12, 640, 480, 640, 3}, {format::yuy2, 64, 48, 64, 4}}, true},
        {"format then size", {{format::yuy2, 320, 240, 320, 3}, {format::nv12, 320, 240, 320, 2},
                              {format::nv12, 80, 60, 80, 2}, {format::yuy2, 160, 120, 160, 3}}, true},
        {"smaller frame of the other format", {{format::yuy2, 640, 480, 640, 3}, {format::nv12, 64, 48, 64, 3}},
         true},
        {"size only, both ways", {{format::nv12, 320, 240, 320, 3}, {format::nv12, 96, 72, 96, 3},
                                  {format::nv12, 640, 480, 640, 3}}, true},
        {"nv12 padding holding picture", {{format::nv12, 100, 60, 160, 60}}, false},
        {"yuy2 padding holding picture", {{format::yuy2, 100, 60, 160, 60}}, false},
    };
    for (const Case& c : cases) {
        kemtest::LogCapture cap;  // format refusals are logged
        kem_object_tracking_internal* h = nullptr;
        ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
        int index = 0;
        bool registered = false;
        for (const Step& s : c.steps) {
            for (int k = 0; k < s.frames; ++k, ++index) {
                const kem_scene::frame f = draw(s, index);
                const kem_image img = kem_scene::as_kem_image(f);
                const std::string where = std::string(c.name) + ", frame " + std::to_string(index);
                if (!registered) {
                    const kem_rect box = kem_scene::as_kem_rect(f.truth);
                    ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success) << where;
                    registered = true;
                    continue;
                }
                kem_object_tracking_result r[1];
                ASSERT_EQ(kem_object_tracking_run(h, &img, r, 1), 1) << where;
                expect_inside(r[0], img, where);
                if (c.whole_box) {
                    EXPECT_GT(r[0].rect.right, r[0].rect.left + 1) << where;
                    EXPECT_GT(r[0].rect.bottom, r[0].rect.top + 1) << where;
                }
            }
        }
        kem_object_tracking_destroy(h);
    }
}

TEST(ResultBounds, BoxInThePaddingIsNotTracked) {
    kemtest::LogCapture cap;
    const Step s = {format::nv12, 100, 60, 160, 1};
    const kem_scene::frame f = draw(s, 0);
    kem_image img = kem_scene::as_kem_image(f);
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    const kem_rect box = kem_scene::as_kem_rect(f.truth);
    ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
    object_tracker* ot = h->trackers[0];
    // The stored box placed wholly right of the image's width, then kept there:
    // a refused frame (another format code) leaves it where it is.
    ot->bounding_box_cur = {120.0f, 20.0f, 20.0f, 18.0f};
    img.format = kem_image_format_yuy2;
    img.stride = 320;
    img.size = 320 * 60;
    kem_object_tracking_result r[1];
    ASSERT_EQ(kem_object_tracking_run(h, &img, r, 1), 1);
    EXPECT_EQ(r[0].is_tracked, 0);
    EXPECT_EQ(r[0].confidence, 0);
    EXPECT_EQ(r[0].rect.left, 99);
    EXPECT_EQ(r[0].rect.right, 99);
    EXPECT_EQ(r[0].rect.top, 20);
    EXPECT_EQ(r[0].rect.bottom, 38);
    kem_object_tracking_destroy(h);
}

TEST(ResultBounds, UnknownFormatValuesAreRefused) {
    kemtest::LogCapture cap;
    Step s = {format::nv12, 64, 48, 64, 1};
    const kem_scene::frame f = draw(s, 0);
    const kem_image good = kem_scene::as_kem_image(f);
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    const kem_rect box = kem_scene::as_kem_rect(f.truth);
    for (int value : {-1, INT_MIN, -4, 1, 2, 3, 5, 6, 7, INT_MAX}) {
        kem_image img = good;
        img.format = static_cast<kem_image_format>(value);
        kem_object_tracking_result r[1];
        EXPECT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_err_not_supported) << value;
        EXPECT_EQ(kem_object_tracking_run(h, &img, r, 1), kem_err_not_supported) << value;
        kem_image made;
        std::memset(&made, 0, sizeof made);
        const kem_err rc = kem_image_create(&made, 16, 16, 0, static_cast<kem_image_format>(value), 0);
        if (value >= 0 && value <= 5) {
            EXPECT_EQ(rc, kem_success) << value;
        } else {
            EXPECT_EQ(rc, kem_err_nomem) << value;
            EXPECT_EQ(made.data, nullptr) << value;
            EXPECT_EQ(kem_image_get_bits_per_pixel(&made), kem_err_not_supported) << value;
            EXPECT_EQ(kem_image_get_channel(&made), 0) << value;
        }
        kem_image_destroy(&made);
    }
    kem_object_tracking_destroy(h);
}
