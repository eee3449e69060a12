/*
 * Pins down the rectangle helpers, then how a tracker record is set up, refused and destroyed. The
 * helper tests are tables of inputs with expected results and return codes. The registration tests
 * pair a fresh record with a generated NV12 picture, pass both to object_tracker_init and read the
 * record's fields back. There the kernel size shows the scale the tracker works at, while
 * bounding_box_cur shows the box in the caller's frame.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_memory.h"
#include "tracker/tracker_record.h"

namespace {

// Owns one record for the length of a test. The constructor uses EXPECT because the ASSERT macros
// return from the function and cannot be used in a constructor; the destructor therefore has to
// allow for a null pointer.
struct TrackerSlot {
    object_tracker* ot = nullptr;
    TrackerSlot() { EXPECT_EQ(object_tracker_create(&ot), kem_success); }
    ~TrackerSlot() {
        if (ot) object_tracker_destroy(&ot);
    }
};

// Fills luma and chroma with a fixed pattern by keeping bits 24 to 31 of a product, so
// neighbouring bytes differ and each run sees the same picture: byte 0 is 0, byte 1 is 158, byte 2
// is 60.
std::vector<uint8_t> textured_nv12(int w, int h) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return f;
}

}  // namespace

// The expected values are those of adding 0.5 and cutting toward zero, not of rounding to nearest:
// -0.7 becomes -0.2 and then 0, and -1.7 becomes -1.2 and then -1.
TEST(RectHelpers, RoundingOfFloatToInt) {
    ot_rectf f = {2.5f, -0.7f, 10.49f, -1.7f};
    ot_recti i;
    ASSERT_EQ(otrectf_to_otrecti(&i, &f), kem_success);
    EXPECT_EQ(i.x, 3);
    EXPECT_EQ(i.y, 0);
    EXPECT_EQ(i.width, 10);
    EXPECT_EQ(i.height, -1);
    EXPECT_EQ(otrectf_to_otrecti(nullptr, &f), kem_err_invalid_argument);
    EXPECT_EQ(otrecti_to_otrectf(&f, nullptr), kem_err_invalid_argument);
}

// An error code here means the rectangle had to be moved, not that the call failed; kem_success
// means it was left alone. The size is kept even when it cannot fit: a width of 120 in a frame of
// 100 is aligned to the right edge, which puts x at -20.
TEST(RectHelpers, MakeValidMovesWithoutShrinking) {
    struct { ot_rectf in; ot_rectf out; kem_err rc; } cases[] = {
        {{-5, 10, 20, 20}, {0, 10, 20, 20}, kem_err_general},
        {{90, 90, 20, 20}, {80, 80, 20, 20}, kem_err_general},
        {{10, 10, 20, 20}, {10, 10, 20, 20}, kem_success},
        {{0, 0, 120, 20}, {-20, 0, 120, 20}, kem_err_general},
    };
    for (const auto& c : cases) {
        ot_rectf r = c.in;
        EXPECT_EQ(make_valid_rectf(&r, 100, 100), c.rc);
        EXPECT_FLOAT_EQ(r.x, c.out.x);
        EXPECT_FLOAT_EQ(r.y, c.out.y);
        EXPECT_FLOAT_EQ(r.width, c.out.width);
        // The inputs are whole numbers, so the casts lose nothing and the integer helper must
        // agree with the float one.
        ot_recti ri = {static_cast<int>(c.in.x), static_cast<int>(c.in.y), static_cast<int>(c.in.width),
                       static_cast<int>(c.in.height)};
        EXPECT_EQ(make_valid_recti(&ri, 100, 100), c.rc);
        EXPECT_EQ(ri.x, static_cast<int>(c.out.x));
        EXPECT_EQ(ri.y, static_cast<int>(c.out.y));
    }
    EXPECT_EQ(make_valid_rectf(nullptr, 1, 1), kem_err_invalid_argument);
}

TEST(RectHelpers, FloatToIntDefinedForEveryFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct { float in; int out; } cases[] = {
        {1e30f, INT_MAX},  {-1e30f, INT_MIN}, {inf, INT_MAX},         {-inf, INT_MIN},
        {nan, 0},          {-nan, 0},         {2147483520.0f, 2147483520}, {-2147483648.0f, -2147483647},
        {2147483648.0f, INT_MAX}, {-2.5f, -2}, {0.49f, 0},
    };
    for (const auto& c : cases) {
        const ot_rectf f = {c.in, c.in, c.in, c.in};
        ot_recti i;
        ASSERT_EQ(otrectf_to_otrecti(&i, &f), kem_success) << c.in;
        EXPECT_EQ(i.x, c.out) << c.in;
        EXPECT_EQ(i.y, c.out) << c.in;
        EXPECT_EQ(i.width, c.out) << c.in;
        EXPECT_EQ(i.height, c.out) << c.in;
    }
}

// The edge sums and differences do not fit in int here. With x = INT_MAX and width 10 the right
// edge must still count as beyond 100, giving x = 90. Where the moved position itself is out of
// range it saturates: INT_MIN - 3 stays INT_MIN, while 0 - 4 in the same row is an ordinary -4.
TEST(RectHelpers, MakeValidIntegerExactForEveryInt) {
    struct { ot_recti in; int width, height; ot_recti out; kem_err rc; } cases[] = {
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, INT_MAX, INT_MAX, {0, 0, INT_MAX, INT_MAX}, kem_err_general},
        {{INT_MAX, 5, 10, 10}, 100, 100, {90, 5, 10, 10}, kem_err_general},
        {{INT_MIN, INT_MIN, 10, 10}, 100, 100, {0, 0, 10, 10}, kem_err_general},
        {{0, 0, INT_MIN, INT_MIN}, INT_MAX, INT_MAX, {0, 0, INT_MIN, INT_MIN}, kem_success},
        {{5, 5, INT_MAX, INT_MAX}, INT_MIN, INT_MIN, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, kem_err_general},
        {{5, 5, INT_MIN, INT_MIN}, -10, -10, {5, 5, INT_MIN, INT_MIN}, kem_success},
        {{1, 2, 3, 4}, INT_MIN, 0, {INT_MIN, -4, 3, 4}, kem_err_general},
        {{10, 10, 20, 20}, 100, 100, {10, 10, 20, 20}, kem_success},
    };
    for (const auto& c : cases) {
        ot_recti r = c.in;
        EXPECT_EQ(make_valid_recti(&r, c.width, c.height), c.rc) << c.in.x << " " << c.in.width;
        EXPECT_EQ(r.x, c.out.x) << c.in.x << " " << c.in.width;
        EXPECT_EQ(r.y, c.out.y) << c.in.y << " " << c.in.height;
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}

// The centre (20, 30) stays put: the width grows to 21, so x is 20 - 10.5 = 9.5, and the height to
// 42, so y is 30 - 21 = 9.
TEST(RectHelpers, ResizeAboutTheCentre) {
    ot_rectf r = {10, 10, 20, 40};
    ASSERT_EQ(resize_rectf(&r, 1.05f), kem_success);
    EXPECT_NEAR(r.x, 9.5f, 1e-5);
    EXPECT_NEAR(r.y, 9.0f, 1e-5);
    EXPECT_NEAR(r.width, 21.0f, 1e-5);
    EXPECT_NEAR(r.height, 42.0f, 1e-5);
}

TEST(Registration, SmallBoxKeepsTheFullFrame) {
    TrackerSlot s;
    auto f = textured_nv12(640, 480);
    ASSERT_EQ(object_tracker_init(s.ot, f.data(), 640, 480, 1, 100, 50, 40, 60, 1), kem_success);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.x, 100);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.width, 40);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.height, 60);
    EXPECT_EQ(s.ot->success, 1);
    EXPECT_FLOAT_EQ(s.ot->scale, 1.0f);
    EXPECT_EQ(s.ot->model.size, 1);
    EXPECT_EQ(s.ot->model.current, 0);
    EXPECT_EQ(s.ot->num_frame, 0);
    EXPECT_EQ(s.ot->num_fail, 0);
    // Every entry of the centre history starts at the middle of the box, 100 + 40 / 2 and 50 + 60
    // / 2.
    for (const auto& c : s.ot->center) {
        EXPECT_FLOAT_EQ(c.x, 120);
        EXPECT_FLOAT_EQ(c.y, 80);
    }
    EXPECT_EQ(s.ot->kernel.width, 40);  // model 0 built at full size
    EXPECT_EQ(s.ot->kernel.height, 60);
}

// Both rates are 40 over the shorter side of the box, 40 / 49 and 40 / 80. The working width is
// not just the scaled one: 640 * 40 / 49 is about 522.4 and gives 524, and an exact 320 gives 324.
TEST(Registration, InputReductionSizes) {
    struct { int x, y, w, h; float rate; int W, H; } cases[] = {
        {0, 0, 49, 100, 40.0f / 49.0f, 524, 392},
        {20, 30, 100, 80, 0.5f, 324, 240},
    };
    for (const auto& c : cases) {
        TrackerSlot s;
        std::vector<uint8_t> f = textured_nv12(640, 480);
        const uint8_t* img = f.data();
        int w = 640, h = 480;
        ot_rectf r = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.w), static_cast<float>(c.h)};
        float rate = 0;
        // object_tracker_init is not called in this test, so the resizer for the NV12 picture is
        // set by hand before resize_input needs it.
        s.ot->resize = resize_nv12;
        ASSERT_EQ(resize_input(s.ot, &img, &w, &h, &r, &rate), kem_success);
        EXPECT_FLOAT_EQ(rate, c.rate);
        EXPECT_EQ(w, c.W);
        EXPECT_EQ(h, c.H);
        // A reduction replaces img with a new buffer that the caller must release; f still owns
        // the original picture.
        EXPECT_NE(img, f.data());
        kem_free(const_cast<uint8_t*>(img));
    }
}

// The box is scaled by the rate 0.5, not by the ratio of the frame widths: 324 / 640 would make
// 100 come out near 50.6 instead of 50. Dividing by the same rate brings the box back exactly.
TEST(Registration, ReducedBoxComesBackInFrameCoordinates) {
    TrackerSlot s;
    auto f = textured_nv12(640, 480);
    ASSERT_EQ(object_tracker_init(s.ot, f.data(), 640, 480, 1, 20, 30, 100, 80, 1), kem_success);
    EXPECT_EQ(s.ot->kernel.width, 50);  // bb_init (10, 15, 50, 40) in the 324 x 240 working frame
    EXPECT_EQ(s.ot->kernel.height, 40);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.x, 20);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.y, 30);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.width, 100);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.height, 80);
}

TEST(Registration, WideBoxNarrowedToHalfTheWorkingFrame) {
    TrackerSlot s;
    auto f = textured_nv12(200, 120);
    // 48 x 40 stays unreduced; the width 150 > 200 / 2 is narrowed about its centre.
    ASSERT_EQ(object_tracker_init(s.ot, f.data(), 200, 120, 1, 10, 20, 150, 40, 1), kem_success);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.width, 100);
    // The old centre is 10 + 75 = 85, and half the new width of 100 is taken from it, so x becomes
    // 35.
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.x, 10 + 75 - 50);
    EXPECT_FLOAT_EQ(s.ot->bounding_box_cur.height, 40);
}

TEST(Registration, Refusals) {
    kemtest::LogCapture cap;
    TrackerSlot s;
    auto f = textured_nv12(64, 64);
    EXPECT_EQ(object_tracker_init(nullptr, f.data(), 64, 64, 1, 0, 0, 8, 8, 1), kem_err_invalid_argument);
    EXPECT_EQ(object_tracker_init(s.ot, nullptr, 64, 64, 1, 0, 0, 8, 8, 1), kem_err_invalid_argument);
    EXPECT_EQ(object_tracker_init(s.ot, f.data(), 64, 64, 1, -1, 0, 8, 8, 1), kem_err_invalid_argument);
    EXPECT_EQ(object_tracker_init(s.ot, f.data(), 64, 64, 3, 0, 0, 8, 8, 1), kem_err_not_supported);
    EXPECT_EQ(s.ot->format, 3);  // stored before the refusal
    // Dropping whatever the calls above logged makes the check below speak for the next call
    // alone.
    cap.clear();
    EXPECT_EQ(object_tracker_init(s.ot, f.data(), 64, 64, 1, 0, 0, 8, 8, 4), kem_err_general);
    EXPECT_TRUE(cap.entries().empty());  // a bad mode logs nothing
    EXPECT_EQ(object_tracker_is_success(nullptr), kem_err_invalid_argument);
}

// Destroy takes the address of the pointer so that it can set it to null. A second call through
// the same slot then finds null and reports an invalid argument instead of releasing the record
// twice.
TEST(Lifecycle, DestroyTwiceThroughTheSameSlot) {
    object_tracker* ot = nullptr;
    EXPECT_EQ(object_tracker_create(nullptr), kem_err_invalid_argument);
    ASSERT_EQ(object_tracker_create(&ot), kem_success);
    EXPECT_EQ(object_tracker_destroy(&ot), kem_success);
    EXPECT_EQ(ot, nullptr);
    EXPECT_EQ(object_tracker_destroy(&ot), kem_err_invalid_argument);
    EXPECT_EQ(object_tracker_destroy(nullptr), kem_err_invalid_argument);
}
