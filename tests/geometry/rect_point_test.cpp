/*
 * Checks the rectangle and point helpers with small hand-computed cases. Rectangles are half-open,
 * with right and bottom outside, and y grows downwards, which settles the results for touching
 * edges and the direction of turns. Functions that produce a rectangle write it through a pointer,
 * so the tests compare all four edges afterwards. The cases also record the results for disjoint,
 * negative and null input, which callers have to tell from ordinary ones.
 */
#include <gtest/gtest.h>

#include "kem/kem_geometry.h"

namespace {

bool same(const kem_rect& a, const kem_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult rect_is(const kem_rect& got, const kem_rect& want) {
    // Returning an AssertionResult instead of a bool lets a failing EXPECT_TRUE print both
    // rectangles.
    if (same(got, want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << ") instead of (" << want.left << ", " << want.top << ", "
                                         << want.right << ", " << want.bottom << ")";
}

}  // namespace

TEST(Rect, IntersectionIsHalfOpen) {
    const kem_rect a{0, 0, 10, 10};
    const struct { kem_rect b; int intersecting; } cases[] = {
        {{10, 0, 20, 10}, 0},   // touches the right edge
        {{0, 10, 10, 20}, 0},   // touches the bottom edge
        {{-10, 0, 0, 10}, 0},   // touches the left edge
        {{9, 9, 20, 20}, 1},    // shares one pixel
        {{2, 2, 5, 5}, 1},      // inside
        {{-5, -5, 50, 50}, 1},  // around
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kem_rect_is_intersecting(&a, &c.b), c.intersecting) << c.b.left << "," << c.b.top;
        // Swapping the arguments must not change the answer, also when one rectangle contains the
        // other.
        EXPECT_EQ(kem_rect_is_intersecting(&c.b, &a), c.intersecting);
    }
}

TEST(Rect, IntersectionBoundsAndAreas) {
    const kem_rect a{0, 0, 10, 10}, b{5, 2, 20, 8}, far{30, 40, 35, 45};
    kem_rect out{};
    // The result takes the larger left and top and the smaller right and bottom, with no check
    // that they still enclose anything.
    ASSERT_EQ(kem_rect_get_intersecting_rect(&a, &b, &out), kem_success);
    EXPECT_TRUE(rect_is(out, {5, 2, 10, 8}));
    EXPECT_EQ(kem_rect_get_intersecting_area(&a, &b), 30);
    // Disjoint inputs give an inverted rectangle; its "area" is the product of
    // the inverted extents (positive when disjoint in both directions).
    ASSERT_EQ(kem_rect_get_intersecting_rect(&a, &far, &out), kem_success);
    EXPECT_TRUE(rect_is(out, {30, 40, 10, 10}));
    // (10 - 30) * (10 - 40) is 600 although nothing overlaps, so the sign of the area does not
    // tell whether two rectangles meet; kem_rect_is_intersecting does.
    EXPECT_EQ(kem_rect_get_intersecting_area(&a, &far), 600);
    const kem_rect beside{20, 0, 30, 10};
    EXPECT_EQ(kem_rect_get_intersecting_area(&a, &beside), -100);

    ASSERT_EQ(kem_rect_get_bounding_rect(&a, &far, &out), kem_success);
    EXPECT_TRUE(rect_is(out, {0, 0, 35, 45}));
    EXPECT_EQ(kem_rect_get_area(&b), 90);

    EXPECT_EQ(kem_rect_get_intersecting_rect(&a, nullptr, &out), kem_err_invalid_argument);
    EXPECT_EQ(kem_rect_get_intersecting_rect(&a, &b, nullptr), kem_err_invalid_argument);
    EXPECT_EQ(kem_rect_get_bounding_rect(nullptr, &b, &out), kem_err_invalid_argument);
    // The area functions have no separate status, so a null pointer is reported in the returned
    // value itself. Negative areas also occur for valid input, as the -100 above shows.
    EXPECT_EQ(kem_rect_get_area(nullptr), -3);
    EXPECT_EQ(kem_rect_get_intersecting_area(&a, nullptr), -3);
}

TEST(Rect, MoveAndClip) {
    kem_rect r{1, 2, 3, 4};
    ASSERT_EQ(kem_rect_move(&r, 10, -20), kem_success);
    EXPECT_TRUE(rect_is(r, {11, -18, 13, -16}));
    EXPECT_EQ(kem_rect_move(nullptr, 1, 1), kem_err_invalid_argument);

    const kem_rect bounds{0, 0, 100, 50};
    // Only an inverted result is zeroed. Limiting 200 to 300 leaves left 200 and right 100, which
    // is inverted; limiting 100 to 120 leaves 100 and 100, which is merely empty and keeps its
    // position.
    const struct { kem_rect in, out; } cases[] = {
        {{-10, -10, 20, 20}, {0, 0, 20, 20}},       // partly outside
        {{200, 10, 300, 20}, {0, 0, 0, 0}},         // wholly outside: zeroed, still a success
        {{10, -30, 20, -5}, {0, 0, 0, 0}},          // wholly above
        {{100, 10, 120, 20}, {100, 10, 100, 20}},   // touching the right edge: zero width survives
        {{5, 5, 6, 6}, {5, 5, 6, 6}},               // inside
    };
    for (const auto& c : cases) {
        // Clipping works in place, so each case needs a copy.
        kem_rect x = c.in;
        EXPECT_EQ(kem_rect_clip(&x, &bounds), kem_success);
        EXPECT_TRUE(rect_is(x, c.out)) << c.in.left << "," << c.in.top;
    }
    EXPECT_EQ(kem_rect_clip(&r, nullptr), kem_err_invalid_argument);
}

TEST(Point, InsideIsHalfOpen) {
    const kem_rect r{0, 0, 10, 5};
    const struct { kem_point p; int inside; } cases[] = {
        {{0, 0}, 1}, {{9, 4}, 1}, {{10, 2}, 0}, {{3, 5}, 0}, {{-1, 2}, 0}, {{3, -1}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kem_point_inside_rect(&c.p, &r), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_EQ(kem_point_inside_rect(nullptr, &r), 0);
    // The point of the first case lies inside r, so the 0 can only come from the missing
    // rectangle. A caller cannot tell null input from a point outside.
    EXPECT_EQ(kem_point_inside_rect(&cases[0].p, nullptr), 0);
}

TEST(Point, RotateIsCounterClockwiseOnTheImage) {
    const kem_point c{10, 10};
    // The offset from the centre is (10, 0) in each case. A turn by 90 makes it (0, -10), which is
    // upwards because y grows downwards; 450 gives the same after a full turn.
    const struct { kem_point p; int angle; kem_point want; } cases[] = {
        {{20, 10}, 0, {20, 10}},
        {{20, 10}, 90, {10, 0}},    // right of the centre turns to above it
        {{20, 10}, 180, {0, 10}},
        {{20, 10}, -90, {10, 20}},
        {{20, 10}, 450, {10, 0}},
        // 45 degrees: rx = (46340 * 10) >> 16 = 7, ry = 7.
        {{20, 10}, 45, {17, 3}},
    };
    for (const auto& k : cases) {
        kem_point out{};
        kem_point_rotate(&out, &k.p, &c, k.angle);
        EXPECT_EQ(out.x, k.want.x) << k.angle;
        EXPECT_EQ(out.y, k.want.y) << k.angle;
    }
    // Output may be the input.
    kem_point p{20, 10};
    // This holds only if both input coordinates are used before the first output coordinate
    // replaces one of them.
    kem_point_rotate(&p, &p, &c, 90);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 0);
}

TEST(Rect, RotatePutsASquareOfTheWidthAroundTheTurnedCentre) {
    const kem_rect in{0, 0, 10, 20};
    const kem_point anywhere{123, -7};
    kem_rect out{};
    // The pivot has no effect at angle 0, yet the rectangle still changes: around the centre (5,
    // 10), half the width of 10 is applied in both directions and the height of 20 is dropped.
    kem_rect_rotate(&out, &in, &anywhere, 0);
    EXPECT_TRUE(rect_is(out, {0, 5, 10, 15}));
    // Centre (5, 10), below-right of the origin, turned by 90 lands above-right at (10, -5).
    const kem_point origin{0, 0};
    kem_rect_rotate(&out, &in, &origin, 90);
    EXPECT_TRUE(rect_is(out, {5, -10, 15, 0}));
    // Negative coordinates halve towards minus infinity: centre (-4, -4), half side 1.
    const kem_rect neg{-5, -5, -2, -2};
    // The edges sum to -7, and halving gives -4 where truncation would give -3. The odd width of 3
    // has a half side of 1, so the result is only 2 wide.
    kem_rect_rotate(&out, &neg, &origin, 0);
    EXPECT_TRUE(rect_is(out, {-5, -5, -3, -3}));
}

TEST(Rect, ScaleIsUnsignedAndSkipsZeroDenominator) {
    const kem_rect in{10, 20, 30, 40};
    kem_rect out{};
    kem_rect_scale(&out, &in, 3, 2);
    EXPECT_TRUE(rect_is(out, {15, 30, 45, 60}));
    // Each edge is scaled and truncated by itself, so sizes are not scaled exactly: the width of
    // 20 becomes 10 - 3 = 7, and so does the height, 13 - 6.
    kem_rect_scale(&out, &in, 1, 3);
    EXPECT_TRUE(rect_is(out, {3, 6, 10, 13}));
    // -2 reads as 4294967294: times 1, divided by 2 gives 2147483647.
    const kem_rect negative{-2, 0, 0, 0};
    kem_rect_scale(&out, &negative, 1, 2);
    EXPECT_EQ(out.left, 2147483647);
    // A zero denominator leaves the output as it was.
    kem_rect keep{1, 2, 3, 4};
    kem_rect_scale(&keep, &in, 3, 0);
    EXPECT_TRUE(rect_is(keep, {1, 2, 3, 4}));
    kem_rect_scale(nullptr, &in, 3, 2);  // no crash
    kem_rect_scale(&keep, nullptr, 3, 2);
    EXPECT_TRUE(rect_is(keep, {1, 2, 3, 4}));
}

TEST(Point, Distance) {
    // The distance is the integer root of the squared length, so coincident points and points one
    // diagonal step apart both give 1. A result of 1 therefore does not prove that two points
    // differ.
    const struct { kem_point a, b; int d; } cases[] = {
        {{0, 0}, {3, 4}, 5}, {{10, 10}, {10, 10}, 1},  // the root of 0 is 1
        {{-5, 2}, {7, -3}, 13}, {{0, 0}, {1, 1}, 1}, {{0, 0}, {0, 1000}, 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(kem_point_dist(&c.a, &c.b), c.d);
}
