/*
 * Runs the census, resize, rotation, crop and subsampling kernels and compares their output with
 * expectations worked out by hand or with the plain rules in namespace ref. A randomised test
 * draws sizes, strides and pixels from a generator with a fixed seed, runs the kernel into one
 * buffer and the plain rule into another, then compares the whole buffers, row padding included.
 * What the two buffers are filled with beforehand is part of the check: equal fills let both sides
 * leave bytes alone, different fills demand that both write them. Kernels tested for CPU-dependent
 * paths run inside at_every_cpu_level, which repeats the body under two level caps.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gray_reference.h"
#include "kem/kem_imgproc.h"
#include "support/cpu.h"

namespace {

using ref::bytes;

// The generator is taken by reference and advanced once per byte, so an extra draw or a changed
// size shifts the data of all later rounds in the same test. The cast keeps the low 8 bits of each
// draw.
bytes random_bytes(size_t n, std::mt19937& rng) {
    bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Both ends are included: for -10 and 40 the span is 51, the remainder 0 to 50 and the result -10
// to 40. hi must not be below lo; at hi = lo - 1 the modulus would be 0. Plain modulo also gives
// the same cases with every standard library, which std::uniform_int_distribution does not
// promise.
int pick(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

// Runs body once with the portable kernels only and once at the machine's
// own level, so every fast path meets the same expectations.
template <typename F>
void at_every_cpu_level(F body) {
    // On a machine whose detected level is the portable one, both passes run the same kernels.
    const kem::cpu_level_t levels[] = {kem::cpu_level_c, kem::cpu_detected_level()};
    for (auto level : levels) {
        // The cap is global state, so the previous value is kept and put back below. A failing
        // ASSERT in body returns only from that lambda; the restore still runs and the next level
        // is still tried.
        const kem::cpu_level_t prev = kem::cpu_set_max_level(level);
        SCOPED_TRACE(kem::cpu_level_name(level));
        body();
        kem::cpu_set_max_level(prev);
    }
}

// Plane of exactly stride * h bytes, so that a read past it trips the sanitizer.
bytes plane(int stride, int h, std::mt19937& rng) { return random_bytes(static_cast<size_t>(stride) * h, rng); }

}  // namespace

// The written codes form one unbroken index range, not an inner rectangle. With w = 21 and h = 6
// it runs from 22 (row 1, column 1) to 103 (row 4, column 19), so the edge columns of the rows
// between are written too, from windows that wrap into the neighbouring row. Index 42, for
// example, is column 0 of row 2. Cells outside the range must keep the 0xffff fill.
TEST(Census, FlatPlaneAndBrightCentre) {
    at_every_cpu_level([] {
        const int w = 21, h = 6;
        bytes flat(w * h, 77);
        std::vector<uint16_t> codes(w * h, 0xffff);
        image2mct(flat.data(), w, h, codes.data());
        for (int t = 0; t < w * h; ++t) {
            const bool written = t >= w + 1 && t <= (h - 1) * w - 2;
            ASSERT_EQ(codes[t], written ? 0 : 0xffff) << t;
        }
        bytes spot(9 * 3, 10);
        spot[9 + 4] = 200;  // centre of the window with top-left byte 3
        std::vector<uint16_t> c(9 * 3, 0xffff);
        image2mct(spot.data(), 9, 3, c.data());
        // Only the bright pixel sets a bit. It sits in the middle of this 3 x 3 window, which is
        // bit 4, hence 1 << 4 = 16; seen from the pixel to its left it moves on to bit 5.
        EXPECT_EQ(c[9 + 4], 16);
        EXPECT_EQ(c[9 + 3], 32);  // the bright pixel is right of this centre (bit 5)
        EXPECT_EQ(c[0], 0xffff);
    });
}

TEST(Census, MatchesThePlainRuleIncludingWrappedWindows) {
    std::mt19937 rng(7);
    at_every_cpu_level([&] {
        for (int round = 0; round < 60; ++round) {
            // Sizes start at 1, so some planes are too small for any window; at h = 1 or 2 the
            // range ends before it begins and the result must be all 0xffff. The generator is
            // shared by both CPU levels, so the second pass sees other planes than the first.
            const int w = pick(rng, 1, 40), h = pick(rng, 1, 12);
            const bytes src = plane(w, h, rng);
            std::vector<uint16_t> codes(static_cast<size_t>(w) * h, 0xffff);
            image2mct(src.data(), w, h, codes.data());
            ASSERT_EQ(codes, ref::mct(src, w, h)) << w << "x" << h;
        }
    });
    image2mct(nullptr, 4, 4, nullptr);  // no crash
}

TEST(Resize, NearestTakesEvenRowsAndColumns) {
    std::mt19937 rng(1);
    const bytes src = plane(640, 480, rng);
    bytes dst(320 * 240);
    // A stride of 0 stands for packed rows, here 320 and 640 bytes. The ratio is exactly 2 in both
    // directions, so output (r, c) comes from source (2r, 2c) with no rounding involved.
    ASSERT_EQ(resize_grayimage_nn(dst.data(), 320, 240, 0, src.data(), 640, 480, 0), kem_success);
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 320; ++c) ASSERT_EQ(dst[r * 320 + c], src[2 * r * 640 + 2 * c]);
    EXPECT_EQ(resize_grayimage_nn(dst.data(), 0, 240, 0, src.data(), 640, 480, 0), kem_err_invalid_argument);
}

TEST(Resize, BilinearOfEqualSizeCopies) {
    std::mt19937 rng(2);
    const bytes src = plane(37, 23, rng);
    bytes dst(37 * 23);
    // At equal sizes each sample falls exactly on a source pixel, so the interpolation must not
    // change a single value.
    ASSERT_EQ(resize_grayimage_bi(dst.data(), 37, 23, 37, src.data(), 37, 23, 37), kem_success);
    EXPECT_EQ(dst, src);
}

TEST(Resize, MatchPlainRulesOnRandomSizes) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        // The source is at least 2 x 2 because the bilinear kernel refuses a source one pixel
        // wide. Output sizes may be 1 and may shrink or enlarge each axis independently.
        const int sw = pick(rng, 2, 50), sh = pick(rng, 2, 50), dw = pick(rng, 1, 60), dh = pick(rng, 1, 60);
        const int ss = sw + pick(rng, 0, 3), ds = dw + pick(rng, 0, 3);
        const bytes src = plane(ss, sh, rng);
        // Both buffers start with the same fill, so the up to 3 padding bytes after each output
        // row are compared as well: a kernel that wrote into them would differ from a rule that
        // does not.
        bytes a(static_cast<size_t>(ds) * dh, 0xab), b = a;
        ASSERT_EQ(resize_grayimage_nn(a.data(), dw, dh, ds, src.data(), sw, sh, ss), kem_success);
        ref::resize_nn(b, dw, dh, ds, src, sw, sh, ss);
        ASSERT_EQ(a, b) << "nn " << sw << "x" << sh << " -> " << dw << "x" << dh;
        // The bilinear pass reuses both buffers. They are equal at this point, so whatever the
        // first pass left in the padding cannot cause a mismatch.
        ASSERT_EQ(resize_grayimage_bi(a.data(), dw, dh, ds, src.data(), sw, sh, ss), kem_success);
        ref::resize_bi(b, dw, dh, ds, src, sw, sh, ss);
        ASSERT_EQ(a, b) << "bi " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
    // Destinations wider than one block of tabulated columns.
    for (int dw : {512, 513, 1100}) {
        // Roughly a twofold enlargement: 512 and 513 columns both come from 263, and 1100 from
        // 557.
        const int sw = dw / 2 + 7, sh = 5, dh = 4;
        const bytes src = plane(sw, sh, rng);
        bytes a(static_cast<size_t>(dw) * dh), b(a.size());
        ASSERT_EQ(resize_grayimage_bi(a.data(), dw, dh, dw, src.data(), sw, sh, sw), kem_success);
        ref::resize_bi(b, dw, dh, dw, src, sw, sh, sw);
        ASSERT_EQ(a, b) << dw;
    }
}

TEST(Rotate, QuarterTurnsAndHalfTurn) {
    std::mt19937 rng(4);
    // The stride is two bytes longer than the row, so a kernel that stepped by W instead of S
    // would pick wrong pixels.
    const int W = 7, H = 5, S = 9;
    const bytes src = plane(S, H, rng);
    bytes cw(H * W), ccw(H * W), half(W * H), half2(W * H);
    // A quarter turn swaps the sides: the 7 x 5 source needs an output 5 wide and 7 high, so H is
    // passed as the width and W as the height.
    ASSERT_EQ(rotate_grayimage_eighth(cw.data(), H, W, src.data(), W, H, S, 90), kem_success);
    ASSERT_EQ(rotate_grayimage_eighth(ccw.data(), H, W, src.data(), W, H, S, -90), kem_success);
    for (int r = 0; r < W; ++r)
        for (int c = 0; c < H; ++c) {
            ASSERT_EQ(cw[r * H + c], src[(H - 1 - c) * S + r]);      // clockwise: (0, 0) is source (0, H - 1)
            // Counter-clockwise, the first output pixel is the last column of the first source
            // row, src[6]. The last one (r = 6, c = 4) is src[4 * 9 + 0], the first column of the
            // last row.
            ASSERT_EQ(ccw[r * H + c], src[c * S + (W - 1 - r)]);
        }
    ASSERT_EQ(rotate_grayimage_eighth(half.data(), W, H, src.data(), W, H, S, 180), kem_success);
    ASSERT_EQ(rotate_grayimage_eighth(half2.data(), W, H, src.data(), W, H, S, -180), kem_success);
    EXPECT_EQ(half, half2);
    // A half turn starts at the opposite corner, here src[4 * 9 + 6] = src[42].
    EXPECT_EQ(half[0], src[(H - 1) * S + W - 1]);
    EXPECT_EQ(rotate_grayimage_eighth(half.data(), W, H, src.data(), W, H, S, 30), kem_err_invalid_argument);
    EXPECT_EQ(rotate_grayimage_eighth(half.data(), 0, H, src.data(), W, H, S, 90), kem_err_invalid_argument);
    EXPECT_EQ(rotate_grayimage_eighth(half.data(), W, 0, src.data(), W, H, S, 0), kem_err_invalid_argument);
    // An output of 0 x 0 is accepted at 45 degrees, while the calls above at 90 and 0 degrees
    // refuse an output with one zero side.
    EXPECT_EQ(rotate_grayimage_eighth(half.data(), 0, 0, src.data(), W, H, S, 45), kem_success);
}

TEST(Rotate, EighthTurnsLeaveCornersZeroAndMatchThePlainRule) {
    std::mt19937 rng(5);
    // A small source into a larger destination: corners outside, every
    // inside position sampled, including the first one of each row.
    const bytes small = bytes(8 * 8, 200);
    bytes dst(20 * 20);
    ASSERT_EQ(rotate_grayimage_eighth(dst.data(), 20, 20, small.data(), 8, 8, 8, 45), kem_success);
    // Turned by 45 degrees, the 8 x 8 source reaches about 5.7 pixels from the centre, half its
    // diagonal. The corners of the 20 x 20 output lie about 14 away, so no source pixel covers
    // them, while the middle must show the source value 200.
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[19], 0);
    EXPECT_EQ(dst[19 * 20], 0);
    EXPECT_EQ(dst[20 * 20 - 1], 0);
    EXPECT_EQ(dst[10 * 20 + 10], 200);
    for (int round = 0; round < 300; ++round) {
        const int W = pick(rng, 1, 30), H = pick(rng, 1, 30), S = W + pick(rng, 0, 4);
        // The output size is drawn without regard to the source size or the angle, so quarter and
        // half turns also meet outputs that are too small or too large for the turned source.
        const int w = pick(rng, 1, 45), h = pick(rng, 1, 45);
        static const int angles[] = {0, 90, -90, 180, -180, 45, -45};
        const int angle = angles[round % 7];
        const bytes src = plane(S, H, rng);
        // The fills differ, so a pixel that one side leaves unwritten shows up as a mismatch.
        // Positions outside the source must therefore be set to 0, not skipped.
        bytes a(static_cast<size_t>(w) * h, 0x11), b(a.size(), 0x22);
        ASSERT_EQ(rotate_grayimage_eighth(a.data(), w, h, src.data(), W, H, S, angle), kem_success);
        ref::rotate_eighth(b, w, h, src, W, H, S, angle);
        ASSERT_EQ(a, b) << angle << ": " << W << "x" << H << " -> " << w << "x" << h;
    }
}

TEST(Crop, NearestLeavesTheOutsideBandZero) {
    std::mt19937 rng(6);
    const bytes src = plane(20, 20, rng);
    bytes dst(10 * 10, 0x99);
    // The rectangle is as large as the output, so the step is 1 and output (x, y) is source (x -
    // 5, y - 4). The first 5 columns and the first 4 rows fall outside and must be cleared over
    // the 0x99 fill.
    const kem_rect r{-5, -4, 5, 6};  // 10 x 10, partly left of and above the source
    ASSERT_EQ(crop_resize_grayimage_nn(src.data(), 20, 20, 20, &r, dst.data(), 10, 10, 10), kem_success);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(dst[y * 10 + x], (x < 5 || y < 4) ? 0 : src[(y - 4) * 20 + (x - 5)]) << x << "," << y;
}

TEST(Crop, NearestBesideTheSourceReadsNothing) {
    // Wholly right of (or below) the source: the clipped box is inverted. The
    // destination is all 0 and no byte of the source row end is read.
    std::mt19937 rng(8);
    const bytes src = plane(10, 10, rng);
    // The source has columns and rows 0 to 9, so a left or top of 10 is the first position
    // outside. The last two rectangles lie left of the source and above it.
    const kem_rect cases[] = {{10, 0, 40, 10}, {12, 2, 30, 8}, {0, 10, 10, 40}, {-30, 0, -1, 10}, {0, -30, 10, -2}};
    for (const auto& r : cases) {
        bytes dst(8 * 8, 0x99);
        ASSERT_EQ(crop_resize_grayimage_nn(src.data(), 10, 10, 10, &r, dst.data(), 8, 8, 8), kem_success);
        EXPECT_EQ(dst, bytes(64, 0)) << r.left << "," << r.top;
    }
}

TEST(Crop, MatchPlainRulesOnRandomRectangles) {
    std::mt19937 rng(9);
    for (int round = 0; round < 300; ++round) {
        const int W = pick(rng, 2, 30), H = pick(rng, 2, 30), S = W + pick(rng, 0, 3);
        const int w = pick(rng, 1, 40), h = pick(rng, 1, 40), ds = w + pick(rng, 0, 3);
        const bytes src = plane(S, H, rng);
        // Nearest: anywhere, also partly or wholly outside.
        kem_rect r{pick(rng, -20, W + 5), pick(rng, -20, H + 5), 0, 0};
        r.right = r.left + pick(rng, 1, 40);
        r.bottom = r.top + pick(rng, 1, 40);
        // Different fills together with a stride that may exceed w mean that the nearest crop and
        // its plain rule must both write the padding at the end of the rows too, with equal bytes.
        bytes a(static_cast<size_t>(ds) * h, 0x5a), b(a.size(), 0xa5);
        ASSERT_EQ(crop_resize_grayimage_nn(src.data(), W, H, S, &r, a.data(), w, h, ds), kem_success);
        ref::crop_nn(src, W, H, S, r, b, w, h, ds);
        ASSERT_EQ(a, b) << "nn round " << round;
        // Bilinear: inside the source (up to its last column and row).
        kem_rect in{pick(rng, 0, W - 1), pick(rng, 0, H - 1), 0, 0};
        // left is at most W - 1, so the range left + 1 to W is never empty. The right and bottom
        // edges are exclusive and may touch the end of the source.
        in.right = pick(rng, in.left + 1, W);
        in.bottom = pick(rng, in.top + 1, H);
        // For the bilinear crop both buffers get the same fill, so here padding that both sides
        // leave alone compares equal.
        std::fill(a.begin(), a.end(), 0x5a);
        std::fill(b.begin(), b.end(), 0x5a);
        ASSERT_EQ(crop_resize_grayimage_bi(src.data(), W, H, S, &in, a.data(), w, h, ds), kem_success);
        ref::crop_bi(src, W, H, S, in, b, w, h, ds);
        ASSERT_EQ(a, b) << "bi round " << round;
    }
}

TEST(Crop, BilinearRefusesRectanglesOutsideTheSource) {
    std::mt19937 rng(10);
    const bytes src = plane(10, 8, rng);
    bytes dst(16 * 16, 0x42);
    // In a 10 x 8 source these are, in order, one past the left edge, the top, the right (11) and
    // the bottom (9), then an empty rectangle on column 10, which does not exist, and an inverted
    // one that runs left of column 0.
    const kem_rect refused[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {5, 0, 11, 5}, {0, 4, 5, 9}, {10, 3, 10, 6}, {1, 4, -2, 6}};
    for (const auto& r : refused)
        EXPECT_EQ(crop_resize_grayimage_bi(src.data(), 10, 8, 10, &r, dst.data(), 16, 16, 16), kem_err_invalid_argument)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(dst, bytes(16 * 16, 0x42));
    // The whole source enlarged: the neighbour beyond the last column and row
    // is the pixel itself, never a byte past the plane.
    const kem_rect whole{0, 0, 10, 8};
    ASSERT_EQ(crop_resize_grayimage_bi(src.data(), 10, 8, 10, &whole, dst.data(), 16, 16, 16), kem_success);
    bytes want(16 * 16);
    ref::crop_bi(src, 10, 8, 10, whole, want, 16, 16, 16);
    EXPECT_EQ(dst, want);
    const bytes thin = plane(1, 8, rng);
    EXPECT_EQ(crop_resize_grayimage_bi(thin.data(), 1, 8, 1, &whole, dst.data(), 4, 4, 4), kem_err_invalid_argument);
}

// Rectangles that are empty (every pixel the corner, the steps being 0) or
// inverted (negative steps: sampled mirrored) are computed as the plain rules
// compute them as long as every pixel they take lies inside the source; the
// nearest-neighbour crop still refuses an empty one, which it cannot size.
TEST(Crop, EmptyAndInvertedRectanglesInsideTheSourceAreSampled) {
    std::mt19937 rng(11);
    const int W = 10, H = 8, S = 12, w = 7, h = 5, ds = 9;
    const bytes src = plane(S, H, rng);
    // Only the plain RGB rule gets the two extra bytes. The kernels keep the exactly sized src, so
    // a read past its end still trips the sanitizer.
    const bytes padded = [&] {
        bytes p = src;
        p.resize(p.size() + 2, 0);
        return p;
    }();
    enum kernel { nn, bi, rgb };
    // What decides is where the samples land: columns 0 to 9 and rows 0 to 7 exist. The bilinear
    // {8, 6, 2, 1} starts on column 8 and walks left inside the source, so it passes; {10, 8, 3,
    // 3} would take its first sample from column 10 and row 8 and is refused, although the same
    // corner is valid as the exclusive end of an upright rectangle.
    const struct {
        const char* what;
        kernel k;
        kem_rect r;
        kem_err rc;
    } cases[] = {
        {"bi empty", bi, {3, 2, 3, 2}, kem_success},
        {"bi empty at the last pixel", bi, {9, 7, 9, 7}, kem_success},
        {"bi empty column", bi, {4, 1, 4, 6}, kem_success},
        {"bi inverted", bi, {8, 6, 2, 1}, kem_success},
        {"bi empty beside the source", bi, {10, 2, 10, 2}, kem_err_invalid_argument},
        {"bi inverted from the edge", bi, {10, 8, 3, 3}, kem_err_invalid_argument},
        {"rgb empty", rgb, {3, 2, 3, 2}, kem_success},
        {"rgb empty row", rgb, {1, 7, 9, 7}, kem_success},
        {"rgb inverted, reaching past the last column", rgb, {11, 7, 1, 0}, kem_err_invalid_argument},
        {"rgb inverted", rgb, {9, 7, 0, 0}, kem_success},
        {"rgb empty below the source", rgb, {3, 8, 3, 8}, kem_err_invalid_argument},
        {"nn inverted", nn, {9, 7, 1, 0}, kem_success},
        {"nn inverted rows", nn, {0, 7, 10, 1}, kem_success},
        {"nn inverted columns", nn, {9, 0, 2, 8}, kem_success},
        {"nn inverted, reaching left of the source", nn, {5, 0, -5, 8}, kem_err_invalid_argument},
        {"nn inverted, starting right of the source", nn, {12, 0, 2, 8}, kem_err_invalid_argument},
        {"nn empty", nn, {3, 2, 3, 6}, kem_err_invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The plain rule runs only after a success. On a refusal want keeps its fill, so one
        // comparison below serves both outcomes.
        bytes got(static_cast<size_t>(ds) * h, 0x5a), want = got;
        kem_err rc;
        if (c.k == rgb) {
            // The record holds a non-const data pointer even for a source, hence the cast. Its
            // size is the exact 12 * 8 = 96 bytes of the plane, without the padding given to the
            // plain rule.
            kem_image s{const_cast<uint8_t*>(src.data()), static_cast<uint32_t>(src.size()), W, H,
                        kem_image_format_gray, S, 0};
            kem_image d{got.data(), static_cast<uint32_t>(got.size()), w, h, kem_image_format_gray, ds, 0};
            rc = crop_resize_RGB(&d, &s, &c.r);
            if (rc == kem_success) ref::crop_rgb(want, w, h, ds, padded, W, H, S, 1, c.r);
        } else if (c.k == bi) {
            rc = crop_resize_grayimage_bi(src.data(), W, H, S, &c.r, got.data(), w, h, ds);
            if (rc == kem_success) ref::crop_bi(src, W, H, S, c.r, want, w, h, ds);
        } else {
            rc = crop_resize_grayimage_nn(src.data(), W, H, S, &c.r, got.data(), w, h, ds);
            if (rc == kem_success) ref::crop_nn(src, W, H, S, c.r, want, w, h, ds);
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(got, want);  // a refusal writes nothing
    }
    // An empty rectangle takes its corner everywhere; an inverted one runs backwards.
    bytes one(4, 0);
    const kem_rect corner{3, 2, 3, 2};
    ASSERT_EQ(crop_resize_grayimage_bi(src.data(), W, H, S, &corner, one.data(), 2, 2, 2), kem_success);
    EXPECT_EQ(one, bytes(4, src[2 * S + 3]));
    // Going from 9 to 1 over 8 outputs gives a step of -1, so columns 9 down to 2 are taken.
    // Column 1 is the exclusive end and is not reached.
    const kem_rect backwards{9, 0, 1, 1};
    bytes row(8, 0);
    ASSERT_EQ(crop_resize_grayimage_nn(src.data(), W, H, S, &backwards, row.data(), 8, 1, 8), kem_success);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(row[j], src[9 - j]) << j;
}

TEST(RotatedCrop, UprightWindowAndRandomAngles) {
    std::mt19937 rng(12);
    const bytes src = plane(100, 80, rng);
    bytes dst(10 * 10);
    const kem_rect r{40, 30, 60, 50};  // centred on (50, 40)
    // The rectangle only supplies the centre; the extent comes from the output size and the scale.
    // At scale 1024 one output pixel is one source pixel, so the 10 x 10 window around (50, 40)
    // starts at column 45 and row 35 although the rectangle is 20 x 20.
    ASSERT_EQ(rotate_crop_resize_grayimage_nn(src.data(), 100, 80, 100, dst.data(), 10, 10, 10, &r, 0, 1024),
              kem_success);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(dst[y * 10 + x], src[(35 + y) * 100 + 45 + x]);
    // A half turn about the same centre.
    ASSERT_EQ(rotate_crop_resize_grayimage_nn(src.data(), 100, 80, 100, dst.data(), 10, 10, 10, &r, 180, 1024),
              kem_success);
    // The half turn mirrors the window about (50, 40), so the first output pixel moves from (45,
    // 35) to (55, 45).
    EXPECT_EQ(dst[0], src[45 * 100 + 55]);
    for (int round = 0; round < 200; ++round) {
        const int W = pick(rng, 1, 40), H = pick(rng, 1, 40), w = pick(rng, 1, 30), h = pick(rng, 1, 30);
        const bytes s = plane(W, H, rng);
        // The corners are drawn independently, so a rectangle may be inverted or lie beyond the
        // source; the kernel must accept it and agree with the plain rule.
        const kem_rect rc{pick(rng, -10, 40), pick(rng, -10, 40), pick(rng, -10, 50), pick(rng, -10, 50)};
        // The scale is never 0, which is refused, and every fifth round makes it negative.
        const int angle = pick(rng, -180, 180), scale = pick(rng, 1, 4000) * (round % 5 == 0 ? -1 : 1);
        bytes a(static_cast<size_t>(w) * h, 1), b(a.size(), 2);
        ASSERT_EQ(rotate_crop_resize_grayimage_nn(s.data(), W, H, W, a.data(), w, h, w, &rc, angle, scale),
                  kem_success);
        ref::rotate_crop_nn(s, W, H, W, b, w, h, w, rc, angle, scale);
        ASSERT_EQ(a, b) << "angle " << angle << " scale " << scale;
    }
}

TEST(RotatedCrop, LargeCoordinatesAndRefusals) {
    // Rectangle sums of 4096 and more overflow 32-bit Q20 centres; the window
    // must still come from the right place.
    const int W = 6000, H = 3;
    std::mt19937 rng(13);
    const bytes src = plane(W, H, rng);
    bytes dst(8 * 3);
    // Half a coordinate sum in Q20 is the sum times 2^19, so a sum of 4096 already gives 2^31;
    // here 5000 + 5010 = 10010. The window is 8 wide around column 5005 and so starts at 5001, and
    // its three rows are the whole height of the source.
    const kem_rect r{5000, 0, 5010, 2};  // centre (5005, 1)
    ASSERT_EQ(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 8, 3, 8, &r, 0, 1024), kem_success);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst[y * 8 + x], src[y * W + 5001 + x]);
    // A small scale over a large window: C * u beyond 2^31.
    bytes big(200 * 1);
    // At scale 40 neighbouring outputs lie 1024 / 40 = 25.6 source columns apart, about 26.8
    // million in Q20. Times 100, the distance from the centre to the end of the row, that is about
    // 2.68 billion, more than 2^31. The window still fits: 200 steps span 5120 of the 6000
    // columns.
    const kem_rect c{2990, 0, 3010, 2};
    ASSERT_EQ(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, big.data(), 200, 1, 200, &c, 0, 40), kem_success);
    bytes want(200);
    ref::rotate_crop_nn(src, W, H, W, want, 200, 1, 200, c, 0, 40);
    EXPECT_EQ(big, want);
    // Angles are not reduced modulo a full turn: 360 is refused just like 181.
    for (int angle : {181, -181, 360, 100000})
        EXPECT_EQ(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 8, 3, 8, &r, angle, 1024),
                  kem_err_invalid_argument)
            << angle;
    EXPECT_EQ(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 8, 3, 8, &r, 0, 0),
              kem_err_invalid_argument);
    EXPECT_EQ(rotate_crop_resize_grayimage_nn(src.data(), W, H, W, dst.data(), 8, 3, 8, nullptr, 0, 1024),
              kem_err_invalid_argument);
}

TEST(Subsample, StepsAndFastRowPaths) {
    std::mt19937 rng(14);
    const bytes src = plane(10, 9, rng);
    bytes dst(10 * 3);
    // Zero strides mean packed rows again. A column step of 1 and a row step of 3 turn 9 rows into
    // 3 complete ones.
    ASSERT_EQ(sample_image_by_n(dst.data(), 0, src.data(), 10, 9, 0, 1, 3), kem_success);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 10; ++j) ASSERT_EQ(dst[i * 10 + j], src[3 * i * 10 + j]);  // every third row in full
    at_every_cpu_level([&] {
        for (int round = 0; round < 300; ++round) {
            const int n = pick(rng, 1, 90), H = pick(rng, 1, 12), ss = n + pick(rng, 0, 5);
            // Two rounds in three use a column step of 1 or 2; the remaining ones go up to 5.
            const int stx = round % 3 == 0 ? pick(rng, 1, 5) : pick(rng, 1, 2), sty = pick(rng, 1, 3);
            // The output width is rounded down, so 7 bytes at step 2 give 3 columns. It can be 0,
            // as for 1 byte at step 2.
            const int ow = n / stx, ds = round % 4 == 0 ? 0 : ow + pick(rng, 0, 3);
            const bytes s = plane(ss, H, rng);
            // The extra byte keeps the vector from being empty when the width or H / sty is 0. An
            // empty vector may return a null pointer, which the kernel refuses, whereas these
            // rounds expect success. It also lies just past the output and must keep its fill.
            bytes a(static_cast<size_t>(ds ? ds : ow) * (H / sty) + 1, 0x3c), b = a;
            ASSERT_EQ(sample_image_by_n(a.data(), ds, s.data(), n, H, ss, stx, sty), kem_success);
            ref::sample_by_n(b, ds, s, n, H, ss, stx, sty);
            ASSERT_EQ(a, b) << n << " bytes, steps " << stx << "," << sty;
        }
    });
    EXPECT_EQ(sample_image_by_n(dst.data(), 0, src.data(), 10, 9, 0, 0, 1), kem_err_invalid_argument);
    EXPECT_EQ(sample_image_by_n(dst.data(), 0, src.data(), 10, 9, 0, 1, 0), kem_err_invalid_argument);
    EXPECT_EQ(sample_image_by_n(nullptr, 0, src.data(), 10, 9, 0, 1, 1), kem_err_invalid_argument);
}

TEST(CropRgb, RgbaIdentityKeepsAlpha) {
    std::mt19937 rng(15);
    const int W = 6, H = 4;
    bytes s = plane(W * 4, H, rng), d(W * 4 * H, 0xee);
    kem_image src{s.data(), static_cast<uint32_t>(s.size()), W, H, kem_image_format_rgba32, W * 4, 0};
    kem_image dst{d.data(), static_cast<uint32_t>(d.size()), W, H, kem_image_format_rgba32, W * 4, 0};
    const kem_rect r{0, 0, W, H};
    ASSERT_EQ(crop_resize_RGB(&dst, &src, &r), kem_success);
    // The crop writes three bytes per RGBA pixel, so each fourth byte still holds the 0xee fill.
    for (size_t k = 0; k < d.size(); ++k) ASSERT_EQ(d[k], k % 4 == 3 ? 0xee : s[k]) << k;
}

TEST(CropRgb, MatchesThePlainRuleForEveryPixelStep) {
    std::mt19937 rng(16);
    // e is the number of bytes from one source pixel to the next.
    const struct { kem_image_format f; int e; } formats[] = {
        {kem_image_format_gray, 1}, {kem_image_format_yuy2, 2}, {kem_image_format_rgba32, 4}};
    for (int round = 0; round < 150; ++round) {
        const auto fmt = formats[round % 3];
        const int W = pick(rng, 2, 20), H = pick(rng, 2, 20), ss = W * fmt.e + pick(rng, 0, 3);
        const int w = pick(rng, 1, 25), h = pick(rng, 1, 25), ds = w * fmt.e + pick(rng, 0, 3);
        bytes s = plane(ss, H, rng);
        bytes padded = s;
        padded.resize(s.size() + 2, 0);  // the plain rule reads two bytes past a gray plane
        kem_rect r{pick(rng, 0, W - 1), pick(rng, 0, H - 1), 0, 0};
        r.right = pick(rng, r.left + 1, W);
        r.bottom = pick(rng, r.top + 1, H);
        bytes a(static_cast<size_t>(ds) * h, 0x77), b = a;
        kem_image src{s.data(), static_cast<uint32_t>(s.size()), W, H, fmt.f, ss, 0};
        // The record says rgba32 in all rounds, but its rows are sized for w * e bytes: a gray
        // round with w = 10 has a stride of 10 to 13. The crop must therefore take its pixel step
        // from the source format.
        kem_image dst{a.data(), static_cast<uint32_t>(a.size()), w, h, kem_image_format_rgba32, ds, 0};
        ASSERT_EQ(crop_resize_RGB(&dst, &src, &r), kem_success);
        ref::crop_rgb(b, w, h, ds, padded, W, H, ss, fmt.e, r);
        ASSERT_EQ(a, b) << "step " << fmt.e << " round " << round;
    }
}

TEST(CropRgb, Refusals) {
    bytes s(8 * 8 * 4), d(4 * 4 * 4, 0x10);
    kem_image src{s.data(), static_cast<uint32_t>(s.size()), 8, 8, kem_image_format_rgba32, 32, 0};
    kem_image dst{d.data(), static_cast<uint32_t>(d.size()), 4, 4, kem_image_format_rgba32, 16, 0};
    const kem_rect r{0, 0, 8, 8};
    EXPECT_EQ(crop_resize_RGB(nullptr, &src, &r), kem_err_invalid_argument);
    EXPECT_EQ(crop_resize_RGB(&dst, &src, nullptr), kem_err_invalid_argument);
    // These formats give a different error code from a bad argument. The format has to be put back
    // afterwards, or this error could hide the rectangle checks that follow.
    for (auto f : {kem_image_format_nv12, kem_image_format_yv12, kem_image_format_nv21}) {
        src.format = f;
        EXPECT_EQ(crop_resize_RGB(&dst, &src, &r), kem_err_not_supported) << f;
    }
    src.format = kem_image_format_rgba32;
    // The fourth rectangle is empty on column 8, one past the last, and the fifth is inverted and
    // runs left of column 0; both are refused like the ones that reach over an edge.
    const kem_rect outside[] = {{-1, 0, 8, 8}, {0, 0, 9, 8}, {0, 0, 8, 9}, {8, 4, 8, 8}, {5, 0, -3, 8}};
    for (const auto& o : outside) EXPECT_EQ(crop_resize_RGB(&dst, &src, &o), kem_err_invalid_argument);
    dst.width = 0;
    EXPECT_EQ(crop_resize_RGB(&dst, &src, &r), kem_err_invalid_argument);
    dst.width = 4;
    // A negative height counts as an empty output and succeeds, unlike the width of 0 just before.
    // The width is restored first so that it cannot cause the result.
    dst.height = -2;
    EXPECT_EQ(crop_resize_RGB(&dst, &src, &r), kem_success);
    src.width = 1;
    dst.height = 4;
    EXPECT_EQ(crop_resize_RGB(&dst, &src, &r), kem_err_invalid_argument);
    // Holds for all calls above, the successful one included: none of them wrote a pixel.
    EXPECT_EQ(d, bytes(d.size(), 0x10));
}

TEST(GrayKernels, RefuseMissingPlanesAndZeroSizes) {
    bytes p(64, 1);
    const kem_rect r{0, 0, 4, 4};
    // The kernels run while this table is being built, in the order of its rows; the loop below
    // only compares the stored results.
    const struct { const char* what; kem_err got; } cases[] = {
        {"nn no dst", resize_grayimage_nn(nullptr, 4, 4, 0, p.data(), 8, 8, 0)},
        {"nn zero h", resize_grayimage_nn(p.data(), 4, 0, 0, p.data(), 8, 8, 0)},
        {"nn empty src", resize_grayimage_nn(p.data(), 4, 4, 0, p.data(), 0, 8, 0)},
        {"bi no src", resize_grayimage_bi(p.data(), 4, 4, 4, nullptr, 8, 8, 8)},
        {"bi zero w", resize_grayimage_bi(p.data(), 0, 4, 4, p.data(), 8, 8, 8)},
        {"bi thin src", resize_grayimage_bi(p.data(), 4, 4, 4, p.data(), 1, 8, 8)},
        {"rot no src", rotate_grayimage_eighth(p.data(), 4, 4, nullptr, 8, 8, 8, 0)},
        {"rot empty src", rotate_grayimage_eighth(p.data(), 4, 4, p.data(), 0, 8, 8, 45)},
        {"crop nn no rect", crop_resize_grayimage_nn(p.data(), 8, 8, 8, nullptr, p.data(), 4, 4, 4)},
        {"crop nn zero w", crop_resize_grayimage_nn(p.data(), 8, 8, 8, &r, p.data(), 0, 4, 4)},
        {"crop bi zero h", crop_resize_grayimage_bi(p.data(), 8, 8, 8, &r, p.data(), 4, 0, 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, kem_err_invalid_argument) << c.what;
    // The rectangle has no width but lies inside the 8 x 8 source, so it is the empty extent that
    // the nearest crop refuses.
    const kem_rect flat{2, 2, 2, 6};
    EXPECT_EQ(crop_resize_grayimage_nn(p.data(), 8, 8, 8, &flat, p.data(), 4, 4, 4), kem_err_invalid_argument);
    // Negative destination heights are empty outputs, not errors.
    EXPECT_EQ(resize_grayimage_nn(p.data(), 4, -1, 0, p.data(), 8, 8, 0), kem_success);
    EXPECT_EQ(resize_grayimage_bi(p.data(), 4, -1, 4, p.data(), 8, 8, 8), kem_success);
    EXPECT_EQ(crop_resize_grayimage_bi(p.data(), 8, 8, 8, &r, p.data(), 4, -3, 4), kem_success);
    EXPECT_EQ(rotate_crop_resize_grayimage_nn(p.data(), 8, 8, 8, p.data(), 4, -1, 4, &r, 0, 1024), kem_success);
    EXPECT_EQ(p, bytes(64, 1));
}
