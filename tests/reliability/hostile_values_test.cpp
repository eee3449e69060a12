// One table of hostile values through the exported functions that take sizes,
// rectangles, points, angles or floats: every call gives a documented code or a
// defined result. Built with the sanitizers, the suite shows that none of them
// overflows, converts out of range or touches memory it was not given.
//
// Sizes that describe the caller's own buffers take only the values a buffer
// cannot have (zero, negative; strides only 0, since a negative stride walks
// a bottom-up buffer from its last row); rectangles, points, angles, counts
// and floats take every value of the table.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem.h"
#include "kem/kem_detector.h"
#include "kem/kem_imgproc.h"
#include "kem/kem_tracker.h"
#include "kem/kem_warp.h"
#include "tracker/tracker_record.h"

namespace {

// The table pairs each end of the int range with its neighbour, because INT_MIN cannot be negated
// while INT_MIN + 1 can. The other large values break sums and products: -100000 squared is
// 10000000000, past 32 bits, and 1 << 30 doubled is 2147483648, one more than INT_MAX.
const int kInts[] = {INT_MAX, INT_MIN, INT_MIN + 1, INT_MAX - 1, -1, -100000, 0, 1 << 30};
// Only zero and negatives belong here. These values replace the sizes of real buffers, and a
// positive one larger than the buffer would promise a kernel memory that does not exist.
const int kBadSizes[] = {0, -1, -2, -100000, INT_MIN, INT_MIN + 1};
// The last two values sit just outside the int range. 2147483648.0f is 2^31, one more than
// INT_MAX, and floats of this size are 256 apart, so -2147483904.0f is the first float below
// INT_MIN. Converting either to int without a range check is undefined behaviour, as it is for NaN
// and the infinities.
const float kFloats[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         FLT_MAX, -FLT_MAX, -1.0f, 0.0f, 2147483648.0f, -2147483904.0f};

// The list holds the codes a call may return, so a check need not fix which of several permitted
// outcomes a given value leads to.
bool one_of(int rc, std::initializer_list<int> codes) {
    for (int c : codes)
        if (rc == c) return true;
    return false;
}

// The accepted codes pass through __VA_ARGS__ into an initializer list, so a check can name one or
// many. #rc puts the source text of the call into the message, which tells the calls of one loop
// round apart.
#define EXPECT_CODE(rc, ...) EXPECT_TRUE(one_of((rc), {__VA_ARGS__})) << #rc << " gave " << (rc)

// A rectangle with one field set to v and the others ordinary.
kem_rect rect_with(int field, int v) {
    // The base lies inside the 64 x 48 test plane, so v alone makes the rectangle unusual. Fields
    // count left, top, right, bottom from 0: rect_with(2, -1) gives {4, 4, -1, 36}. The index is
    // not checked and must stay within 0 to 3.
    kem_rect r = {4, 4, 40, 36};
    int32_t* f[] = {&r.left, &r.top, &r.right, &r.bottom};
    *f[field] = v;
    return r;
}

// Gray plane of exactly w x h bytes on the heap.
std::vector<uint8_t> plane(int w, int h) {
    // The width is widened first, so the product is formed in size_t. The exact length puts the
    // end of the heap block right behind the last pixel, where AddressSanitizer notices an access
    // one byte too far.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    // The cast keeps the low eight bits: byte 9 is 9 * 29 + 3 = 264, stored as 8.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 29 + 3);
    return p;
}

// The caller owns the returned image and must release it with kem_image_destroy. The check is an
// EXPECT because a gtest ASSERT returns without a value and does not compile in a function that
// returns one.
kem_image image(kem_image_format fmt) {
    kem_image img;
    std::memset(&img, 0, sizeof img);
    EXPECT_EQ(kem_image_create(&img, 64, 48, 0, fmt, 0), kem_success);
    // The bound is img.size and not 64 * 48, since the formats differ in bytes per pixel.
    for (uint32_t i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i * 13);
    return img;
}

// Even sizes let the half-height chroma of NV12 come out without a remainder: H * 3 / 2 is 72
// rows.
constexpr int W = 64, H = 48;

// The value of the opposite sign (INT_MIN, which has none, gives INT_MAX).
int flip(int v) { return v == INT_MIN ? INT_MAX : -v; }

}  // namespace

// The first loop falsifies one buffer size at a time. The second keeps the sizes true and turns to
// rectangle edges and the remaining integer arguments, so a refusal there cannot come from a bad
// size.
TEST(HostileValues, GrayKernelsSizesAndRectangles) {
    std::vector<uint8_t> src = plane(W, H), dst = plane(W, H);
    std::vector<uint16_t> codes(static_cast<size_t>(W) * H);
    const kem_rect ok = {4, 4, 40, 36};
    for (int v : kBadSizes) {
        SCOPED_TRACE(v);
        // k picks the one entry of s to replace; the other five still fit the buffers. With v = -1
        // and k = 3 the source claims a width of -1 while the destination stays 64 x 48.
        for (int k = 0; k < 6; ++k) {
            int s[6] = {W, H, W, W, H, W};  // dst w, h, stride; src w, h, stride
            // Both pointers are at the first row, so a negative stride would walk out in front of
            // the buffer. v = -1 therefore skips k = 2 and k = 5, and v = 0 runs through.
            if ((k == 2 || k == 5) && v != 0) continue;
            s[k] = v;
            EXPECT_CODE(resize_grayimage_nn(dst.data(), s[0], s[1], s[2], src.data(), s[3], s[4], s[5]), kem_success,
                        kem_err_invalid_argument);
            if (k != 2 && k != 5) {  // the bilinear kernel uses its strides as given
                EXPECT_CODE(resize_grayimage_bi(dst.data(), s[0], s[1], s[2], src.data(), s[3], s[4], s[5]),
                            kem_success, kem_err_invalid_argument);
            }
            // This function takes no destination stride, so the round with k = 2 gives it ordinary
            // arguments.
            EXPECT_CODE(rotate_grayimage_eighth(dst.data(), s[0], s[1], src.data(), s[3], s[4], s[5], 90),
                        kem_success, kem_err_invalid_argument);
            EXPECT_CODE(crop_resize_grayimage_nn(src.data(), s[3], s[4], s[5], &ok, dst.data(), s[0], s[1], s[2]),
                        kem_success, kem_err_invalid_argument);
            EXPECT_CODE(crop_resize_grayimage_bi(src.data(), s[3], s[4], s[5], &ok, dst.data(), s[0], s[1], s[2]),
                        kem_success, kem_err_invalid_argument);
            EXPECT_CODE(rotate_crop_resize_grayimage_nn(src.data(), s[3], s[4], s[5], dst.data(), s[0], s[1], s[2],
                                                        &ok, 30, 1024),
                        kem_success, kem_err_invalid_argument);
            EXPECT_CODE(sample_image_by_n(dst.data(), s[2], src.data(), s[3], s[4], s[5], 2, 2), kem_success,
                        kem_err_invalid_argument);
        }
        // These calls return nothing, so only a crash or a sanitizer report can fail them. codes
        // has one 16-bit entry for each pixel of the full plane.
        image2mct(src.data(), v, H, codes.data());
        image2mct(src.data(), W, v, codes.data());
        // The ordinary source shapes fill the 3072 bytes of src exactly: NV12 at 64 x 32 takes 64
        // * 32 * 3 / 2, and YUY2 at 32 x 48 takes 32 * 48 * 2.
        EXPECT_CODE(resize_nv12(dst.data(), v, 8, src.data(), W, 32), kem_success, kem_err_invalid_argument);
        EXPECT_CODE(resize_nv12(dst.data(), 16, 8, src.data(), v, 32), kem_success, kem_err_invalid_argument);
        EXPECT_CODE(resize_yuy2(dst.data(), 16, v, src.data(), 32, 48), kem_success, kem_err_invalid_argument);
        EXPECT_CODE(resize_yuy2(dst.data(), 16, 8, src.data(), 32, v), kem_success, kem_err_invalid_argument);
    }
    for (int v : kInts) {
        SCOPED_TRACE(v);
        // One hostile edge also yields inverted rectangles: v = -1 in the right field leaves left
        // at 4 and right at -1.
        for (int field = 0; field < 4; ++field) {
            const kem_rect r = rect_with(field, v);
            EXPECT_CODE(crop_resize_grayimage_nn(src.data(), W, H, W, &r, dst.data(), 16, 16, 16), kem_success,
                        kem_err_invalid_argument);
            EXPECT_CODE(crop_resize_grayimage_bi(src.data(), W, H, W, &r, dst.data(), 16, 16, 16), kem_success,
                        kem_err_invalid_argument);
            EXPECT_CODE(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 16, 16, 16, &r, 45, 1024),
                        kem_success, kem_err_invalid_argument);
        }
        EXPECT_CODE(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 16, 16, 16, &ok, v, 1024),
                    kem_success, kem_err_invalid_argument);
        EXPECT_CODE(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 16, 16, 16, &ok, 30, v),
                    kem_success, kem_err_invalid_argument);
        EXPECT_CODE(rotate_grayimage_eighth(dst.data(), W, H, src.data(), W, H, W, v), kem_success,
                    kem_err_invalid_argument);
        // Both strides are 0 here, and each of the last two arguments takes v in turn while the
        // other stays 2.
        EXPECT_CODE(sample_image_by_n(dst.data(), 0, src.data(), W, H, 0, v, 2), kem_success,
                    kem_err_invalid_argument);
        EXPECT_CODE(sample_image_by_n(dst.data(), 0, src.data(), W, H, 0, 2, v), kem_success,
                    kem_err_invalid_argument);
    }
}

// One set of four points goes through the raw plane warp, the image warps and the point helpers.
// The warped pixels are not compared with anything; the return codes and the sanitizers decide.
TEST(HostileValues, WarpsPointsAndAngles) {
    std::vector<uint8_t> src = plane(W, H), dst = plane(W, H);
    std::vector<uint8_t*> rows(H);
    // The warp takes its destination as a table of row pointers. Row 47 starts at byte 3008 and
    // ends at 3072, the end of dst.
    for (int r = 0; r < H; ++r) rows[r] = dst.data() + static_cast<size_t>(r) * W;
    kem_image gray = image(kem_image_format_gray), out = image(kem_image_format_gray);
    for (int v : kInts) {
        SCOPED_TRACE(v);
        // which / 2 picks the point and the low bit the coordinate, so which = 5 sets p[2].y. The
        // points are rebuilt in each round, which keeps one coordinate hostile at a time.
        for (int which = 0; which < 8; ++which) {
            kem_point p[4] = {{10, 10}, {50, 30}, {5, 5}, {40, 40}};
            (which & 1 ? p[which / 2].y : p[which / 2].x) = v;
            EXPECT_CODE(kem_warp_image_by_2points_uc_scale(src.data(), W, H, p[0], p[1], rows.data(), W, H, p[2], p[3]),
                        kem_success, kem_err_invalid_argument);
            EXPECT_CODE(warp_image_by_2points(&gray, p[0], p[1], &out, p[2], p[3]), kem_success,
                        kem_err_invalid_argument);
            EXPECT_CODE(kem_image_warp_by_2points(&gray, p[0], p[1], &out, p[2], p[3]), kem_success,
                        kem_err_invalid_argument, kem_err_invalid_status);
            int ox = 0, oy = 0;
            // The point gets two large coordinates of opposite sign: for INT_MIN it is
            // (-2147483648, 1073741823). Here the point to map is hostile as well as one of the
            // reference points.
            EXPECT_CODE(kem_warp_point_by_2points(v, flip(v) / 2, p[0], p[1], &ox, &oy, p[2], p[3]), kem_success,
                        kem_err_invalid_argument);
            kem_point a, b;
            kem_warp_strength_by_2points_i(&p[0], &p[1], &a, &b, v);
            // p[which / 2] is the point that carries v in this round, so a hostile point and a
            // hostile last argument meet in one call.
            kem_warp_rotation_degree(&p[which / 2], &a, v);
        }
    }
    kem_image_destroy(&gray);
    kem_image_destroy(&out);
}

TEST(HostileValues, GeometryAndMath) {
    for (int v : kInts) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 4; ++field) {
            // The rectangles get values of opposite sign in mirrored fields. With v = INT_MIN and
            // field 0, a.left is INT_MIN, so the width 40 - INT_MIN no longer fits an int, while
            // b.bottom is INT_MAX.
            kem_rect a = rect_with(field, v), b = rect_with(3 - field, flip(v)), out;
            kem_rect_is_intersecting(&a, &b);
            EXPECT_EQ(kem_rect_get_intersecting_rect(&a, &b, &out), kem_success);
            kem_rect_get_area(&a);
            kem_rect_get_intersecting_area(&a, &b);
            EXPECT_EQ(kem_rect_get_bounding_rect(&a, &b, &out), kem_success);
            // Move and clip work on a itself, so the calls below see what they leave in it. The
            // intersection, area and bounding calls stand above to meet the hostile field as it
            // was set.
            EXPECT_EQ(kem_rect_move(&a, v, v), kem_success);
            EXPECT_EQ(kem_rect_clip(&a, &b), kem_success);
            const kem_point p = {v, flip(v)}, c = {flip(v), v};
            kem_point_inside_rect(&p, &a);
            kem_point q;
            kem_point_rotate(&q, &p, &c, v);
            kem_rect_rotate(&out, &a, &c, v);
            // Setting the low bit keeps the last argument from being zero: v = 0 passes 0 and 1,
            // and INT_MIN passes 2147483648 and 2147483649.
            kem_rect_scale(&out, &a, static_cast<unsigned>(v), static_cast<unsigned>(v) | 1u);
            kem_point_dist(&p, &c);
        }
        kem_kalmanfilter1d32i kf;
        kem_kalmanfilter1d32i_init(&kf, &v, v);
        // These fields are set after the init call, so the filter works with v and not with what
        // init stored.
        kf.q00 = kf.q01 = kf.q10 = kf.q11 = kf.r = v;
        int filtered = 0;
        // One filter runs all three steps, so the state left by the hostile time step is carried
        // into the steps of 1 and 0.
        for (int dt : {v, 1, 0}) kem_kalmanfilter1d32i_filter(&kf, &v, dt, &filtered);
        kem_math_cosi16_d(v);
        kem_math_sini16_d(v);
        kem_math_cos_tiny(v);
        kem_math_sin_tiny(v);
        const int t = kem_math_arctan(v, flip(v));
        EXPECT_TRUE(t >= -180 && t <= 180) << t;
        kem_math_arctan(v, v);
        // For v = 0 both arguments are zero, a point without a direction.
        kem_math_arctan(0, v);
        kem_math_sqrt(v);
    }
    for (float f : kFloats) {
        kem_math_cos(static_cast<double>(f));
        kem_math_sin(static_cast<double>(f));
    }
}

// Creation sizes come first. Then a real image of each format goes through a hostile sampling
// argument, falsified record fields and hostile crop rectangles.
TEST(HostileValues, ImageRecords) {
    kemtest::LogCapture cap;
    const kem_image_format formats[] = {kem_image_format_nv12, kem_image_format_yv12, kem_image_format_gray,
                                        kem_image_format_rgba32, kem_image_format_yuy2, kem_image_format_nv21};
    for (int v : kInts) {
        SCOPED_TRACE(v);
        for (kem_image_format fmt : formats) {
            for (int k = 0; k < 3; ++k) {
                // One of the three entries takes v at a time, but v is also the last argument of
                // the call in every round.
                int s[3] = {16, 8, 0};
                s[k] = v;
                kem_image made;
                // A zeroed record lets kem_image_destroy run below whichever code the creation
                // gave, without reading indeterminate fields.
                std::memset(&made, 0, sizeof made);
                // Large sizes may be granted: 2^30 x 8 bytes and the like.
                EXPECT_CODE(kem_image_create(&made, s[0], s[1], s[2], fmt, v), kem_success, kem_err_invalid_argument,
                            kem_err_nomem);
                kem_image_destroy(&made);
            }
            kem_image img = image(fmt);
            kem_image dst;
            std::memset(&dst, 0, sizeof dst);
            EXPECT_CODE(kem_image_sample_gray(&dst, &img, v), kem_success, kem_err_invalid_argument, kem_err_nomem);
            kem_image_destroy(&dst);
            // Records whose fields lie about the memory they describe.
            for (int k = 0; k < 3; ++k) {
                // This is a plain struct copy: bad shares the pixels of img, so it is not
                // destroyed here, and img releases them once. Taking it afresh for each k keeps a
                // single field false.
                kem_image bad = img;
                (k == 0 ? bad.width : k == 1 ? bad.height : bad.stride) = v;
                kem_image copy;
                std::memset(&copy, 0, sizeof copy);
                EXPECT_CODE(kem_image_clone(&bad, &copy), kem_success, kem_err_invalid_argument, kem_err_nomem,
                            kem_err_not_supported);
                kem_image_destroy(&copy);
                // Source and destination are the same pixel memory here, since bad and img share
                // it.
                EXPECT_CODE(kem_image_copy(&bad, &img), kem_success, kem_err_invalid_argument, kem_err_not_supported);
                kem_image other = image(kem_image_format_rgba32);
                EXPECT_CODE(kem_image_convert(&bad, &other, kem_image_format_gray), kem_success,
                            kem_err_invalid_argument, kem_err_not_supported, kem_err_nomem);
                kem_image_destroy(&other);
                kem_image gray = image(kem_image_format_gray);
                const kem_point p1 = {10, 10}, p2 = {50, 30}, q1 = {5, 5}, q2 = {40, 40};
                EXPECT_CODE(kem_image_warp_by_2points(&bad, p1, p2, &gray, q1, q2), kem_success,
                            kem_err_invalid_argument, kem_err_not_supported, kem_err_invalid_status);
                // The false record now stands on the destination side, so an accepted call would
                // write into the pixels of img.
                EXPECT_CODE(kem_image_warp_by_2points(&gray, p1, p2, &bad, q1, q2), kem_success,
                            kem_err_invalid_argument, kem_err_not_supported, kem_err_invalid_status);
                // The cast to a const reference makes the temporary rectangle addressable. It
                // lives until the end of the full expression, which covers the call.
                EXPECT_CODE(crop_resize_RGB(&gray, &bad, &(const kem_rect&)kem_rect{2, 2, 20, 20}), kem_success,
                            kem_err_invalid_argument, kem_err_not_supported);
                EXPECT_CODE(kem_image_hflip(&bad), kem_success, kem_err_invalid_argument, kem_err_not_supported);
                kem_image_get_bits_per_pixel(&bad);
                kem_image_get_channel(&bad);
                kem_image_destroy(&gray);
            }
            for (int field = 0; field < 4; ++field) {
                const kem_rect r = rect_with(field, v);
                kem_image out = image(fmt);
                EXPECT_CODE(crop_resize_RGB(&out, &img, &r), kem_success, kem_err_invalid_argument,
                            kem_err_not_supported);
                kem_image_destroy(&out);
            }
            kem_image_destroy(&img);
        }
    }
}

TEST(HostileValues, TrackerRectanglesAndHistograms) {
    kemtest::LogCapture cap;
    // The NV12 buffer has 64 * 72 = 4608 bytes and the YUY2 buffer 128 * 48 = 6144, exactly what a
    // 64 x 48 frame needs in each format.
    std::vector<uint8_t> nv12 = plane(W, H * 3 / 2), yuy2 = plane(2 * W, H);
    // All histogram calls of this test share this kernel. Its map starts as null and is released
    // once, after the last loop.
    kernel_t kernel = {nullptr, 0.0f, -1, -1};
    histogram_t hist;
    for (int v : kInts) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 4; ++field) {
            ot_recti r = {8, 8, 20, 20};
            int* f[] = {&r.x, &r.y, &r.width, &r.height};
            *f[field] = v;
            ot_recti moved = r;
            EXPECT_CODE(make_valid_recti(&moved, W, H), kem_success, kem_err_general);
            // This call gets the rectangle as the first one left it, now with v as both limits.
            EXPECT_CODE(make_valid_recti(&moved, v, v), kem_success, kem_err_general);
            EXPECT_CODE(make_histogram_i_nv12(nv12.data(), W, H, &r, &kernel, &hist), kem_success,
                        kem_err_invalid_argument);
            EXPECT_CODE(make_histogram_i_yuy2(yuy2.data(), W, H, &r, &kernel, &hist), kem_success,
                        kem_err_invalid_argument);
            // Each case has its own tracker, so nothing left by one init reaches the next. It is
            // destroyed whether or not init accepted the rectangle.
            object_tracker* ot = nullptr;
            ASSERT_EQ(object_tracker_create(&ot), kem_success);
            EXPECT_CODE(object_tracker_init(ot, nv12.data(), W, H, 1, r.x, r.y, r.width, r.height, 1), kem_success,
                        kem_err_invalid_argument, kem_err_general);
            object_tracker_destroy(&ot);
        }
        object_tracker* ot = nullptr;
        ASSERT_EQ(object_tracker_create(&ot), kem_success);
        EXPECT_CODE(object_tracker_init(ot, nv12.data(), W, H, v, 8, 8, 20, 20, 1), kem_success,
                    kem_err_invalid_argument, kem_err_not_supported);
        object_tracker_destroy(&ot);
        ASSERT_EQ(object_tracker_create(&ot), kem_success);
        EXPECT_CODE(object_tracker_init(ot, nv12.data(), W, H, 1, 8, 8, 20, 20, v), kem_success, kem_err_general);
        object_tracker_destroy(&ot);
    }
    // The float cases need a tracker with a learned model, so a single one is set up with ordinary
    // values and kept for the whole loop.
    object_tracker* ot = nullptr;
    ASSERT_EQ(object_tracker_create(&ot), kem_success);
    ASSERT_EQ(object_tracker_init(ot, nv12.data(), W, H, 1, 8, 8, 20, 20, 1), kem_success);
    for (float v : kFloats) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 4; ++field) {
            ot_rectf r = {8.0f, 8.0f, 20.0f, 20.0f};
            float* f[] = {&r.x, &r.y, &r.width, &r.height};
            *f[field] = v;
            ot_recti i;
            // The conversion has to succeed even for NaN and for values no int can hold.
            EXPECT_EQ(otrectf_to_otrecti(&i, &r), kem_success);
            ot_rectf moved = r;
            EXPECT_CODE(make_valid_rectf(&moved, W, H), kem_success, kem_err_general);
            // The rectangle is taken afresh from r, because the validation above may have changed
            // it.
            moved = r;
            EXPECT_EQ(resize_rectf(&moved, v), kem_success);
            EXPECT_CODE(make_histogram_f_nv12(nv12.data(), W, H, &r, &kernel, &hist), kem_success,
                        kem_err_invalid_argument);
            EXPECT_CODE(make_histogram_f_yuy2(yuy2.data(), W, H, &r, &kernel, &hist), kem_success,
                        kem_err_invalid_argument);
            ot_rectf result = {0, 0, 0, 0};
            const float bhat = localize_target(ot, nv12.data(), W, H, &ot->model.data[0], &ot->kernel, &r, &result);
            // A NaN fails this check, since every comparison with it is false. The upper bound
            // leaves 0.0001 for rounding above 1.
            EXPECT_TRUE(bhat == -3.0f || (bhat >= 0.0f && bhat <= 1.0001f)) << bhat;
        }
        int x, y, w, h;
        // Writing the box directly bypasses the checks of init. Position and size are made hostile
        // in separate calls, and the ordinary box is put back afterwards so that the next value
        // starts from it.
        ot->bounding_box_cur = {v, v, 20.0f, 20.0f};
        object_tracker_track(ot, nv12.data(), W, H, 1, &x, &y, &w, &h);
        ot->bounding_box_cur = {8.0f, 8.0f, v, v};
        object_tracker_track(ot, nv12.data(), W, H, 1, &x, &y, &w, &h);
        ot->bounding_box_cur = {8.0f, 8.0f, 20.0f, 20.0f};
    }
    object_tracker_destroy(&ot);
    kem_free(kernel.map);
}

TEST(HostileValues, DetectorAndSolver) {
    kemtest::LogCapture cap;
    std::vector<uint8_t> nv12 = plane(W * 2, H * 3);  // 128 x 96 NV12
    object_tracker* ot = nullptr;
    ASSERT_EQ(object_tracker_create(&ot), kem_success);
    ASSERT_EQ(object_tracker_init(ot, nv12.data(), 128, 96, 1, 40, 30, 24, 24, 1), kem_success);
    // The detector is a member of the tracker, so this pointer is valid only until the tracker is
    // destroyed at the end of the test.
    svm_online_detector* sod = &ot->sod;
    for (float v : kFloats) {
        SCOPED_TRACE(v);
        double confidence = 0.0;
        ot_recti found = {0, 0, 0, 0};
        // v moves through three float arguments in turn while the last argument goes from 0 to 2,
        // so each position is tried with a different one.
        EXPECT_CODE(sod_detection(sod, nv12.data(), 128, 96, v, 24.0f, 1.0f, &confidence, &found, 0), kem_success,
                    kem_err_invalid_argument, kem_err_general, kem_err_invalid_status);
        EXPECT_CODE(sod_detection(sod, nv12.data(), 128, 96, 24.0f, v, 1.0f, &confidence, &found, 1), kem_success,
                    kem_err_invalid_argument, kem_err_general, kem_err_invalid_status);
        EXPECT_CODE(sod_detection(sod, nv12.data(), 128, 96, 24.0f, 24.0f, v, &confidence, &found, 2), kem_success,
                    kem_err_invalid_argument, kem_err_general, kem_err_invalid_status);
        svm_kcache_t* cache = svm_kcache_create();
        ASSERT_NE(cache, nullptr);
        svm_t* m = svm_create(cache, 1, static_cast<double>(v), 1.0);
        // Creation may refuse the value and return null. A model that was made goes before the
        // cache it was created with.
        if (m) svm_destroy(m);
        m = svm_create(cache, 0, 1.0, static_cast<double>(v));
        if (m) svm_destroy(m);
        svm_kcache_destroy(cache);
    }
    // Learning budgets first, on the registration's own jobs (the windows
    // queued below would make a budget of INT_MAX train for minutes).
    for (int v : kInts) sod_online_update(sod, v, 0);
    for (int v : kInts) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 4; ++field) {
            ot_recti r = {40, 30, 24, 24};
            int* f[] = {&r.x, &r.y, &r.width, &r.height};
            *f[field] = v;
            EXPECT_CODE(sod_queue_samples(sod, nv12.data(), 128, 96, &r, 4), kem_success, kem_err_invalid_argument,
                        kem_err_general, kem_err_out_of_bound, kem_err_invalid_status);
            double score = 0.0;
            // 1 and -1 are the two class results, and the other codes report a refusal.
            EXPECT_CODE(sod_classification(sod, nv12.data(), 128, 96, sod->ecslbp, &r, &score), 1, -1,
                        kem_err_invalid_argument, kem_err_invalid_status);
        }
        // A count is honoured (2^30 pairs take gigabytes and minutes): only
        // counts no job can have.
        if (v <= 0) {
            const ot_recti roi = {40, 30, 24, 24};
            EXPECT_CODE(sod_queue_samples(sod, nv12.data(), 128, 96, &roi, v), kem_success,
                        kem_err_invalid_argument, kem_err_general, kem_err_out_of_bound, kem_err_invalid_status);
        }
        double confidence = 0.0;
        ot_recti found = {0, 0, 0, 0};
        // The cast wraps negative values to large counts: -1 arrives as 4294967295.
        EXPECT_CODE(sod_detection(sod, nv12.data(), 128, 96, 24.0f, 24.0f, 1.0f, &confidence, &found,
                                  static_cast<unsigned>(v)),
                    kem_success, kem_err_invalid_argument, kem_err_general, kem_err_invalid_status);
        svm_vector_t* vec = svm_vector_create(v);
        if (vec) svm_vector_destroy(vec);
        // Each value gets a fresh cache, so a size limit accepted for one v does not affect the
        // row calls of the next.
        svm_kcache_t* cache = svm_kcache_create();
        ASSERT_NE(cache, nullptr);
        EXPECT_CODE(svm_kcache_set_maximum_size(cache, v), kem_success, kem_err_invalid_argument);
        svm_kcache_status_row(cache, v);
        EXPECT_CODE(svm_kcache_discard_row(cache, v), kem_success, kem_err_invalid_argument);
        // The hostile index is tried as the first argument of one swap and as the second of the
        // other.
        EXPECT_CODE(svm_kcache_swap_rr(cache, v, 1), kem_success, kem_err_invalid_argument, kem_err_nomem);
        EXPECT_CODE(svm_kcache_swap_ri(cache, 1, v), kem_success, kem_err_invalid_argument, kem_err_nomem);
        svm_kcache_destroy(cache);
    }
    object_tracker_destroy(&ot);
}

TEST(HostileValues, MemoryHelpers) {
    // 0, 3 and 0xffffffff are not powers of two. 65536 and 0x80000000 are, so a power-of-two test
    // alone would let them pass, yet both must be refused.
    for (uint32_t alignment : {0u, 3u, 65536u, 0x80000000u, 0xffffffffu}) {
        EXPECT_EQ(kem_malloc_aligned(16, alignment), nullptr) << alignment;
        EXPECT_EQ(kem_calloc_aligned(4, 4, alignment), nullptr) << alignment;
    }
    // Counts beyond the destination are cut at its size.
    for (uint32_t n : {0xffffffffu, 0x80000000u, 9u, 0u}) {
        // 9 is one more than the destination holds. The source has 16 bytes, so a copy cut at 8
        // stays inside both arrays.
        char dst[8] = {0};
        const char src[16] = "abcdefghijklmno";
        kem_memcpy_s(dst, sizeof dst, src, n);
        kem_strncpy_s(dst, sizeof dst, src, n);
        // With a destination size of 0 there is no room even for a terminator.
        kem_memcpy_s(dst, 0, src, n);
        kem_strncpy_s(dst, 0, src, n);
    }
}
