/*
 * Tests the two-point warp, where destination points q1 and q2 and the source points p1 and p2
 * they correspond to fix a scale, rotation and shift, and destination pixels are fetched from
 * their mapped source positions. reference_warp computes the mapping afresh for each pixel in 64
 * bits and hands it to reference_sample for interpolation, so library output can be compared byte
 * for byte. The point tests check the mapping, strength and rotation helpers on hand-worked
 * numbers. The image tests run three image entry points through strides, refusals, tiny and huge
 * point distances, and both arithmetic widths.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kem/kem_warp.h"
#include "toolkit/warp_internal.h"

namespace {

// A plane the test owns, wrapped in a kem_image record.
struct owned_image {
    // im.data points into this vector, so it must not be resized after construction, and a copied
    // owned_image would still refer to the original's buffer.
    std::vector<uint8_t> bytes;
    kem_image im{};
    // planes_x2 counts half planes, which keeps 4:2:0 sizes in integers: 2 gives stride * h bytes,
    // 3 gives one and a half times that.
    owned_image(int w, int h, int stride, kem_image_format f, int planes_x2 = 2) {
        bytes.assign(static_cast<size_t>(stride) * h * planes_x2 / 2, 0);
        im.data = bytes.data();
        im.size = static_cast<uint32_t>(bytes.size());
        im.width = w;
        im.height = h;
        im.stride = stride;
        im.format = f;
    }
    // x is a byte offset within the row, not a pixel index: in YUY2 the luma of pixel x sits at 2
    // * x.
    uint8_t& at(int x, int y) { return bytes[static_cast<size_t>(y) * im.stride + x]; }
};

void fill_random(std::vector<uint8_t>& v, std::mt19937& rng) {
    for (auto& b : v) b = static_cast<uint8_t>(rng());
}

// The plain rule, position by position (no incremental steps), in 64 bits.
uint8_t reference_sample(const uint8_t* data, int w, int h, int pitch, int e, int64_t nx, int64_t ny, int64_t d) {
    // Division truncates toward zero, so a position less than one pixel left of or above the
    // source still counts as column or row 0, with a negative fraction. With d = 4 and nx = -1, ix
    // is 0 and fx is -1, and the value is extrapolated from the first two columns; at nx = -4, ix
    // is -1 and the result is 0.
    const int64_t ix = nx / d, iy = ny / d, fx = nx - ix * d, fy = ny - iy * d;
    if (ix < 0 || ix >= w || iy < 0 || iy >= h) return 0;
    // In the last column or row the 2 x 2 block moves back by one to stay inside the source, while
    // fx and fy are kept. An exact hit on column w - 1 therefore yields column w - 2. This needs w
    // and h of at least 2.
    const int64_t x0 = ix >= w - 1 ? ix - 1 : ix, y0 = iy >= h - 1 ? iy - 1 : iy;
    // e is the byte distance between neighbouring samples: 1 in a grey or luma plane, 2 in YUY2,
    // where it steps over the chroma bytes.
    auto g = [&](int64_t x, int64_t y) { return static_cast<int64_t>(data[y * pitch + x * e]); };
    const int64_t g00 = g(x0, y0), g01 = g(x0 + 1, y0), g10 = g(x0, y0 + 1), g11 = g(x0 + 1, y0 + 1);
    // The sum is divided once. Dividing the two products separately can lose a unit: with d = 4
    // and products 3 and 3, 6 / 4 is 1 but 3 / 4 + 3 / 4 is 0.
    const int64_t t1 = (fx * (g01 - g00) + fy * (g10 - g00)) / d;
    // fx * fy and d * d are both reduced by 16. For d below 4 the reduced square is 0, and the
    // cross term is dropped instead of dividing by zero; d = 4 gives 16 >> 4 = 1.
    const int64_t d2 = (d * d) >> 4;
    const int64_t t2 = d2 ? (g00 + g11 - g01 - g10) * ((fx * fy) >> 4) / d2 : 0;
    return static_cast<uint8_t>(g00 + t1 + t2);
}

// Positions are kept as numerators over d, the squared distance between q1 and q2, which must not
// be 0. a and b carry scale and rotation: equal point pairs give a = d and b = 0, while q along x
// and p along y at the same length give a = 0 and b = -d.
std::vector<uint8_t> reference_warp(const uint8_t* data, int w, int h, int pitch, int e, kem_point p1, kem_point p2,
                                    kem_point q1, kem_point q2, int dw, int dh) {
    const int64_t dx = q1.x - q2.x, dy = q1.y - q2.y, d = dx * dx + dy * dy;
    const int64_t sx = p2.x - p1.x, sy = p2.y - p1.y;
    const int64_t a = -(dx * sx + dy * sy), b = dx * sy - dy * sx;
    // The midpoints anchor the mapping and are rounded up to whole pixels: 0 and 5 give (0 + 5 +
    // 1) >> 1 = 3. Because of this rounding q1 need not land exactly on p1.
    const int64_t cpx = (p1.x + p2.x + 1) >> 1, cpy = (p1.y + p2.y + 1) >> 1;
    const int64_t cqx = (q1.x + q2.x + 1) >> 1, cqy = (q1.y + q2.y + 1) >> 1;
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh);
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            const int64_t nx = a * (i - cqx) + b * (j - cqy) + cpx * d;
            const int64_t ny = a * (j - cqy) - b * (i - cqx) + cpy * d;
            out[static_cast<size_t>(j) * dw + i] = reference_sample(data, w, h, pitch, e, nx, ny, d);
        }
    return out;
}

}  // namespace

// Scale 2 without rotation, with midpoint (5, 0) going to (20, 10). For (0, 3), D = 100 and a =
// 200 give x = (200 * -5 + 2000) / 100 = 10 and y = (200 * 3 + 1000) / 100 = 16.
TEST(WarpPoint, MapsAndRounds) {
    const kem_point p1{10, 10}, p2{30, 10}, q1{0, 0}, q2{10, 0};
    const struct { int x, y, ox, oy; } cases[] = {
        {5, 0, 20, 10}, {0, 0, 10, 10}, {10, 0, 30, 10}, {0, 3, 10, 16}, {-5, -5, 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a call that reports success without writing is caught.
        int ox = -99, oy = -99;
        ASSERT_EQ(kem_warp_point_by_2points(c.x, c.y, p1, p2, &ox, &oy, q1, q2), kem_success);
        EXPECT_EQ(ox, c.ox) << c.x << "," << c.y;
        EXPECT_EQ(oy, c.oy) << c.x << "," << c.y;
    }
    // A quarter turn: q1 -> p1 and q2 -> p2 whatever the rotation.
    const kem_point r1{0, 0}, r2{0, 10};
    int ox, oy;
    // Here a = 0 and b = -100, with midpoints (5, 0) and (0, 5), so x = 0 and y = (100 * 5 + 500)
    // / 100 = 10.
    ASSERT_EQ(kem_warp_point_by_2points(10, 0, r1, r2, &ox, &oy, q1, q2), kem_success);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 10);

    // A refused call writes neither output, so keep must still hold 7 after the three refusals.
    int keep = 7;
    EXPECT_EQ(kem_warp_point_by_2points(1, 1, p1, p2, nullptr, &keep, q1, q2), kem_err_invalid_argument);
    EXPECT_EQ(kem_warp_point_by_2points(1, 1, p1, p2, &keep, &keep, q1, q1), kem_err_invalid_argument);
    // Destination points 2^31 apart along an axis would overflow D: refused.
    EXPECT_EQ(kem_warp_point_by_2points(1, 1, p1, p2, &keep, &keep, kem_point{INT32_MIN, 0}, kem_point{0, 0}),
              kem_err_invalid_argument);
    EXPECT_EQ(keep, 7);
}

TEST(WarpPoint, StrengthAndRotation) {
    const kem_point a{10, 0}, b{0, 0};
    // The expected points fit a factor of (2048 - strength) / 1024 on the distance from the
    // midpoint (5, 0). Strength 512 turns 5 into 7.5, and the resulting 12.5 and -2.5 are
    // truncated toward zero to 12 and -2.
    const struct { int strength; kem_point a, b; } cases[] = {
        {1024, {10, 0}, {0, 0}}, {0, {15, 0}, {-5, 0}}, {512, {12, 0}, {-2, 0}},
    };
    for (const auto& c : cases) {
        kem_point oa, ob;
        kem_warp_strength_by_2points_i(&a, &b, &oa, &ob, c.strength);
        EXPECT_EQ(oa.x, c.a.x) << c.strength;
        EXPECT_EQ(oa.y, c.a.y);
        EXPECT_EQ(ob.x, c.b.x) << c.strength;
        EXPECT_EQ(ob.y, c.b.y);
    }
    // In place: the outputs are the inputs.
    kem_point x{0, 40}, y{0, 0};
    // Both results depend on both inputs, so x must not be overwritten before y is worked out. The
    // midpoint is 20 and the half length 20 doubles to 40, giving 60 and -20.
    kem_warp_strength_by_2points_i(&x, &y, &x, &y, 0);
    EXPECT_EQ(x.y, 60);
    EXPECT_EQ(y.y, -20);

    // Positive angles turn +x toward +y. At 45 degrees both coordinates are 70.71, which is cut to
    // 70, not rounded to 71.
    const struct { kem_point in; int angle; kem_point out; } turns[] = {
        {{100, 0}, 90, {0, 100}}, {{100, 0}, 180, {-100, 0}}, {{100, 0}, 0, {100, 0}},
        {{100, 0}, -90, {0, -100}}, {{0, 100}, 90, {-100, 0}}, {{100, 0}, 45, {70, 70}},
    };
    for (const auto& t : turns) {
        kem_point out;
        kem_warp_rotation_degree(&t.in, &out, t.angle);
        EXPECT_EQ(out.x, t.out.x) << t.angle;
        EXPECT_EQ(out.y, t.out.y) << t.angle;
    }
    kem_point p{100, 0};
    // The new y needs the old x: if x were already replaced by 0, y would come out as 0 instead of
    // 100.
    kem_warp_rotation_degree(&p, &p, 90);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 100);
}

TEST(WarpImage, IdentityCopiesAndRepeatsTheLastColumnAndRow) {
    // 7 x 5 source with stride 12: the bytes beyond the width are not pixels.
    owned_image src(7, 5, 12, kem_image_format_gray);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x) src.at(x, y) = static_cast<uint8_t>(x < 7 ? 10 * y + x + 1 : 0xee);
    // Two columns and one row more than the source, so positions outside it occur and must give 0.
    // Source pixels run from 1 to 47, which keeps them distinct from that 0 and from both fill
    // values.
    owned_image dst(9, 6, 16, kem_image_format_gray);
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0x77);
    const kem_point p1{1, 1}, p2{5, 3};
    // Equal point pairs give a = D = 20 and b = 0, so each position is a whole pixel and no
    // interpolation enters.
    ASSERT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &dst.im, p1, p2), kem_success);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x) {
            // Column 6 shows column 5 and row 4 shows row 3, because the sampled block moves back
            // at the far edges. Position (6, 4) expects src(5, 3) = 36, not its own 47.
            int want;
            if (x >= 9) want = 0x77;  // beyond the destination width: untouched
            else if (x >= 7 || y >= 5) want = 0;
            else want = src.at(x == 6 ? 5 : x, y == 4 ? 3 : y);
            ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
        }
    owned_image again(9, 6, 16, kem_image_format_gray);
    ASSERT_EQ(warp_image_by_2points(&src.im, p1, p2, &again.im, p1, p2), kem_success);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(again.at(x, y), dst.at(x, y));
}

TEST(WarpImage, YuyvSamplesOnlyLuma) {
    owned_image src(6, 4, 12, kem_image_format_yuy2);
    owned_image gray(6, 4, 6, kem_image_format_gray);
    std::mt19937 rng(5);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t luma = static_cast<uint8_t>(rng());
            src.at(2 * x, y) = luma;
            src.at(2 * x + 1, y) = static_cast<uint8_t>(rng());  // chroma noise
            gray.at(x, y) = luma;
        }
    // A rotation with scaling, so that every neighbour of the 2 x 2 sample counts.
    const kem_point p1{1, 0}, p2{4, 3}, q1{0, 0}, q2{6, 1};
    owned_image a(8, 7, 8, kem_image_format_gray), b(8, 7, 8, kem_image_format_gray);
    ASSERT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &a.im, q1, q2), kem_success);
    ASSERT_EQ(kem_image_warp_by_2points(&gray.im, p1, p2, &b.im, q1, q2), kem_success);
    EXPECT_EQ(a.bytes, b.bytes);
    // The two outputs could agree and still both be wrong, so one is also held against the
    // reference.
    EXPECT_EQ(a.bytes, reference_warp(gray.bytes.data(), 6, 4, 6, 1, p1, p2, q1, q2, 8, 7));
}

TEST(WarpImage, RefusalsAndEmptyDestinations) {
    owned_image src(8, 8, 8, kem_image_format_gray), dst(4, 4, 4, kem_image_format_gray);
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0x55);
    const kem_point p1{0, 0}, p2{4, 4}, q1{0, 0}, q2{2, 2};
    EXPECT_EQ(kem_image_warp_by_2points(nullptr, p1, p2, &dst.im, q1, q2), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, nullptr, q1, q2), kem_err_invalid_argument);
    EXPECT_EQ(warp_image_by_2points(&src.im, p1, p2, nullptr, q1, q2), kem_err_invalid_argument);
    // Coincident destination points: two different codes, nothing written.
    EXPECT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &dst.im, q1, q1), kem_err_invalid_status);
    EXPECT_EQ(warp_image_by_2points(&src.im, p1, p2, &dst.im, q2, q2), kem_err_invalid_argument);
    // The third entry point takes its destination as a table of row pointers, here aimed at the
    // same bytes that are checked for 0x55 below.
    uint8_t* rows[4] = {&dst.at(0, 0), &dst.at(0, 1), &dst.at(0, 2), &dst.at(0, 3)};
    EXPECT_EQ(kem_warp_image_by_2points_uc_scale(src.bytes.data(), 8, 8, p1, p2, rows, 4, 4, q1, q1),
              kem_err_invalid_argument);
    for (auto f : {kem_image_format_rgba32, kem_image_format_yv12, static_cast<kem_image_format>(6)}) {
        src.im.format = f;
        EXPECT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_err_not_supported) << f;
    }
    src.im.format = kem_image_format_gray;
    // Sources narrower or lower than 2 pixels have no 2 x 2 neighbourhood.
    for (auto wh : {std::make_pair(1, 8), std::make_pair(8, 1), std::make_pair(0, 0)}) {
        src.im.width = wh.first;
        src.im.height = wh.second;
        EXPECT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_err_invalid_argument);
        EXPECT_EQ(warp_image_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_err_invalid_argument);
        EXPECT_EQ(kem_warp_image_by_2points_uc_scale(src.bytes.data(), wh.first, wh.second, p1, p2, rows, 4, 4, q1,
                                                     q2),
                  kem_err_invalid_argument);
    }
    // A stride below the row length would read into the next row.
    src.im.width = 8;
    src.im.height = 8;
    src.im.stride = 7;
    EXPECT_EQ(warp_image_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_err_invalid_argument);
    src.im.stride = 8;
    src.im.format = kem_image_format_yuy2;  // rows of 16 bytes needed
    // Five YUY2 pixels take 10 bytes, still more than the stride of 8. The odd width is not the
    // reason for the refusal: the random mapping test draws odd YUY2 widths and expects success.
    src.im.width = 5;
    EXPECT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_err_invalid_argument);
    src.im.format = kem_image_format_gray;
    src.im.width = 8;
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](uint8_t b) { return b == 0x55; }));
    // Empty destinations succeed without writing.
    dst.im.width = 0;
    EXPECT_EQ(kem_image_warp_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_success);
    dst.im.width = 4;
    // A negative height counts as empty, just like a zero width.
    dst.im.height = -1;
    EXPECT_EQ(warp_image_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_success);
    EXPECT_EQ(kem_warp_image_by_2points_uc_scale(src.bytes.data(), 8, 8, p1, p2, rows, 0, 4, q1, q2), kem_success);
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](uint8_t b) { return b == 0x55; }));
}

TEST(WarpImage, OnePixelApartHasNoCrossTerm) {
    // D = 1: q1, q2 one pixel apart, p1, p2 three apart (scale 3, rotated).
    owned_image src(16, 16, 16, kem_image_format_gray);
    std::mt19937 rng(11);
    fill_random(src.bytes, rng);
    owned_image dst(10, 10, 10, kem_image_format_gray);
    // a = 0 and b = -3, with midpoints rounded up to (6, 5) and (4, 6). So q1 = (5, 5) lands on
    // (4, 3) and not on p1 = (4, 4), and the reference expects exactly that.
    const kem_point p1{4, 4}, p2{4, 7}, q1{5, 5}, q2{6, 5};
    ASSERT_EQ(warp_image_by_2points(&src.im, p1, p2, &dst.im, q1, q2), kem_success);
    EXPECT_EQ(dst.bytes, reference_warp(src.bytes.data(), 16, 16, 16, 1, p1, p2, q1, q2, 10, 10));
}

TEST(WarpImage, MatchesThePlainRuleOnRandomMappings) {
    std::mt19937 rng(2024);
    // Both bounds are inclusive: coord(1, 2) yields 1 or 2.
    auto coord = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int round = 0; round < 300; ++round) {
        const int w = coord(2, 30), h = coord(2, 30), e = coord(1, 2);
        const int pitch = w * e + coord(0, 5);
        std::vector<uint8_t> plane(static_cast<size_t>(pitch) * h);
        fill_random(plane, rng);
        const int spread = round % 3 == 0 ? 300 : 40;
        const kem_point p1{coord(-spread, spread), coord(-spread, spread)}, p2{coord(-spread, spread), coord(-spread, spread)};
        kem_point q1{coord(-spread, spread), coord(-spread, spread)}, q2{coord(-spread, spread), coord(-spread, spread)};
        // Coincident destination points would make D zero and be refused, so they are moved one
        // pixel apart.
        if (q1.x == q2.x && q1.y == q2.y) ++q2.x;
        const int dw = coord(1, 24), dh = coord(1, 24);
        // size covers a single plane of pitch * h bytes. An NV12 source is accepted without its
        // chroma rows, since just the luma is sampled.
        kem_image s{plane.data(), static_cast<uint32_t>(plane.size()), w, h,
                    e == 1 ? kem_image_format_nv12 : kem_image_format_yuy2, pitch, 0};
        // Positions outside the source must be written as 0, not skipped; the 0xcd fill exposes
        // pixels left alone.
        std::vector<uint8_t> out(static_cast<size_t>(dw) * dh, 0xcd);
        kem_image d{out.data(), static_cast<uint32_t>(out.size()), dw, dh, kem_image_format_gray, dw, 0};
        ASSERT_EQ(kem_image_warp_by_2points(&s, p1, p2, &d, q1, q2), kem_success);
        ASSERT_EQ(out, reference_warp(plane.data(), w, h, pitch, e, p1, p2, q1, q2, dw, dh)) << "round " << round;

        // Both arithmetic widths, where the narrow one applies, give the same bytes.
        kem::warp::mapping m;
        ASSERT_TRUE(kem::warp::make_mapping(p1, p2, q1, q2, &m));
        // Whether the narrow arithmetic applies depends on the mapping and on the destination
        // size, so the two widths are compared just where fits_narrow agrees.
        if (kem::warp::fits_narrow(m, dw, dh)) {
            std::vector<uint8_t> narrow(out.size()), wide(out.size());
            const kem::warp::plane pl{plane.data(), w, h, pitch, e};
            kem::warp::warp_plane(pl, m, kem::warp::dst_rows{nullptr, narrow.data(), dw}, dw, dh,
                                  kem::warp::width::narrow);
            kem::warp::warp_plane(pl, m, kem::warp::dst_rows{nullptr, wide.data(), dw}, dw, dh,
                                  kem::warp::width::wide);
            ASSERT_EQ(narrow, wide) << "round " << round;
            ASSERT_EQ(narrow, out);
        }
    }
}

TEST(WarpImage, UcScaleShrinksFarPointPairs) {
    owned_image src(64, 64, 64, kem_image_format_gray);
    std::mt19937 rng(3);
    fill_random(src.bytes, rng);
    // EXPECT is used because a fatal ASSERT needs a function returning void, and this lambda
    // returns the picture.
    auto uc_scale = [&](kem_point p1, kem_point p2, kem_point q1, kem_point q2) {
        std::vector<uint8_t> out(40 * 30);
        std::vector<uint8_t*> rows;
        for (int j = 0; j < 30; ++j) rows.push_back(out.data() + 40 * j);
        EXPECT_EQ(kem_warp_image_by_2points_uc_scale(src.bytes.data(), 64, 64, p1, p2, rows.data(), 40, 30, q1, q2),
                  kem_success);
        return out;
    };
    // Does no shrinking, so callers pass points already pulled in by hand. For the D = 2500 case
    // the midpoints are (25, 0) and (31, 12), and p1 becomes ((2 + 31 + 1) >> 1, (3 + 12 + 1) >>
    // 1) = (17, 8).
    auto plain = [&](kem_point p1, kem_point p2, kem_point q1, kem_point q2) {
        return reference_warp(src.bytes.data(), 64, 64, 64, 1, p1, p2, q1, q2, 40, 30);
    };
    // D = 49^2 = 2401: D^2 below 6000001, used as given.
    EXPECT_EQ(uc_scale({2, 3}, {60, 20}, {0, 0}, {49, 0}), plain({2, 3}, {60, 20}, {0, 0}, {49, 0}));
    // D = 2500: pulled halfway once, q to (13, 0), (38, 0) and p to (17, 8), (46, 16).
    EXPECT_EQ(uc_scale({2, 3}, {60, 20}, {0, 0}, {50, 0}), plain({17, 8}, {46, 16}, {13, 0}, {38, 0}));
    // Points far apart, even beyond 32-bit products, still give the picture
    // of the small equivalent mapping (a 1:1 copy shifted by (5, 7)).
    const auto far = uc_scale({5 - 1000000, 7}, {5 + 1000000, 7}, {-1000000, 0}, {1000000, 0});
    // The p points are the q points plus (5, 7), and pulling toward a rounded midpoint moves both
    // pairs alike, so the shift survives any number of halvings.
    const auto near = plain({5 - 10, 7}, {5 + 10, 7}, {-10, 0}, {10, 0});
    int differing = 0;
    for (size_t k = 0; k < far.size(); ++k) differing += far[k] != near[k];
    EXPECT_EQ(differing, 0);
}
