/*
 * Exercises the image format conversions at three depths: the dispatching kem_image_convert, the
 * kem_image_convert_to_* steps behind it, and single conversions and interface tables. Small
 * images with hand-worked colours fix the values, while fill_yuv and read_yuv hide where each YUV
 * layout keeps its chroma. Other tests pin the contract for the destination record: it is reused
 * when it fits, left alone for an unknown target format, and reset to zero when a step fails.
 * Captured log lines show which step failed. The last test compares SIMD with portable output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/log_capture.h"
#include "image_test_util.h"
#include "kem/kem_image_convert.h"
#include "support/alloc_fault.h"
#include "support/cpu.h"

using kemtest::Img;

namespace {

// Writes one (Y, U, V) into every pixel of a 2 x 2 image of a YUV format.
void fill_yuv(Img& img, uint8_t y, uint8_t u, uint8_t v) {
    // at() takes a row and a byte column, and the rows of the chroma plane follow the luma rows,
    // so row 2 of a 2 x 2 NV12 or NV21 image is its chroma.
    kem_image& im = img.im;
    switch (im.format) {
    case kem_image_format_nv12:
    case kem_image_format_nv21:
        for (int r = 0; r < 2; ++r) std::memset(img.at(r, 0), y, 2);
        *img.at(2, 0) = im.format == kem_image_format_nv12 ? u : v;
        *img.at(2, 1) = im.format == kem_image_format_nv12 ? v : u;
        break;
    case kem_image_format_yv12:
        for (int r = 0; r < 2; ++r) std::memset(img.at(r, 0), y, 2);
        // In this layout the plane straight after the luma holds U and the next one V. Chroma rows
        // are stride / 2 bytes long, and a 2 x 2 image has one per plane, so V starts stride / 2
        // after U.
        im.data[2 * im.stride] = u;
        im.data[2 * im.stride + im.stride / 2] = v;
        break;
    case kem_image_format_yuy2:
        for (int r = 0; r < 2; ++r) {
            const uint8_t g[4] = {y, u, y, v};
            std::memcpy(img.at(r, 0), g, 4);
        }
        break;
    // FAIL() returns from this helper alone, so the calling test would carry on with an unfilled
    // image.
    default: FAIL();
    }
}

// (Y, U, V) of pixel (0, 0) and the chroma shared by the 2 x 2 block.
void read_yuv(Img& img, uint8_t out[3]) {
    // Mirrors the layouts of fill_yuv: NV21 stores V before U, and YUY2 holds Y, U, Y, V, which
    // puts the chroma at bytes 1 and 3.
    kem_image& im = img.im;
    out[0] = im.data[0];
    switch (im.format) {
    case kem_image_format_nv12: out[1] = *img.at(2, 0), out[2] = *img.at(2, 1); break;
    case kem_image_format_nv21: out[2] = *img.at(2, 0), out[1] = *img.at(2, 1); break;
    case kem_image_format_yv12: out[1] = im.data[2 * im.stride], out[2] = im.data[2 * im.stride + im.stride / 2]; break;
    case kem_image_format_yuy2: out[1] = im.data[1], out[2] = im.data[3]; break;
    default: FAIL();
    }
}

const kem_image_format kYuvFormats[] = {kem_image_format_nv12, kem_image_format_nv21, kem_image_format_yv12,
                                        kem_image_format_yuy2};

}  // namespace

TEST(ImageConvert, YuvToRgbaExamples) {
    // Studio range: Y 16 is black and 235 is white. The last two cases show that luma is not
    // clamped before chroma is added: Y = U = V = 0 gives green of about 1.164 * -16 + 154 = 135,
    // and 255 three times gives about 278 - 153 = 125. Only the finished channel is limited to
    // 0..255.
    const struct { uint8_t y, u, v, r, g, b; } cases[] = {
        {16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
        {0, 0, 0, 0, 135, 0},    {255, 255, 255, 255, 125, 255},
    };
    for (kem_image_format f : kYuvFormats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << f << " Y " << int(c.y) << " U " << int(c.u) << " V "
                                            << int(c.v));
            Img src(f, 2, 2);
            fill_yuv(src, c.y, c.u, c.v);
            // An empty record; a successful conversion gives it format, size and memory.
            Img dst;
            ASSERT_EQ(kem_image_convert_to_rgba(src.get(), dst.get()), kem_success);
            ASSERT_EQ(dst->format, kem_image_format_rgba32);
            for (int r = 0; r < 2; ++r)
                for (int p = 0; p < 2; ++p) {
                    const uint8_t* px = dst.at(r, 4 * p);
                    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{c.r, c.g, c.b, 255}));
                }
        }
    }
}

TEST(ImageConvert, RgbaToYuvAndGrayExamples) {
    // White gives Y 234 rather than 235, so the table is not the exact inverse of the one above.
    // Gray spans the full 0..255 range and is not a copy of Y: black is 0 there but 16 in Y.
    const struct { uint8_t r, g, b, y, u, v, gray; } cases[] = {
        {255, 255, 255, 234, 128, 128, 255}, {0, 0, 0, 16, 128, 128, 0}, {255, 0, 0, 82, 90, 240, 76},
        {0, 0, 255, 41, 240, 110, 27},
    };
    for (const auto& c : cases) {
        Img src(kem_image_format_rgba32, 2, 2);
        for (int r = 0; r < 2; ++r)
            for (int p = 0; p < 2; ++p) {
                // The alpha of 17 must not influence any result.
                const uint8_t px[4] = {c.r, c.g, c.b, 17};
                std::memcpy(src.at(r, 4 * p), px, 4);
            }
        for (kem_image_format f : kYuvFormats) {
            SCOPED_TRACE(testing::Message() << "format " << f << " RGB " << int(c.r) << "," << int(c.g) << ","
                                            << int(c.b));
            Img dst;
            ASSERT_EQ(kem_image_convert(src.get(), dst.get(), f), kem_success);
            uint8_t yuv[3];
            read_yuv(dst, yuv);
            EXPECT_EQ(std::vector<int>(yuv, yuv + 3), (std::vector<int>{c.y, c.u, c.v}));
        }
        Img gray;
        ASSERT_EQ(kem_image_convert_to_gray(src.get(), gray.get()), kem_success);
        EXPECT_EQ(gray->data[0], c.gray);
        EXPECT_EQ(*gray.at(1, 1), c.gray);
    }
}

TEST(ImageConvert, GrayToRgbaRepeatsTheValue) {
    // A 3 x 1 image also shows that gray, which has no shared chroma, needs no even size.
    Img src(kem_image_format_gray, 3, 1);
    const uint8_t g[3] = {0, 77, 255};
    std::memcpy(src->data, g, 3);
    Img dst;
    ASSERT_EQ(kem_image_convert_to_rgba(src.get(), dst.get()), kem_success);
    EXPECT_EQ(std::vector<int>(dst->data, dst->data + 12),
              (std::vector<int>{0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}));
}

TEST(ImageConvert, ChromaIsPointSampledFromTopLeftPixel) {
    // Every pixel of a 4 x 4 RGBA image differs; each 2 x 2 block's chroma must
    // be that of its top-left pixel, in every 4:2:0 layout and in YUY2.
    Img src(kem_image_format_rgba32, 4, 4);
    src.randomize(11);
    for (kem_image_format f : kYuvFormats) {
        Img dst;
        ASSERT_EQ(kem_image_convert(src.get(), dst.get(), f), kem_success);
        for (int br = 0; br < 4; br += 2)
            for (int bc = 0; bc < 4; bc += 2) {
                SCOPED_TRACE(testing::Message() << "format " << f << " block " << br << "," << bc);
                // Expected chroma: the top-left pixel converted on its own.
                Img one(kem_image_format_rgba32, 2, 2);
                // All four pixels are copies of the block's top-left one, so sampling and
                // averaging would give the same chroma here. In the randomized image they would
                // not, which is what tells point sampling from the mean used by the full-range
                // conversions.
                for (int r = 0; r < 2; ++r)
                    for (int p = 0; p < 2; ++p) std::memcpy(one.at(r, 4 * p), src.at(br, 4 * bc), 4);
                Img ref;
                ASSERT_EQ(kem_image_convert_to_nv12(one.get(), ref.get()), kem_success);
                uint8_t u, v;
                switch (f) {
                // Chroma rows start at row 4, one for two luma rows. A U, V pair is two bytes wide
                // and serves two pixels, so the byte column equals the pixel column bc.
                case kem_image_format_nv12: u = *dst.at(4 + br / 2, bc), v = *dst.at(4 + br / 2, bc + 1); break;
                case kem_image_format_nv21: v = *dst.at(4 + br / 2, bc), u = *dst.at(4 + br / 2, bc + 1); break;
                case kem_image_format_yv12: {
                    // Each chroma plane has two rows of s / 2 bytes, s bytes in total, so V begins
                    // at 4 * s + s. For the block at (2, 2), U is at 4 * s + s / 2 + 1.
                    const int s = dst->stride;
                    u = dst->data[4 * s + (br / 2) * s / 2 + bc / 2];
                    v = dst->data[4 * s + s + (br / 2) * s / 2 + bc / 2];
                    break;
                }
                default: {  // YUY2: each row's own group
                    // One 4-byte group covers two pixels, so pixel column bc starts at byte 2 *
                    // bc.
                    const uint8_t* g = dst.at(br, 2 * bc);
                    u = g[1], v = g[3];
                }
                }
                EXPECT_EQ(u, *ref.at(2, 0));
                EXPECT_EQ(v, *ref.at(2, 1));
            }
    }
}

TEST(ImageConvert, GrayNv12RoundTripKeepsLumaWithinOne) {
    Img src(kem_image_format_nv12, 64, 4);
    // r * 64 + c runs through 0 to 255, so every luma value occurs exactly once.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 64; ++c) *src.at(r, c) = static_cast<uint8_t>(r * 64 + c);
    std::memset(src.at(4, 0), 128, 2 * src->stride);
    Img rgba, back;
    ASSERT_EQ(kem_image_convert_to_rgba(src.get(), rgba.get()), kem_success);
    ASSERT_EQ(kem_image_convert_to_nv12(rgba.get(), back.get()), kem_success);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 64; ++c) {
            const int y = *src.at(r, c);
            // Above 235 the RGB value saturates: Y 240 would need about 261, is stored as 255 and
            // comes back as 234. At the limit, 235 becomes 255 and then 234, which is why a
            // difference of 1 is allowed.
            if (y < 16 || y > 235) continue;  // outside studio range the RGB clamp loses it
            EXPECT_NEAR(*back.at(r, c), y, 1) << r << " " << c;
        }
    // Grey has no colour to round, so the two chroma rows must come back as exactly 128.
    for (int r = 4; r < 6; ++r)
        for (int c = 0; c < 64; ++c) EXPECT_EQ(*back.at(r, c), 128);
}

TEST(ImageConvert, SizeRequirementsFailAndDestroyTheDestination) {
    // The 4:2:0 formats need both dimensions even and YUY2 just the width, so the expected
    // assertion text differs. In the 5 x 3 case both are odd, yet only the width is reported.
    const struct { kem_image_format from, to; int w, h; const char* assertion; } cases[] = {
        {kem_image_format_nv12, kem_image_format_rgba32, 3, 2,
         "KEM_ASSERTis_even(src->width) && is_even(src->height) FAILED @ kem_image_nv12_to_rgba()"},
        {kem_image_format_yv12, kem_image_format_rgba32, 2, 3,
         "KEM_ASSERTis_even(src->width) && is_even(src->height) FAILED @ kem_image_yv12_to_rgba()"},
        {kem_image_format_rgba32, kem_image_format_nv21, 2, 5,
         "KEM_ASSERTis_even(src->width) && is_even(src->height) FAILED @ kem_image_rgba_to_nv21()"},
        {kem_image_format_yuy2, kem_image_format_rgba32, 5, 2,
         "KEM_ASSERTis_even(src->width) FAILED @ kem_image_yuy2_to_rgba()"},
        {kem_image_format_rgba32, kem_image_format_yuy2, 5, 3,
         "KEM_ASSERTis_even(src->width) FAILED @ kem_image_rgba_to_yuy2()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assertion);
        Img src(c.from, c.w, c.h);
        src.randomize(1);
        // Starts as a valid gray image with rotation 5, so the all-zero check below proves that
        // the record was reset and not merely left unused.
        Img dst(kem_image_format_gray, 8, 8, 0, 5);
        kemtest::LogCapture cap;
        EXPECT_EQ(kem_image_convert(src.get(), dst.get(), c.to), kem_err_general);
        // Two lines in a fixed order: first the failed assertion inside the conversion, then the
        // exception from the step that called it.
        ASSERT_EQ(cap.lines().size(), 2u);
        EXPECT_EQ(cap.lines()[0].find(std::string("E] ") + c.assertion), 0u) << cap.lines()[0];
        EXPECT_NE(cap.lines()[1].find("KEM_EXCEPTION(kem_err_general) from interface->to_"), std::string::npos);
        EXPECT_TRUE(kemtest::all_zero(dst.im));
    }
    // YUY2 needs only an even width.
    Img yuy2(kem_image_format_yuy2, 4, 3);
    Img dst;
    EXPECT_EQ(kem_image_convert_to_rgba(yuy2.get(), dst.get()), kem_success);
}

TEST(ImageConvert, PairsWithoutConversionFailAndDestroy) {
    Img src(kem_image_format_nv12, 4, 4);
    Img dst(kem_image_format_rgba32, 4, 4);
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_image_convert(src.get(), dst.get(), kem_image_format_yuy2), kem_err_not_supported);
    EXPECT_TRUE(kemtest::all_zero(dst.im));
    // One line here, against two for a size failure: the pair is refused without an assertion.
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_NE(cap.lines()[0].find("KEM_EXCEPTION(kem_err_not_supported) from interface->to_yuy2(src, dst) @ "
                                  "kem_image_convert_to_yuy2()"),
              std::string::npos);

    const struct { kem_image_format from, to; } pairs[] = {
        {kem_image_format_nv12, kem_image_format_nv21}, {kem_image_format_nv21, kem_image_format_gray},
        {kem_image_format_yv12, kem_image_format_nv12}, {kem_image_format_gray, kem_image_format_yuy2},
        {kem_image_format_yuy2, kem_image_format_yv12}};
    for (const auto& p : pairs) {
        Img s(p.from, 4, 4);
        Img d;
        EXPECT_EQ(kem_image_convert(s.get(), d.get(), p.to), kem_err_not_supported) << p.from << "->" << p.to;
        EXPECT_TRUE(kemtest::all_zero(d.im));
    }
}

TEST(ImageConvert, SameFormatCopiesWithRotation) {
    for (kem_image_format f : {kem_image_format_nv12, kem_image_format_nv21, kem_image_format_yv12,
                               kem_image_format_gray, kem_image_format_rgba32, kem_image_format_yuy2}) {
        // Rotation 90 is set on the source and must reach the new destination. This holds for an
        // empty destination; one that already fits keeps its own rotation, as a later test shows.
        Img src(f, 6, 4, 0, 90);
        src.randomize(f);
        Img dst;
        ASSERT_EQ(kem_image_convert(src.get(), dst.get(), f), kem_success) << f;
        EXPECT_EQ(dst->rotation, 90);
        EXPECT_EQ(dst->stride, src->stride);
        // Six pixels take at least 6 bytes in each of these formats, so the comparison stays
        // within the first row.
        EXPECT_EQ(std::memcmp(dst->data, src->data, 6), 0);
    }
}

TEST(ImageConvert, UnknownTargetFormatLeavesDestinationAlone) {
    Img src(kem_image_format_nv12, 4, 4);
    Img dst(kem_image_format_gray, 3, 3);
    // A copy of the record, data pointer included, so the later memcmp also notices a destination
    // that was freed or reallocated.
    const kem_image before = dst.im;
    kemtest::LogCapture cap;
    // Differs from a known format without a conversion: that case resets the destination and logs,
    // while an unknown target does neither.
    EXPECT_EQ(kem_image_convert(src.get(), dst.get(), static_cast<kem_image_format>(6)), kem_err_not_supported);
    EXPECT_EQ(kem_image_convert(src.get(), dst.get(), static_cast<kem_image_format>(7)), kem_err_not_supported);
    EXPECT_EQ(std::memcmp(&before, &dst.im, sizeof before), 0);
    EXPECT_TRUE(cap.entries().empty());
}

TEST(ImageConvert, ReusesFittingDestinationAndKeepsItsRotation) {
    Img src(kem_image_format_nv12, 32, 8, 0, 90);
    src.randomize(3);
    // A stride of 256 is twice the 4 * 32 = 128 bytes a row needs. Such a destination still counts
    // as fitting, and its stride must survive.
    Img dst(kem_image_format_rgba32, 32, 8, 256, 7);
    uint8_t* data = dst->data;
    for (int i = 0; i < 3; ++i) {
        kem::alloc_fault_arm(0);
        // Repeated conversions into the same record must not allocate, so a caller can convert
        // frame after frame into one buffer and keep pointers to it.
        ASSERT_EQ(kem_image_convert(src.get(), dst.get(), kem_image_format_rgba32), kem_success);
        EXPECT_EQ(kem::alloc_fault_count(), 0);
    }
    EXPECT_EQ(dst->data, data);
    EXPECT_EQ(dst->stride, 256);
    EXPECT_EQ(dst->rotation, 7);
}

TEST(ImageConvert, StepFailuresReportAndDestroy) {
    Img src(kem_image_format_rgba32, 4, 4);
    {
        Img dst(kem_image_format_gray, 2, 2);
        Img empty;
        kemtest::LogCapture cap;
        // An empty source fails in the validation step, before any pixel is touched, and the
        // destination is reset all the same.
        EXPECT_EQ(kem_image_convert_to_nv21(empty.get(), dst.get()), kem_err_invalid_argument);
        EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument) from validate_image_format_conversion(src, "
                                 "dst, kem_image_format_nv21) @ kem_image_convert_to_nv21()"));
        EXPECT_TRUE(kemtest::all_zero(dst.im));
        EXPECT_EQ(kem_image_convert_to_nv21(src.get(), nullptr), kem_err_invalid_argument);
        EXPECT_EQ(kem_image_convert_to_nv21(nullptr, dst.get()), kem_err_invalid_argument);
    }
    {
        // The source record itself as destination is refused and left intact.
        EXPECT_EQ(kem_image_convert_to_rgba(src.get(), src.get()), kem_err_invalid_argument);
        EXPECT_NE(src->data, nullptr);
    }
    {
        Img dst(kem_image_format_gray, 2, 2);
        // The 2 x 2 gray destination cannot hold a 4 x 4 YV12 image, so validation must allocate,
        // and that first allocation is made to fail. Arming with 0 afterwards lifts the fault so
        // it cannot leak into later steps.
        kem::alloc_fault_arm(1);
        kemtest::LogCapture cap;
        EXPECT_EQ(kem_image_convert_to_yv12(src.get(), dst.get()), kem_err_nomem);
        kem::alloc_fault_arm(0);
        EXPECT_TRUE(cap.contains("from validate_image_format_conversion(src, dst, kem_image_format_yv12) @ "
                                 "kem_image_convert_to_yv12()"));
        EXPECT_TRUE(kemtest::all_zero(dst.im));
    }
    {
        uint8_t mem[64] = {};
        // The memory is real and large enough, but the source format 7 has no interface table, so
        // the failure comes from the lookup and not from the pixel checks.
        kem_image odd = {mem, 64, 4, 4, static_cast<kem_image_format>(7), 4, 0};
        Img dst;
        kemtest::LogCapture cap;
        EXPECT_EQ(kem_image_convert_to_gray(&odd, dst.get()), kem_err_not_supported);
        EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_not_supported) from get_interface(src->format, &interface) @ "
                                 "kem_image_convert_to_gray()"));
        EXPECT_TRUE(kemtest::all_zero(dst.im));
    }
}

TEST(ImageConvert, RefusesRecordsThatDoNotDescribeTheirMemory) {
    // Caller records whose stride or size are too small for their layout.
    std::vector<uint8_t> mem(4 * 8 * 4);
    // For 8 x 4 pixels RGBA needs a stride of 32 and 32 * 4 = 128 bytes, NV12 needs 8 * 4 * 3 / 2
    // = 48 bytes, and YUY2 needs a stride of 16. Each record misses one of these limits.
    const struct { kem_image_format f; int stride; uint32_t size; } bad[] = {
        {kem_image_format_rgba32, 16, 128},  // stride below 4 * width
        {kem_image_format_rgba32, 32, 127},  // size below stride * height
        {kem_image_format_nv12, 8, 47},      // chroma plane cut short
        {kem_image_format_yuy2, 15, 128},
    };
    for (const auto& b : bad) {
        kem_image src = {mem.data(), b.size, 8, 4, b.f, b.stride, 0};
        Img dst;
        kemtest::LogCapture cap;
        // Picks a target for which a conversion exists; otherwise kem_err_not_supported could take
        // the place of the error under test.
        const kem_image_format to = b.f == kem_image_format_rgba32 ? kem_image_format_nv12 : kem_image_format_rgba32;
        EXPECT_EQ(kem_image_convert(&src, dst.get(), to), kem_err_invalid_argument) << b.f << " " << b.stride;
        EXPECT_TRUE(kemtest::all_zero(dst.im));
    }
    // The conversions themselves check a destination they are handed directly.
    Img src(kem_image_format_nv12, 8, 4);
    // 100 bytes cannot hold four rows of 32, although format, size and stride are right. The next
    // record is large enough but has the wrong format.
    kem_image small = {mem.data(), 100, 8, 4, kem_image_format_rgba32, 32, 0};
    EXPECT_EQ(kem_image_nv12_to_rgba(src.get(), &small), kem_err_invalid_argument);
    kem_image wrong = {mem.data(), 128, 8, 4, kem_image_format_gray, 32, 0};
    EXPECT_EQ(kem_image_nv12_to_rgba(src.get(), &wrong), kem_err_invalid_argument);
    EXPECT_EQ(kem_image_gray_to_rgba(src.get(), &small), kem_err_invalid_argument);
}

TEST(ImageConvert, InterfaceTablesPointAtTheConversions) {
    EXPECT_EQ(nv12_interface.to_rgba, &kem_image_nv12_to_rgba);
    // The entry for a format's own target is the plain copy, which is how a same-format request
    // goes through the same dispatch as a real conversion.
    EXPECT_EQ(nv12_interface.to_nv12, &kem_image_copy);
    EXPECT_EQ(rgba_interface.to_yuy2, &kem_image_rgba_to_yuy2);
    EXPECT_EQ(rgba_interface.to_rgba, &kem_image_copy);
    EXPECT_EQ(yuy2_interface.to_yuy2, &kem_image_copy);
    Img a(kem_image_format_nv12, 2, 2);
    Img b(kem_image_format_gray, 2, 2);
    // An unsupported pair has a callable entry that returns the error, not a null pointer, so this
    // table entry can be called without a check.
    EXPECT_EQ(nv12_interface.to_gray(a.get(), b.get()), kem_err_not_supported);
}

// The SIMD kernels must give the portable kernels' bytes, at every width that
// leaves a different tail and with random (so also extreme) pixel values.
TEST(ImageConvertKernels, SimdMatchesPortable) {
    const int widths[] = {2, 6, 8, 10, 14, 16, 18, 30, 34, 62, 66, 1282};
    for (int w : widths) {
        for (kem_image_format yuv : {kem_image_format_nv12, kem_image_format_nv21}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " format " << yuv);
            Img src(yuv, w, 4, w + 6);
            src.randomize(w);
            Img rgba_c, rgba_fast;
            // The previous level is kept and restored before each fast run; without that the
            // second conversion would also be portable and the comparison empty.
            const kem::cpu_level_t prev = kem::cpu_set_max_level(kem::cpu_level_c);
            ASSERT_EQ(kem_image_convert_to_rgba(src.get(), rgba_c.get()), kem_success);
            kem::cpu_set_max_level(prev);
            ASSERT_EQ(kem_image_convert_to_rgba(src.get(), rgba_fast.get()), kem_success);
            for (int r = 0; r < 4; ++r) ASSERT_EQ(std::memcmp(rgba_c.at(r, 0), rgba_fast.at(r, 0), 4 * w), 0) << r;

            // The opposite direction gets its own random RGBA image, since pixels that came from
            // YUV would not reach all RGB combinations.
            Img rgb(kem_image_format_rgba32, w, 4);
            rgb.randomize(w + 1);
            Img yuv_c, yuv_fast;
            kem::cpu_set_max_level(kem::cpu_level_c);
            ASSERT_EQ(kem_image_convert(rgb.get(), yuv_c.get(), yuv), kem_success);
            kem::cpu_set_max_level(prev);
            ASSERT_EQ(kem_image_convert(rgb.get(), yuv_fast.get(), yuv), kem_success);
            // Six rows of w bytes: four of luma and two of interleaved chroma. Padding is left out
            // of the comparison.
            for (int r = 0; r < 6; ++r) ASSERT_EQ(std::memcmp(yuv_c.at(r, 0), yuv_fast.at(r, 0), w), 0) << r;
        }
    }
}
