/*
 * Checks the C calls of the object tracking interface from configuration and creation through
 * adding, running, removing and resetting, mostly by their return codes. Many tests share a
 * fixture that creates a handle with default settings, captures the log and destroys the handle
 * afterwards, while Frame supplies image records over buffers of exactly the stated length. A
 * handle holds one object at a time, so a test that registers several boxes has to reset or remove
 * between them. Where a return code says too little, the tests read the tracker record through the
 * handle or match the captured log lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_object_tracking.h"
#include "object_tracking/handle.h"
#include "support/alloc_fault.h"
#include "tracker/tracker_record.h"

namespace {


// Owns the pixels that its image record points to, so img is usable only while the Frame lives. A
// copied Frame would carry a record that still points into the source's buffer; the tests
// therefore pass &frame.img, or copy the record alone while the Frame stays in scope.
struct Frame {
    std::vector<uint8_t> bytes;
    kem_image img;
    Frame(kem_image_format fmt, int w, int h, int stride) {
        // The stride counts bytes, so a YUY2 caller passes twice the width. NV12 adds half as much
        // again for chroma, and multiplying before dividing keeps the half row of an odd height:
        // 100 x 51 at stride 100 gives 5100 * 3 / 2 = 7650 bytes.
        size_t n = fmt == kem_image_format_nv12 ? static_cast<size_t>(stride) * h * 3 / 2 : static_cast<size_t>(stride) * h;
        bytes.assign(n, 128);
        // Every seventh byte departs from the flat 128, in luma and chroma alike: byte 7 becomes
        // 217 and byte 14 becomes 434 - 256 = 178. The pattern depends on the index alone, so two
        // frames of one size and format are identical.
        for (size_t i = 0; i < n; i += 7) bytes[i] = static_cast<uint8_t>(i * 31);
        // The pointer is taken after the buffer has its final size; growing the vector later would
        // leave the record pointing at freed memory.
        img = {bytes.data(), static_cast<uint32_t>(n), w, h, fmt, stride, 0};
    }
};

// Gives each test its own handle and log capture. The capture is a member, so it exists before
// SetUp and also receives lines written by create; a test that counts lines has to clear it or
// open a capture of its own.
class Interface : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body but still run TearDown, which then
    // hands destroy a null handle; the interface ignores that.
    void SetUp() override { ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success); }
    void TearDown() override {
        kem_object_tracking_destroy(h);
        // The error sink is set without a handle, so it outlives the one destroyed above. Clearing
        // it keeps a sink left by one test from swallowing the lines the next test expects to
        // capture.
        kem_log_set_external_error(nullptr);
    }
    // Used where a test reads the handle's own fields, such as num_objects or trackers, to see
    // state that the interface calls don't return.
    kem_object_tracking_internal* view() { return h; }
    kem_object_tracking_internal* h = nullptr;
    kemtest::LogCapture cap;
};

// Discards the message and counts nothing. The sink test needs only a non-null function whose
// lines do not reach the capture.
void count_errors(const char*, va_list) {}

}  // namespace

TEST(DefaultConfig, VersionAndZeroFields) {
    EXPECT_EQ(kem_object_tracking_get_default_config(nullptr), kem_err_invalid_argument);
    kem_object_tracking_config cfg;
    // Filling the record with 0xff first makes each zero below a proof that the call wrote the
    // field; an untouched int would read as -1.
    std::memset(&cfg, 0xff, sizeof(cfg));
    ASSERT_EQ(kem_object_tracking_get_default_config(&cfg), kem_success);
    EXPECT_EQ(cfg.version.major, 1);
    EXPECT_EQ(cfg.version.minor, 0);
    EXPECT_EQ(cfg.version.patch, 1);
    EXPECT_EQ(cfg.version.reserved, 0);
    EXPECT_STREQ(cfg.version.description, "KEM 1.0.1-1354 - Object Tracking 1.0.0");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cfg.capability[i], 0);
        EXPECT_EQ(cfg.request[i], 0);
        EXPECT_EQ(cfg.reserved[i], 0);
    }
    EXPECT_EQ(cfg.log_debug, nullptr);
    EXPECT_EQ(cfg.log_error, nullptr);
    EXPECT_EQ(cfg.log_warning, nullptr);
    EXPECT_EQ(cfg.log_info, nullptr);
    EXPECT_EQ(cfg.reserved_tail, 0);
}

TEST(Create, RefusalsAndCapabilityRule) {
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_object_tracking_create(nullptr, nullptr), kem_err_invalid_argument);
    EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ kem_object_tracking_create():"));

    kem_object_tracking_config cfg;
    kem_object_tracking_get_default_config(&cfg);
    // A request of 1 is refused when the capability in the same slot is 0, and each slot is judged
    // by itself: in the second case slot 1 is covered but slot 0 is not. The last case passes with
    // requests 2 and 5 against capability 0. As 5 has its lowest bit set, the rule cannot be a
    // test of that bit.
    struct { int cap0, req0, cap1, req1; kem_err rc; } cases[] = {
        {0, 0, 0, 1, kem_err_not_supported}, {0, 1, 1, 1, kem_err_not_supported},
        {1, 1, 0, 0, kem_success},           {0, 2, 0, 5, kem_success},
    };
    for (const auto& c : cases) {
        cfg.capability[0] = c.cap0;
        cfg.request[0] = c.req0;
        cfg.capability[1] = c.cap1;
        cfg.request[1] = c.req1;
        // The handle starts as a non-null pointer that is no tracker, so the null check after a
        // refusal passes only if create itself cleared the output. It also matters for the destroy
        // at the end of the loop, which must not receive this pointer.
        kem_object_tracking_internal* h = reinterpret_cast<kem_object_tracking_internal*>(&cfg);
        EXPECT_EQ(kem_object_tracking_create(&cfg, &h), c.rc);
        if (c.rc == kem_success) {
            EXPECT_NE(h, nullptr);
        } else {
            EXPECT_EQ(h, nullptr);
        }
        kem_object_tracking_destroy(h);
    }
}

TEST(Create, SinksInstalledEvenWhenRefused) {
    kemtest::LogCapture cap;
    kem_object_tracking_config cfg;
    kem_object_tracking_get_default_config(&cfg);
    // The default capability is 0 in both slots, so this one request is enough to have create
    // refuse the configuration.
    cfg.request[1] = 1;
    cfg.log_error = count_errors;
    kem_object_tracking_internal* h = nullptr;
    EXPECT_EQ(kem_object_tracking_create(&cfg, &h), kem_err_not_supported);
    EXPECT_EQ(h, nullptr);
    // The refusal line itself went to the newly installed sink, not the platform log.
    EXPECT_TRUE(cap.entries().empty());
    // The refused create returned no handle, yet its sink stays installed, so it has to be removed
    // by hand; this test has no fixture to do it.
    kem_log_set_external_error(nullptr);
}

TEST_F(Interface, Parameters) {
    // Starting from zero shows that the 1 read back was written by the call.
    kem_object_tracking_parameters p = {0};
    ASSERT_EQ(kem_object_tracking_get_parameters(h, &p), kem_success);
    EXPECT_EQ(p.max_num_objects, 1);
    // The limit accepts exactly one value: 0 and 2 are its direct neighbours, and -1 covers
    // negative numbers.
    for (int v : {0, 2, -1}) {
        p.max_num_objects = v;
        EXPECT_EQ(kem_object_tracking_set_parameters(h, &p), kem_err_invalid_argument) << v;
    }
    p.max_num_objects = 1;
    EXPECT_EQ(kem_object_tracking_set_parameters(h, &p), kem_success);
    EXPECT_EQ(kem_object_tracking_set_parameters(h, nullptr), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_get_parameters(nullptr, &p), kem_err_invalid_argument);
}

TEST_F(Interface, AddObjectRefusals) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    Frame gray(kem_image_format_gray, 320, 240, 320);
    kem_rect r = {10, 10, 50, 60};
    // Rectangles are left, top, right, bottom, and the size is the plain difference. This one has
    // width 10 - 10 = 0, and the next has height 60 - 60 = 0; an empty side in either direction is
    // an invalid argument.
    kem_rect flat = {10, 10, 10, 60};
    kem_rect upside = {10, 60, 50, 60};
    EXPECT_EQ(kem_object_tracking_add_object(nullptr, &nv12.img, &r), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_add_object(h, nullptr, &r), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, nullptr), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, &flat), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, &upside), kem_err_invalid_argument);
    // A well-formed image in a format the tracker does not take gets its own code, distinct from
    // the invalid arguments above.
    EXPECT_EQ(kem_object_tracking_add_object(h, &gray.img, &r), kem_err_not_supported);
    // Succeeding here also shows that none of the refused calls took the handle's single slot.
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_err_out_of_bound);
    EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_out_of_bound)  @ kem_object_tracking_add_object():"));
    // A full table is reported before the image record is looked at.
    kem_image bad = nv12.img;
    bad.size = 1;
    EXPECT_EQ(kem_object_tracking_add_object(h, &bad, &r), kem_err_out_of_bound);
    bad.data = nullptr;
    EXPECT_EQ(kem_object_tracking_add_object(h, &bad, &r), kem_err_out_of_bound);
}

TEST_F(Interface, ImageRecordsThatLieAboutTheirBytesAreRefused) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect r = {10, 10, 50, 60};
    // The stated size must cover stride * height * 3 / 2, which is 115200 bytes here, so 115199 is
    // refused and 115200 accepted. The accepted case has to stay last: once it fills the only
    // slot, a further add would return kem_err_out_of_bound whatever its record says.
    struct { uint32_t size; int width, height, stride; kem_err rc; } cases[] = {
        {320 * 240 * 3 / 2 - 1, 320, 240, 320, kem_err_invalid_argument},  // one byte short
        {320 * 240 * 3 / 2, 320, 240, 300, kem_err_invalid_argument},      // stride below the width
        {320 * 240 * 3 / 2, 0, 240, 320, kem_err_invalid_argument},
        {320 * 240 * 3 / 2, 320, -2, 320, kem_err_invalid_argument},
        {0, 320, 240, 320, kem_err_invalid_argument},                      // a size is always stated
        {320 * 240 * 3 / 2, 320, 240, 320, kem_success},
    };
    for (const auto& c : cases) {
        kem_image img = nv12.img;
        img.size = c.size;
        img.width = c.width;
        img.height = c.height;
        img.stride = c.stride;
        EXPECT_EQ(kem_object_tracking_add_object(h, &img, &r), c.rc) << c.size << " " << c.stride;
        if (c.size == 0) {
            // One rule for caller-filled records: the toolkit refuses the same record.
            kem_image copy = {};
            // The second image is a valid one of matching size and format, which leaves the zero
            // size in img as the reason for the refusal.
            ASSERT_EQ(kem_image_create(&copy, 320, 240, 320, kem_image_format_nv12, 0), kem_success);
            EXPECT_EQ(kem_image_copy(&img, &copy), kem_err_invalid_argument);
            EXPECT_EQ(kem_image_hflip(&img), kem_err_invalid_argument);
            kem_image_destroy(&copy);
        }
        kem_object_tracking_result res[1];
        if (c.rc != kem_success) continue;
        // Registering does not vouch for later frames: run checks each record again, and 100 bytes
        // cannot hold a 320 x 240 picture.
        img.size = 100;
        EXPECT_EQ(kem_object_tracking_run(h, &img, res, 1), kem_err_invalid_argument);
    }
}

TEST_F(Interface, RectangleReachingPastTheEdgeIsMovedInsideOrRefused) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect past = {300, 220, 340, 260};  // 40 x 40, 20 past right and bottom
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &past), kem_success);
    const object_tracker* ot = view()->trackers[0];
    // The box is shifted, not cut. Its right side at 340 is 20 past 320, so the left moves from
    // 300 to 280; the top moves from 220 to 200 in the same way, and the width stays 40.
    EXPECT_FLOAT_EQ(ot->bounding_box_cur.x, 280.0f);
    EXPECT_FLOAT_EQ(ot->bounding_box_cur.y, 200.0f);
    EXPECT_FLOAT_EQ(ot->bounding_box_cur.width, 40.0f);
    ASSERT_EQ(kem_object_tracking_reset(h), kem_success);

    // At 321 pixels the box is wider than the 320 pixel frame, so no shift can bring it inside.
    kem_rect too_wide = {0, 0, 321, 40};
    EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, &too_wide), kem_err_invalid_argument);
    // A negative corner is the tracker's refusal: its line, none of the interface's.
    const kem_rect negative[] = {{-5, 0, 30, 40}, {0, -1, 30, 40}, {-400, 0, -380, 40}};
    for (const kem_rect& n : negative) {
        // A capture opened for each rectangle makes the count of one line below cover this call
        // alone.
        kemtest::LogCapture lines;
        EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, &n), kem_err_invalid_argument);
        ASSERT_EQ(lines.lines().size(), 1u);
        EXPECT_NE(lines.lines()[0].find("KEM_EXCEPTION(kem_err_invalid_argument)  @ object_tracker_init():"),
                  std::string::npos)
            << lines.lines()[0];
        // A refused start must leave the slot free; otherwise the next rectangle would be answered
        // with kem_err_out_of_bound and never reach the tracker.
        EXPECT_EQ(view()->num_objects, 0);
    }
}

// NV12 records laid out as kem_image_create lays them out (h / 2 chroma rows,
// s * h * 3 / 2 bytes), with odd heights, odd strides and odd widths: accepted,
// and tracked without a read past the record's bytes (the frames are exactly
// that long, so the sanitizer build sees any). The box touches the last row
// and the last column, where an odd height's last row has no chroma row.
TEST_F(Interface, Nv12RecordsOfOddHeightStrideOrWidthAreTracked) {
    struct Case {
        int width, height, stride;
    } cases[] = {
        {160, 121, 160}, {100, 51, 100}, {100, 50, 101}, {100, 51, 101}, {99, 51, 99}, {98, 9, 98},
        {320, 241, 320}, {320, 241, 321},  // boxes over 48 pixels: tracked on reduced copies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
        Frame f(kem_image_format_nv12, c.width, c.height, c.stride);
        ASSERT_EQ(f.img.size, static_cast<uint32_t>(c.stride * c.height * 3 / 2));
        // The box takes a third of each side, but at least 4 rows. In the 98 x 9 frame a third of
        // the height is 3, so the box becomes 32 x 4 and covers rows 5 to 8.
        const int bw = c.width / 3, bh = c.height / 3 > 4 ? c.height / 3 : 4;
        kem_rect r = {c.width - bw, c.height - bh, c.width, c.height};
        ASSERT_EQ(kem_object_tracking_add_object(h, &f.img, &r), kem_success);
        // Only the count is checked, because the case is about which bytes get read; repeated
        // frames also exercise the tracking that follows the registration.
        for (int i = 0; i < 4; ++i) {
            kem_object_tracking_result res[1];
            EXPECT_EQ(kem_object_tracking_run(h, &f.img, res, 1), 1);
        }
        ASSERT_EQ(kem_object_tracking_reset(h), kem_success);
    }
    // The library's own odd-height record.
    kem_image own = {};
    ASSERT_EQ(kem_image_create(&own, 100, 51, 100, kem_image_format_nv12, 0), kem_success);
    // 100 * 51 * 3 / 2: the luma takes 5100 bytes and the chroma 2550, which is 25 rows and a
    // half. A tracker that expected 26 full chroma rows would read past the end.
    EXPECT_EQ(own.size, 7650u);
    // Gives every byte a known value before the tracker reads the picture.
    std::memset(own.data, 90, own.size);
    kem_rect r = {20, 20, 60, 51};
    EXPECT_EQ(kem_object_tracking_add_object(h, &own, &r), kem_success);
    kem_object_tracking_result res[1];
    EXPECT_EQ(kem_object_tracking_run(h, &own, res, 1), 1);
    kem_image_destroy(&own);
}

TEST_F(Interface, TrackerWidthComesFromTheStride) {
    Frame yuy2(kem_image_format_yuy2, 640, 120, 1280);
    kem_rect r = {10, 10, 40, 40};
    ASSERT_EQ(kem_object_tracking_add_object(h, &yuy2.img, &r), kem_success);
    // YUY2 spends two bytes on a pixel, so the stride of 1280 gives 640. Width and stride agree
    // here; the NV12 case below tells them apart.
    EXPECT_EQ(view()->trackers[0]->width, 640);
    EXPECT_EQ(view()->trackers[0]->format, 2);
    kem_object_tracking_reset(h);

    // The picture is 630 pixels wide in rows of 640 bytes, and the tracker must take 640: with 630
    // it would step through the rows at the wrong distance.
    Frame nv12(kem_image_format_nv12, 630, 120, 640);
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    EXPECT_EQ(view()->trackers[0]->width, 640);
    EXPECT_EQ(view()->trackers[0]->format, 1);
}

TEST_F(Interface, IdentifiersAndRemoval) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect r = {10, 10, 50, 60};
    // With nothing registered, identifier 0 is refused as an invalid argument, while 7 could be an
    // identifier and is reported as unknown.
    EXPECT_EQ(kem_object_tracking_remove_object(h, 0), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_remove_object(h, 7), -9);
    EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_unknown)  @ kem_object_tracking_remove_object():"));

    kem_object_tracking_result res[5];
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    ASSERT_EQ(kem_object_tracking_run(h, &nv12.img, res, 5), 1);
    EXPECT_EQ(res[0].object_id, 1);
    ASSERT_EQ(kem_object_tracking_remove_object(h, 1), kem_success);
    EXPECT_EQ(view()->num_objects, 0);
    EXPECT_EQ(view()->trackers[0], nullptr);
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    ASSERT_EQ(kem_object_tracking_run(h, &nv12.img, res, 5), 1);
    // The new object gets identifier 1 again, so an identifier kept from before a removal can name
    // a different object afterwards.
    EXPECT_EQ(res[0].object_id, 1);
}

TEST_F(Interface, RunCapacityFormatAndResultRecord) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    Frame gray(kem_image_format_gray, 320, 240, 320);
    kem_object_tracking_result res[5];
    EXPECT_EQ(kem_object_tracking_run(h, &gray.img, res, 1), kem_err_not_supported);  // even with no object
    EXPECT_EQ(kem_object_tracking_run(h, &nv12.img, res, 1), 0);
    EXPECT_EQ(kem_object_tracking_run(nullptr, &nv12.img, res, 1), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_run(h, &nv12.img, nullptr, 1), kem_err_invalid_argument);

    kem_rect r = {20, 30, 60, 70};
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    // The capacity caps the number of objects processed and comes back as it was given when it is
    // below the object count, negative values included.
    EXPECT_EQ(kem_object_tracking_run(h, &nv12.img, res, 0), 0);
    EXPECT_EQ(kem_object_tracking_run(h, &nv12.img, res, -4), -4);
    EXPECT_EQ(view()->trackers[0]->num_frame, 0);  // nothing tracked so far

    // The fill marks the records, so an identifier still at 0x55555555 shows that run left the
    // second one alone although the capacity was 5.
    std::memset(res, 0x55, sizeof(res));
    ASSERT_EQ(kem_object_tracking_run(h, &nv12.img, res, 5), 1);
    EXPECT_EQ(res[1].object_id, 0x55555555);  // only one record written
    // The expectation comes from the tracker after the run, so the test checks how the state is
    // reported, not whether this frame can be tracked.
    EXPECT_EQ(res[0].is_tracked, object_tracker_is_success(view()->trackers[0]) ? 1 : 0);
    EXPECT_EQ(res[0].confidence, res[0].is_tracked ? 100 : 0);
}

TEST_F(Interface, RightEdgeClampedBottomNot) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect r = {280, 200, 320, 240};
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    object_tracker* ot = view()->trackers[0];
    // Put the stored box past the right and bottom borders and freeze it there.
    ot->bounding_box_cur = {290.0f, 220.0f, 40.0f, 40.0f};
    kem_object_tracking_result res[1];
    ASSERT_EQ(kem_object_tracking_run(h, &nv12.img, res, 1), 1);
    // Read after the run, since tracking may have moved the box. The casts drop the fraction, and
    // the reported rectangle has to match those whole numbers.
    const int x = static_cast<int>(ot->bounding_box_cur.x), y = static_cast<int>(ot->bounding_box_cur.y);
    const int w = static_cast<int>(ot->bounding_box_cur.width), hh = static_cast<int>(ot->bounding_box_cur.height);
    EXPECT_EQ(res[0].rect.left, x);
    // The right side stops at the last column, 320 - 1 = 319, while the bottom is passed on as it
    // is. A box still at 290, 220 would be reported with right 319 instead of 330 and with bottom
    // 260, below the frame's 240 rows.
    EXPECT_EQ(res[0].rect.right, std::min(x + w, 319));
    EXPECT_EQ(res[0].rect.bottom, y + hh);
}

TEST_F(Interface, ResetThenAddAgain) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect r = {10, 10, 50, 60};
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    ASSERT_EQ(kem_object_tracking_reset(h), kem_success);
    EXPECT_EQ(view()->num_objects, 0);
    // Reset drops the object but not the limit, so the handle takes a new object without setting
    // parameters again.
    EXPECT_EQ(view()->max_num_objects, 1);
    EXPECT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    EXPECT_EQ(kem_object_tracking_reset(nullptr), kem_err_invalid_argument);
    kem_object_tracking_destroy(nullptr);  // ignored
}

// A tracker's failure inside a frame is not the call's: run still returns the
// record, with the tracker's current rectangle and its track state (1 here,
// the frame never measured its match), and the failure is in the log.
TEST_F(Interface, ATrackerFailureInAFrameKeepsTheTrackState) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect r = {100, 80, 200, 180};  // large: every frame works on a reduced copy
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    kem_object_tracking_result before[1], failed[1];
    // This run supplies the rectangle and state that the failing frame has to repeat.
    ASSERT_EQ(kem_object_tracking_run(h, &nv12.img, before, 1), 1);
    kem::alloc_fault_arm(1);  // the reduced copy
    EXPECT_EQ(kem_object_tracking_run(h, &nv12.img, failed, 1), 1);
    // Shows that the armed failure was used up. Without this check, a frame that never allocated
    // would pass the comparisons below for the wrong reason.
    EXPECT_FALSE(kem::alloc_fault_pending());
    // Disarmed before the remaining checks, so that a failure left over cannot hit an unrelated
    // allocation.
    kem::alloc_fault_arm(0);
    EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_nomem) from resize_input("));
    EXPECT_EQ(failed[0].is_tracked, before[0].is_tracked);
    EXPECT_EQ(failed[0].is_tracked, 1);
    EXPECT_EQ(failed[0].confidence, 100);
    EXPECT_EQ(std::memcmp(&failed[0].rect, &before[0].rect, sizeof(kem_rect)), 0);
}

TEST_F(Interface, ObjectIdsWithoutTrackingAFrame) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    kem_rect r = {10, 10, 50, 60};
    // The -1 marks entries that the call does not write; the second one must still hold it after
    // one identifier has been returned.
    int ids[2] = {-1, -1};
    EXPECT_EQ(kem_object_tracking_get_object_ids(h, ids, 2), 0);
    // A null array is accepted with capacity 0, which makes the call a plain count; with capacity
    // 1 it is refused.
    EXPECT_EQ(kem_object_tracking_get_object_ids(h, nullptr, 0), 0);
    EXPECT_EQ(kem_object_tracking_get_object_ids(nullptr, ids, 2), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_get_object_ids(h, nullptr, 1), kem_err_invalid_argument);
    EXPECT_EQ(kem_object_tracking_get_object_ids(h, ids, -1), kem_err_invalid_argument);
    ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &r), kem_success);
    // The return value is the number of objects even at capacity 0, unlike run, which returns 0
    // for that capacity.
    EXPECT_EQ(kem_object_tracking_get_object_ids(h, nullptr, 0), 1);
    ASSERT_EQ(kem_object_tracking_get_object_ids(h, ids, 2), 1);
    EXPECT_EQ(ids[1], -1);
    kem_object_tracking_result res[1];
    ASSERT_EQ(kem_object_tracking_run(h, &nv12.img, res, 1), 1);
    EXPECT_EQ(ids[0], res[0].object_id);
    ASSERT_EQ(kem_object_tracking_remove_object(h, ids[0]), kem_success);
    EXPECT_EQ(kem_object_tracking_get_object_ids(h, ids, 2), 0);
}

// Objects of 2 or 3 pixels on a side register (the detector leaves out the
// windows it cannot learn from) and are tracked by colour.
TEST_F(Interface, ObjectsOfAFewPixelsRegister) {
    Frame nv12(kem_image_format_nv12, 320, 240, 320);
    // The sizes are 3 x 30, 30 x 3, 2 x 2 and 3 x 3, so each side is short alone and then both
    // together.
    const kem_rect boxes[] = {{100, 100, 103, 130}, {100, 100, 130, 103}, {100, 100, 102, 102}, {100, 100, 103, 103}};
    for (const kem_rect& b : boxes) {
        SCOPED_TRACE(::testing::Message() << b.right - b.left << "x" << b.bottom - b.top);
        ASSERT_EQ(kem_object_tracking_add_object(h, &nv12.img, &b), kem_success);
        kem_object_tracking_result res[1];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(kem_object_tracking_run(h, &nv12.img, res, 1), 1);
        EXPECT_EQ(res[0].is_tracked, 1);
        ASSERT_EQ(kem_object_tracking_reset(h), kem_success);
    }
}

// Frames so small that the rescaled box has less than 2 x 2 pixels: each one
// writes the chain docs/errors.md shows (the histogram's refusal, the search's
// report, the assertion of the size that failed first, the tracking step), and
// a frame of the registered size afterwards is tracked without a line.
TEST_F(Interface, FramesSmallerThanTheBoxWriteTheDocumentedChain) {
    // In proportion, the 24 x 20 box of the 64 x 48 frame shrinks to 0.75 x 0.83 pixels at 2 x 2
    // and to 1.5 x 1.67 at 4 x 4. The larger of the two gets past the regular size and fails at
    // the small one, hence its other assertion text.
    const struct {
        kem_image_format fmt;
        int width, height;
        const char* builder;
        const char* assertion;
    } cases[] = {
        {kem_image_format_nv12, 2, 2, "make_histogram_i_nv12", "KEM_ASSERTbhat_regular >= 0 FAILED @ tracking_phase()"},
        {kem_image_format_nv12, 4, 4, "make_histogram_i_nv12", "KEM_ASSERTbhat_small >= 0 FAILED @ tracking_phase()"},
        {kem_image_format_yuy2, 2, 2, "make_histogram_i_yuy2", "KEM_ASSERTbhat_regular >= 0 FAILED @ tracking_phase()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.builder << " " << c.width << "x" << c.height);
        // The stride is in bytes: one per pixel for the NV12 luma rows, two for YUY2.
        const int bytes_per_pixel = c.fmt == kem_image_format_nv12 ? 1 : 2;
        Frame big(c.fmt, 64, 48, 64 * bytes_per_pixel);
        Frame small(c.fmt, c.width, c.height, c.width * bytes_per_pixel);
        kem_rect r = {20, 10, 44, 30};
        EXPECT_EQ(kem_object_tracking_add_object(h, &big.img, &r), kem_success);
        kem_object_tracking_result res[1] = {};
        // Repeating the frame shows that a failure neither drops the object, as run still returns
        // 1, nor changes the lines that the next failure writes.
        for (int frame = 0; frame < 3; ++frame) {
            cap.clear();
            EXPECT_EQ(kem_object_tracking_run(h, &small.img, res, 1), 1);
            const std::vector<std::string> lines = cap.lines();
            EXPECT_EQ(lines.size(), 4u);
            // EXPECT does not stop the test, so this keeps the indexing below from reading past a
            // shorter list.
            if (lines.size() != 4u) continue;
            EXPECT_NE(lines[0].find(std::string("KEM_EXCEPTION(kem_err_invalid_argument)  @ ") + c.builder + "()"),
                      std::string::npos);
            // The line quotes the failing call with its arguments, so renaming one of them in the
            // tracker changes the text to match here.
            EXPECT_NE(lines[1].find("from ot->make_histogram_i(img, width, height, &bb_tmp, kernel, &candidate) @ "
                                    "localize_target()"),
                      std::string::npos);
            EXPECT_NE(lines[2].find(c.assertion), std::string::npos);
            EXPECT_NE(lines[3].find("KEM_EXCEPTION(kem_err_general) from tracking_phase(ot, img, width, height, "
                                    "&bb_pre, &bb, &bhat_cur) @ object_tracker_track()"),
                      std::string::npos);
        }
        // Removes the last small frame's lines, so that the empty log below speaks for the
        // full-size frame alone.
        cap.clear();
        EXPECT_EQ(kem_object_tracking_run(h, &big.img, res, 1), 1);
        EXPECT_TRUE(cap.lines().empty());
        EXPECT_EQ(res[0].is_tracked, 1);
        EXPECT_EQ(kem_object_tracking_reset(h), kem_success);
    }
}
