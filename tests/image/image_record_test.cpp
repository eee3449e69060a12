/*
 * Pins down the contract of the image record functions: how strides and sizes are derived, when
 * memory is kept or replaced, which fields survive a failure, and which error code and log text a
 * refusal gives. Allocation checks rely on state shared by the whole process: alloc_fault_arm(0)
 * restarts the count and lets allocations through, while alloc_fault_arm(1) makes the next one
 * fail, so a test that arms a failure must disarm it again. A LogCapture has to exist before the
 * call whose messages are examined. Tests of a failing create start from a plain zeroed record, so
 * that any field written shows.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "common/log_capture.h"
#include "image_test_util.h"
#include "kem/kem_image.h"
#include "support/alloc_fault.h"

using kemtest::Img;

// A stride of zero or less asks for the row bytes rounded up to a multiple of 16; a positive one
// is kept, but raised to the row bytes if smaller, without rounding. Gray at width 100 thus gets
// 112 for stride 0 and 100 for stride 5. The size is stride * height, with half as much again for
// the formats with subsampled chroma planes: 112 * 51 * 3 / 2 = 8568.
TEST(ImageCreate, StrideAndSizeRules) {
    const struct { kem_image_format f; int w, h, stride, want_stride; uint32_t want_size; } cases[] = {
        {kem_image_format_gray, 100, 50, 0, 112, 5600},
        {kem_image_format_rgba32, 100, 50, 0, 400, 20000},
        {kem_image_format_yuy2, 100, 50, 0, 208, 10400},
        {kem_image_format_nv12, 640, 480, 0, 640, 460800},
        {kem_image_format_nv12, 100, 51, 100, 100, 7650},
        {kem_image_format_yv12, 100, 51, -4, 112, 8568},
        {kem_image_format_nv21, 7, 3, 0, 16, 72},
        {kem_image_format_gray, 100, 50, 5, 100, 5000},
        {kem_image_format_rgba32, 100, 50, 300, 400, 20000},
        {kem_image_format_rgba32, 100, 50, 512, 512, 25600},
    };
    for (const auto& c : cases) {
        Img img(c.f, c.w, c.h, c.stride, 90);
        SCOPED_TRACE(testing::Message() << c.f << " " << c.w << "x" << c.h << " stride " << c.stride);
        ASSERT_NE(img->data, nullptr);
        EXPECT_EQ(img->stride, c.want_stride);
        EXPECT_EQ(img->size, c.want_size);
        // Pixel memory starts on a 4096-byte boundary, the 0x1000 named in the allocation's log
        // text.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(img->data) % 4096, 0u);
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_EQ(img->format, c.f);
        EXPECT_EQ(img->rotation, 90);
        std::memset(img->data, 1, img->size);  // every byte is usable
    }
}

// A record that already holds pixels can't be created again, as overwriting its pointer would lose
// the first allocation. The pointer, the width and a marker byte show that the refusal comes
// before any change.
TEST(ImageCreate, RefusesSecondCreateAndKeepsFirstAllocation) {
    Img img(kem_image_format_gray, 8, 8);
    uint8_t* first = img->data;
    img->data[0] = 42;
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_image_create(img.get(), 16, 16, 0, kem_image_format_gray, 0), kem_err_invalid_argument);
    EXPECT_EQ(img->data, first);
    EXPECT_EQ(img->width, 8);
    EXPECT_EQ(img->data[0], 42);
    // The two spaces before the @ are part of the format: a refusal raised by the function itself
    // has no "from" expression to put between them.
    EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ kem_image_create()"));
    EXPECT_EQ(kem_image_create(nullptr, 8, 8, 0, kem_image_format_gray, 0), kem_err_invalid_argument);
}

// An unknown format is reported as a failed allocation, although the count shows that none was
// attempted. The stride of -1 and size of UINT32_MAX stay in the record, whereas the rotation
// keeps its old 7 instead of the requested 3.
TEST(ImageCreate, UnrecognisedFormatIsNomemWithoutAllocating) {
    kem_image im{};
    im.rotation = 7;
    kemtest::LogCapture cap;
    kem::alloc_fault_arm(0);
    EXPECT_EQ(kem_image_create(&im, 10, 10, 0, static_cast<kem_image_format>(6), 3), kem_err_nomem);
    EXPECT_EQ(kem::alloc_fault_count(), 0);
    EXPECT_EQ(im.data, nullptr);
    EXPECT_EQ(im.stride, -1);
    EXPECT_EQ(im.size, UINT32_MAX);
    EXPECT_EQ(im.rotation, 7);
    EXPECT_TRUE(cap.contains(
        "KEM_EXCEPTION(kem_err_nomem) from image->data = (uint8_t*)kem_malloc_aligned(image->size, 0x1000) @ "
        "kem_image_create()"));
    // Destroy has to cope with this half-filled record, whose data is null.
    kem_image_destroy(&im);
}

// Unlike an unknown format, a bad size leaves the record entirely untouched. The large cases
// overflow at different steps: 65536 * 65536 is 2^32, one more than a uint32_t holds; 40000 *
// 40000 * 3 / 2 is 2.4e9, which would fit a uint32_t but not an int; and INT_MAX - 7 is a valid
// row length until rounding up to 16 makes it 2^31. In the last case only the product of stride
// and height is too large.
TEST(ImageCreate, RefusesEmptyAndOversizedImagesBeforeAllocating) {
    const struct { kem_image_format f; int w, h, stride; } cases[] = {
        {kem_image_format_gray, 0, 10, 0},          {kem_image_format_gray, 10, 0, 0},
        {kem_image_format_nv12, -2, 10, 0},         {kem_image_format_rgba32, 10, -1, 0},
        {kem_image_format_gray, 65536, 65536, 0},   {kem_image_format_nv12, 40000, 40000, 0},
        {kem_image_format_rgba32, INT_MAX / 2, 1, 0}, {kem_image_format_yuy2, INT_MAX - 3, 1, 0},
        {kem_image_format_gray, INT_MAX - 7, 1, 0}, {kem_image_format_gray, 10, 3, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " " << c.w << "x" << c.h << " stride " << c.stride);
        kem_image im{};
        // Restarts the count, so that the zero checked below belongs to this case alone.
        kem::alloc_fault_arm(0);
        kemtest::LogCapture cap;
        EXPECT_EQ(kem_image_create(&im, c.w, c.h, c.stride, c.f, 0), kem_err_invalid_argument);
        EXPECT_EQ(kem::alloc_fault_count(), 0);
        EXPECT_TRUE(kemtest::all_zero(im));
        EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ kem_image_create()"));
    }
}

// Shape, stride and size are written before the allocation and stay when it fails; the rotation is
// set only on success, so 5 remains and 9 is dropped. A caller therefore has to judge the record
// by its data pointer and not by its size.
TEST(ImageCreate, AllocationFailureKeepsShapeAndRotation) {
    kem_image im{};
    im.rotation = 5;
    kemtest::LogCapture cap;
    kem::alloc_fault_arm(1);
    EXPECT_EQ(kem_image_create(&im, 100, 50, 0, kem_image_format_gray, 9), kem_err_nomem);
    // Disarms the fault so that later allocations aren't affected.
    kem::alloc_fault_arm(0);
    EXPECT_EQ(im.data, nullptr);
    EXPECT_EQ(im.stride, 112);
    EXPECT_EQ(im.size, 5600u);
    EXPECT_EQ(im.width, 100);
    EXPECT_EQ(im.rotation, 5);
    EXPECT_TRUE(cap.contains("from image->data = (uint8_t*)kem_malloc_aligned(image->size, 0x1000)"));
}

// The memory is kept only if width, height, format and stride all agree. Stride 0 stands for the
// derived value, here 20 rounded up to 32, so asking for 0 or for 32 both match the existing
// image.
TEST(ImageRecreate, KeepsFittingImageElseReallocatesWithRotation) {
    Img img(kem_image_format_gray, 20, 10, 0, 270);
    uint8_t* data = img->data;
    img->data[5] = 99;
    kem::alloc_fault_arm(0);
    EXPECT_EQ(kem_image_recreate(img.get(), 20, 10, 0, kem_image_format_gray), kem_success);
    EXPECT_EQ(kem_image_recreate(img.get(), 20, 10, 32, kem_image_format_gray), kem_success);  // current stride
    EXPECT_EQ(kem::alloc_fault_count(), 0);
    EXPECT_EQ(img->data, data);
    EXPECT_EQ(img->data[5], 99);

    // Each row changes one property of the record left by the row before. The first goes from
    // width 20 to 21, where stride 32 and size 320 stay the same, and still must allocate: an
    // equal byte count is not enough to keep the memory.
    const struct { int w, h, stride; kem_image_format f; } changes[] = {
        {21, 10, 0, kem_image_format_gray}, {21, 11, 0, kem_image_format_gray},
        {21, 11, 0, kem_image_format_rgba32}, {21, 11, 128, kem_image_format_rgba32}};
    for (const auto& c : changes) {
        kem::alloc_fault_arm(0);
        EXPECT_EQ(kem_image_recreate(img.get(), c.w, c.h, c.stride, c.f), kem_success);
        EXPECT_EQ(kem::alloc_fault_count(), 1);
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_EQ(img->format, c.f);
        // Recreate takes no rotation argument; it hands the record's own value on to create, so
        // 270 lasts through all four changes.
        EXPECT_EQ(img->rotation, 270);
    }
    EXPECT_EQ(img->stride, 128);

    kemtest::LogCapture cap;
    // The refusal comes from create, and recreate logs the failed inner call with its arguments as
    // written in the source.
    EXPECT_EQ(kem_image_recreate(img.get(), 0, 11, 0, kem_image_format_gray), kem_err_invalid_argument);
    EXPECT_TRUE(cap.contains("from kem_image_create(image, width, height, stride, format, image->rotation) @ "
                             "kem_image_recreate()"));
    EXPECT_EQ(kem_image_recreate(nullptr, 1, 1, 0, kem_image_format_gray), kem_err_invalid_argument);
}

// After the first destroy the record is all zero, so the second finds nothing to release. A null
// record is accepted too.
TEST(ImageDestroy, ZeroesEveryFieldAndToleratesRepeats) {
    Img img(kem_image_format_nv12, 4, 4, 0, 1);
    kem_image_destroy(img.get());
    EXPECT_TRUE(kemtest::all_zero(img.im));
    kem_image_destroy(img.get());
    kem_image_destroy(nullptr);
}

// The source stride of 64 differs from the 48 that a 36-byte row would get by default, so the
// clone must take over the stride and not derive a new one.
TEST(ImageClone, CopiesShapeStrideRotationAndPixelsReusingMemory) {
    Img src(kem_image_format_rgba32, 9, 5, 64, 180);
    src.randomize(1);
    Img dst;
    ASSERT_EQ(kem_image_clone(src.get(), dst.get()), kem_success);
    EXPECT_EQ(dst->width, 9);
    EXPECT_EQ(dst->height, 5);
    EXPECT_EQ(dst->format, kem_image_format_rgba32);
    EXPECT_EQ(dst->stride, 64);
    EXPECT_EQ(dst->rotation, 180);
    // Compares the 9 * 4 = 36 pixel bytes of each row; the padding up to 64 is left open.
    for (int r = 0; r < 5; ++r) EXPECT_EQ(std::memcmp(src.at(r, 0), dst.at(r, 0), 36), 0) << r;

    // Cloning again into a record that already fits must reuse its memory, so a caller can clone
    // frame after frame without allocating.
    uint8_t* data = dst->data;
    kem::alloc_fault_arm(0);
    ASSERT_EQ(kem_image_clone(src.get(), dst.get()), kem_success);
    EXPECT_EQ(kem::alloc_fault_count(), 0);
    EXPECT_EQ(dst->data, data);

    kemtest::LogCapture cap;
    // An empty source has no shape to recreate from, and a null destination is refused in the same
    // way.
    Img empty;
    EXPECT_EQ(kem_image_clone(empty.get(), dst.get()), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_clone(src.get(), nullptr), kem_err_invalid_argument);
    EXPECT_TRUE(cap.contains("from kem_image_recreate(dst, src->width, src->height, src->stride, src->format) @ "
                             "kem_image_clone()"));

    // Cloning a record into itself changes nothing.
    std::vector<uint8_t> before(src->data, src->data + src->size);
    // The record already fits itself, so its memory must be kept: replacing it would release the
    // very pixels to be copied. The snapshot covers the padding as well.
    EXPECT_EQ(kem_image_clone(src.get(), src.get()), kem_success);
    EXPECT_EQ(std::vector<uint8_t>(src->data, src->data + src->size), before);
}

// The copy goes row by row over the 10 pixel bytes, not in one block, which lets the strides
// differ. The rotation travels with the pixels: the destination starts at 0 and ends at 3.
TEST(ImageCopy, DifferentStridesLeavePaddingUntouched) {
    Img src(kem_image_format_gray, 10, 4, 16, 3);
    Img dst(kem_image_format_gray, 10, 4, 32, 0);
    src.randomize(2);
    dst.fill(0xEE);
    ASSERT_EQ(kem_image_copy(src.get(), dst.get()), kem_success);
    EXPECT_EQ(dst->rotation, 3);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(std::memcmp(src.at(r, 0), dst.at(r, 0), 10), 0) << r;
        // Bytes 10 to 31 of each row lie behind the pixels and must still hold the fill value.
        for (int b = 10; b < 32; ++b) ASSERT_EQ(*dst.at(r, b), 0xEE) << r << " " << b;
    }
}

TEST(ImageCopy, OddHeightNv12CopiesWholeChromaRowsOnly) {
    // 5 rows of luma, then chroma rows 0 and 1; the half row behind them stays.
    Img src(kem_image_format_nv12, 6, 5, 8);
    Img dst(kem_image_format_nv12, 6, 5, 8);
    // 8 * 5 * 3 / 2 = 60 bytes: 40 of luma, then 20 for chroma, which is two and a half rows.
    ASSERT_EQ(src->size, 60u);
    src.randomize(3);
    dst.fill(0xEE);
    ASSERT_EQ(kem_image_copy(src.get(), dst.get()), kem_success);
    // Five luma rows and 5 / 2 = 2 chroma rows, each with 6 pixel bytes followed by 2 of padding.
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(std::memcmp(src.at(r, 0), dst.at(r, 0), 6), 0) << r;
        EXPECT_EQ(*dst.at(r, 6), 0xEE);
    }
    // The whole rows end at 7 * 8 = 56; the last 4 bytes are the half row.
    for (uint32_t i = 56; i < 60; ++i) EXPECT_EQ(dst->data[i], 0xEE) << i;
}

// Both chroma planes follow the luma and have half its stride and half its height. At stride 16
// each takes 2 rows of 8 bytes, at stride 32 2 rows of 16, so the planes start at different
// offsets in the two records.
TEST(ImageCopy, Yv12ChromaPlanesAtHalfPitch) {
    Img src(kem_image_format_yv12, 8, 4, 16);
    Img dst(kem_image_format_yv12, 8, 4, 32);
    src.randomize(4);
    dst.fill(0xEE);
    ASSERT_EQ(kem_image_copy(src.get(), dst.get()), kem_success);
    for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* s = src->data + 64 + plane * 16;  // stride*h, then stride*h/4 further
        const uint8_t* d = dst->data + 128 + plane * 32;
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(std::memcmp(s + r * 8, d + r * 16, 4), 0) << plane << " " << r;
            // Only 8 / 2 = 4 bytes of a chroma row are pixels, so byte 4 is the first of the
            // padding.
            EXPECT_EQ(d[r * 16 + 4], 0xEE);
        }
    }
}

// Copy never reshapes its destination: width, height and format must already agree, and both
// records must describe memory large enough for their shape. Use clone where the destination
// should adapt.
TEST(ImageCopy, RefusesMismatchedOrInconsistentRecords) {
    Img a(kem_image_format_gray, 10, 4);
    const struct { kem_image_format f; int w, h; } others[] = {
        {kem_image_format_gray, 11, 4}, {kem_image_format_gray, 10, 5}, {kem_image_format_rgba32, 10, 4}};
    for (const auto& o : others) {
        Img b(o.f, o.w, o.h);
        kemtest::LogCapture cap;
        EXPECT_EQ(kem_image_copy(a.get(), b.get()), kem_err_invalid_argument);
        EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument) from validate_image_copy(src, dst) @ "
                                 "kem_image_copy()"));
    }
    Img empty;
    EXPECT_EQ(kem_image_copy(a.get(), empty.get()), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_copy(nullptr, a.get()), kem_err_invalid_argument);

    // Records the caller filled around its own memory, with fields that do not fit it.
    uint8_t small[64] = {};
    // Each entry breaks one rule for a 10x4 gray image: stride 9 is shorter than a row, 63 bytes
    // are one fewer than 16 * 4, and a negative stride isn't accepted.
    const struct { int stride; uint32_t size; } bad[] = {{9, 64}, {16, 63}, {-16, 64}};
    for (const auto& b : bad) {
        kem_image mine = {small, b.size, 10, 4, kem_image_format_gray, b.stride, 0};
        // Checked in both roles, since a bad record would be overrun when written and read past
        // its end when used as the source.
        EXPECT_EQ(kem_image_copy(a.get(), &mine), kem_err_invalid_argument) << b.stride;
        EXPECT_EQ(kem_image_copy(&mine, a.get()), kem_err_invalid_argument) << b.stride;
    }
    // Exactly 16 * 4 = 64 bytes is enough, and memory supplied by the caller is accepted like any
    // other.
    kem_image fits = {small, 64, 10, 4, kem_image_format_gray, 16, 0};
    EXPECT_EQ(kem_image_copy(a.get(), &fits), kem_success);

    // Two matching records of an unknown format pass the validation and are refused only
    // afterwards, hence the different error code.
    kem_image odd1 = {small, 64, 2, 2, static_cast<kem_image_format>(6), 2, 0};
    kem_image odd2 = odd1;
    EXPECT_EQ(kem_image_copy(&odd1, &odd2), kem_err_not_supported);
}

// The output measures 101 / 2 = 50 each way, rounded down, so the last source row and column are
// not sampled. Output pixel (i, j) is source pixel (2i, 2j); the values wrap at 256, which is why
// both sides are cast to uint8_t.
TEST(ImageSampleGray, EveryNthPixelOfEveryNthRow) {
    Img src(kem_image_format_gray, 101, 101, 0, 90);
    for (int r = 0; r < 101; ++r)
        for (int c = 0; c < 101; ++c) *src.at(r, c) = static_cast<uint8_t>(r * 7 + c);
    Img dst;
    ASSERT_EQ(kem_image_sample_gray(dst.get(), src.get(), 2), kem_success);
    ASSERT_EQ(dst->width, 50);
    ASSERT_EQ(dst->height, 50);
    EXPECT_EQ(dst->format, kem_image_format_gray);
    EXPECT_EQ(dst->stride, 64);
    EXPECT_EQ(dst->rotation, 90);
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j) ASSERT_EQ(*dst.at(i, j), static_cast<uint8_t>(2 * i * 7 + 2 * j)) << i << " " << j;

    // A destination of the output size is reused as it is, even in another format.
    Img reuse(kem_image_format_rgba32, 50, 50);
    uint8_t* data = reuse->data;
    kem::alloc_fault_arm(0);
    ASSERT_EQ(kem_image_sample_gray(reuse.get(), src.get(), 2), kem_success);
    EXPECT_EQ(kem::alloc_fault_count(), 0);
    EXPECT_EQ(reuse->data, data);
    // Only width and height decide the reuse. The record still says RGBA afterwards, although each
    // row now starts with 50 bytes of luma, so the caller has to know what it holds.
    EXPECT_EQ(reuse->format, kem_image_format_rgba32);
    // Output (3, 4) comes from source (6, 8): 6 * 7 + 8 = 50.
    EXPECT_EQ(*reuse.at(3, 4), static_cast<uint8_t>(6 * 7 + 8));
}

// RGBA gives limited-range luma here, 16 for black and 234 for white, unlike the full-range
// conversions, where they are 0 and 255. The third pixel is pure red and gives 82.
TEST(ImageSampleGray, LumaOfEachFormat) {
    Img rgba(kem_image_format_rgba32, 3, 1);
    const uint8_t px[12] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0};
    std::memcpy(rgba->data, px, 12);
    Img out;
    ASSERT_EQ(kem_image_sample_gray(out.get(), rgba.get(), 1), kem_success);
    EXPECT_EQ(out->data[0], 234);
    EXPECT_EQ(out->data[1], 16);
    EXPECT_EQ(out->data[2], 82);

    Img yuy2(kem_image_format_yuy2, 4, 2);
    // Luma sits in the even bytes. The chroma bytes all differ from it, so reading at a wrong
    // offset would show.
    const uint8_t g[8] = {10, 128, 11, 129, 12, 130, 13, 131};
    std::memcpy(yuy2.at(0, 0), g, 8);
    std::memcpy(yuy2.at(1, 0), g, 8);
    Img y;
    ASSERT_EQ(kem_image_sample_gray(y.get(), yuy2.get(), 1), kem_success);
    EXPECT_EQ(std::vector<uint8_t>(y->data, y->data + 4), (std::vector<uint8_t>{10, 11, 12, 13}));

    // NV12 at n = 1 with equal strides: the luma plane as one piece.
    Img nv(kem_image_format_nv12, 16, 4);
    nv.randomize(5);
    Img l;
    ASSERT_EQ(kem_image_sample_gray(l.get(), nv.get(), 1), kem_success);
    // Width 16 needs no padding, so 16 * 4 = 64 bytes are the complete luma plane; the chroma
    // behind it is not sampled.
    EXPECT_EQ(std::memcmp(l->data, nv->data, 64), 0);
}

// These refusals are silent, in contrast to create and copy, which log theirs.
TEST(ImageSampleGray, Refusals) {
    Img src(kem_image_format_gray, 4, 4);
    Img dst;
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_image_sample_gray(dst.get(), src.get(), 0), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_sample_gray(nullptr, src.get(), 1), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_sample_gray(dst.get(), nullptr, 1), kem_err_invalid_argument);
    EXPECT_TRUE(cap.entries().empty());
    EXPECT_NE(src->data, nullptr);
}

// The steps in their order: refusals, the destination made for the output
// size (a failed create is kem_err_nomem), the rotation, then the format test,
// which therefore leaves a gray destination behind. A record sampled into
// itself with n = 1 is reused as it is.
TEST(ImageSampleGray, StepsInOrderAndARecordSampledIntoItself) {
    const kem_image_format unknown = static_cast<kem_image_format>(6);
    // Backing memory for the record of unknown format, which is filled by hand because create
    // would refuse that format.
    static uint8_t raw[64];
    // With a 4x4 source, n = 2 asks for 2x2, while n = 5 gives 4 / 5 = 0 and so an empty image.
    // Create refuses that as an invalid argument, but sampling reports any failed create as
    // kem_err_nomem.
    const struct {
        const char* what;
        bool into_itself;
        int n;
        bool fail_alloc;
        kem_err rc;
        int want_width, want_height;  // of the destination afterwards
    } cases[] = {
        {"unknown format: destination made first", false, 2, false, kem_err_not_supported, 2, 2},
        {"no pixels: the create fails", false, 5, false, kem_err_nomem, 0, 0},
        {"allocation fails", false, 2, true, kem_err_nomem, 2, 2},  // the shape stays, without data
        {"into itself, n = 1", true, 1, false, kem_success, 4, 4},
        {"into itself, n = 2", true, 2, false, kem_err_invalid_argument, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Img src(kem_image_format_gray, 4, 4, 0, 180);
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 4; ++x) *src.at(r, x) = static_cast<uint8_t>(10 * r + x);
        Img other;
        kem_image unknown_src = {raw, sizeof raw, 4, 4, unknown, 4, 270};
        // Only the first row expects this code, so it also serves to select the source record.
        const bool unknown_case = c.rc == kem_err_not_supported;
        kem_image* from = unknown_case ? &unknown_src : src.get();
        kem_image* to = c.into_itself ? src.get() : other.get();
        uint8_t* before = src->data;
        kemtest::LogCapture cap;
        // Armed last, because building the source image above allocates too.
        kem::alloc_fault_arm(c.fail_alloc ? 1 : 0);
        EXPECT_EQ(kem_image_sample_gray(to, from, c.n), c.rc);
        kem::alloc_fault_arm(0);
        EXPECT_EQ(to->width, c.want_width);
        EXPECT_EQ(to->height, c.want_height);
        // The destination has pixels after a success, after the unknown format, which is tested
        // once the destination exists, and when it is the source itself, whose memory stays.
        EXPECT_EQ(to->data != nullptr, c.rc == kem_success || unknown_case || c.into_itself);
        if (to->data) {
            EXPECT_EQ(to->format, kem_image_format_gray);
            // For the unknown format this is 270, which shows that the rotation is passed on
            // before the format is refused.
            EXPECT_EQ(to->rotation, from->rotation);
        }
        // With n = 2 the 4x4 record doesn't have the 2x2 output size, and recreating it would
        // destroy its own source pixels, so the call refuses and leaves everything as it was.
        if (c.into_itself) {
            EXPECT_EQ(src->data, before);  // never released
            for (int r = 0; r < 4; ++r)
                for (int x = 0; x < 4; ++x) EXPECT_EQ(*src.at(r, x), 10 * r + x);
        }
    }
    // Packed formats sampled into themselves: each row's luma moves to its front.
    Img rgba(kem_image_format_rgba32, 3, 1);
    const uint8_t px[12] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0};
    std::memcpy(rgba->data, px, 12);
    ASSERT_EQ(kem_image_sample_gray(rgba.get(), rgba.get(), 1), kem_success);
    EXPECT_EQ(std::vector<uint8_t>(rgba->data, rgba->data + 3), (std::vector<uint8_t>{234, 16, 82}));
    // As with any reused destination, the format field isn't changed to gray.
    EXPECT_EQ(rgba->format, kem_image_format_rgba32);
    Img yuy2(kem_image_format_yuy2, 4, 2);
    const uint8_t g[8] = {10, 128, 11, 129, 12, 130, 13, 131};
    std::memcpy(yuy2.at(0, 0), g, 8);
    std::memcpy(yuy2.at(1, 0), g, 8);
    ASSERT_EQ(kem_image_sample_gray(yuy2.get(), yuy2.get(), 1), kem_success);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(std::vector<uint8_t>(yuy2.at(r, 0), yuy2.at(r, 4)), (std::vector<uint8_t>{10, 11, 12, 13}));
}

// Only the pixels are mirrored, not the padding behind them: in the 3-pixel row the middle one
// stays and the outer two change places.
TEST(ImageHflip, MirrorsRowsAndChromaPairs) {
    Img gray(kem_image_format_gray, 3, 2);
    const uint8_t row[3] = {1, 2, 3};
    std::memcpy(gray.at(0, 0), row, 3);
    std::memcpy(gray.at(1, 0), row, 3);
    ASSERT_EQ(kem_image_hflip(gray.get()), kem_success);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(std::vector<uint8_t>(gray.at(r, 0), gray.at(r, 3)), (std::vector<uint8_t>{3, 2, 1}));

    Img rgba(kem_image_format_rgba32, 2, 1);
    const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(rgba->data, px, 8);
    ASSERT_EQ(kem_image_hflip(rgba.get()), kem_success);
    // Pixels move as units of four bytes, with their channel order kept.
    EXPECT_EQ(std::vector<uint8_t>(rgba->data, rgba->data + 8), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));

    Img nv(kem_image_format_nv12, 4, 2);
    const uint8_t luma[4] = {1, 2, 3, 4}, chroma[4] = {10, 11, 20, 21};
    std::memcpy(nv.at(0, 0), luma, 4);
    std::memcpy(nv.at(1, 0), luma, 4);
    std::memcpy(nv.at(2, 0), chroma, 4);
    ASSERT_EQ(kem_image_hflip(nv.get()), kem_success);
    EXPECT_EQ(std::vector<uint8_t>(nv.at(1, 0), nv.at(1, 4)), (std::vector<uint8_t>{4, 3, 2, 1}));
    // A U, V pair moves as one unit: 10, 11, 20, 21 becomes 20, 21, 10, 11. Mirroring single bytes
    // would give 21, 20, 11, 10 and exchange U with V.
    EXPECT_EQ(std::vector<uint8_t>(nv.at(2, 0), nv.at(2, 4)), (std::vector<uint8_t>{20, 21, 10, 11}));
}

// A format that can't be mirrored and a record without pixels give different codes, and neither is
// logged.
TEST(ImageHflip, Refusals) {
    Img yuy2(kem_image_format_yuy2, 4, 2);
    Img yv12(kem_image_format_yv12, 4, 2);
    Img empty;
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_image_hflip(yuy2.get()), kem_err_not_supported);
    EXPECT_EQ(kem_image_hflip(yv12.get()), kem_err_not_supported);
    EXPECT_EQ(kem_image_hflip(empty.get()), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_hflip(nullptr), kem_err_invalid_argument);
    EXPECT_TRUE(cap.entries().empty());
}

// Both queries read nothing but the format, so a zeroed record without pixels will do. For an
// unknown format the first returns an error code in place of a bit count and the second returns 0,
// so callers must check before calculating with either.
TEST(ImageFormatQueries, BitsAndChannels) {
    const struct { int f, bits, channel; } cases[] = {{0, 12, 1}, {1, 12, 1}, {2, 8, 1}, {3, 32, 4},
                                                      {4, 16, 2}, {5, 12, 1}, {6, kem_err_not_supported, 0}};
    for (const auto& c : cases) {
        kem_image im{};
        im.format = static_cast<kem_image_format>(c.f);
        EXPECT_EQ(kem_image_get_bits_per_pixel(&im), c.bits) << c.f;
        EXPECT_EQ(kem_image_get_channel(&im), c.channel) << c.f;
    }
}
