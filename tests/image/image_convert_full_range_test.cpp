// Full-range conversions between RGBA and NV12 / YUY2: values, the mean-colour
// chroma of shared pairs, strides, and what they refuse.
#include <gtest/gtest.h>

#include <cstring>

#include "image_test_util.h"
#include "kem/kem_image_convert.h"
#include "support/cpu.h"

using kemtest::Img;

namespace {

// Cycles through the colours in row-major pixel order, ignoring the stride, so a row starts where
// the previous one stopped: at width 10 with 7 colours, row 1 begins at colour 3. A count of 1
// gives a flat image.
void fill_rgba(Img& img, const uint8_t (*colours)[3], int count) {
    for (int r = 0; r < img->height; ++r)
        for (int c = 0; c < img->width; ++c) {
            uint8_t* p = img.at(r, 4 * c);
            std::memcpy(p, colours[(r * img->width + c) % count], 3);
            p[3] = 7;  // alpha is ignored
        }
}

}  // namespace

// In a flat image the mean of each chroma block is the colour itself, so the expected U and V
// don't depend on how neighbours are averaged. That is left to the shared-chroma test.
TEST(ImageConvertFullRange, ValuesOfFlatColoursBothWays) {
    const struct {
        uint8_t r, g, b, y, u, v;
    } cases[] = {
        {0, 0, 0, 0, 128, 128},        {255, 255, 255, 255, 128, 128}, {77, 77, 77, 77, 128, 128},
        {255, 0, 0, 76, 85, 255},      {0, 255, 0, 150, 44, 21},       {0, 0, 255, 29, 255, 107},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.r) << "," << int(k.g) << "," << int(k.b));
        const uint8_t colour[1][3] = {{k.r, k.g, k.b}};
        Img rgba(kem_image_format_rgba32, 4, 2);
        fill_rgba(rgba, colour, 1);
        Img nv12(kem_image_format_nv12, 4, 2), yuy2(kem_image_format_yuy2, 4, 2);
        ASSERT_EQ(kem_image_rgba_to_nv12_full_range(rgba.get(), nv12.get()), kem_success);
        ASSERT_EQ(kem_image_rgba_to_yuy2_full_range(rgba.get(), yuy2.get()), kem_success);
        // Reads the last luma byte and the last chroma pair: the image is 2 rows high, so row 2 is
        // the interleaved U, V row, and bytes 2 and 3 belong to columns 2 and 3.
        EXPECT_EQ(*nv12.at(1, 3), k.y);
        EXPECT_EQ(*nv12.at(2, 2), k.u);
        EXPECT_EQ(*nv12.at(2, 3), k.v);
        // YUY2 stores two pixels in four bytes as Y U Y V, so byte 4 of row 1 starts the second
        // and last pair.
        const uint8_t packed[4] = {k.y, k.u, k.y, k.v};
        EXPECT_EQ(std::memcmp(yuy2.at(1, 4), packed, 4), 0);
        // Back: grey exactly, colours within the rounding of 8-bit chroma.
        for (kem_image* src : {nv12.get(), yuy2.get()}) {
            Img back(kem_image_format_rgba32, 4, 2);
            const kem_err rc = src->format == kem_image_format_nv12
                                   ? kem_image_nv12_to_rgba_full_range(src, back.get())
                                   : kem_image_yuy2_to_rgba_full_range(src, back.get());
            ASSERT_EQ(rc, kem_success);
            // Pixel 3 of row 1, at byte 4 * 3, is the last one, which a loop ending too early
            // would miss.
            const uint8_t* p = back.at(1, 12);
            // With U = V = 128 no colour offset is added and each channel equals Y, so grey must
            // survive the round trip unchanged.
            const int tolerance = k.u == 128 && k.v == 128 ? 0 : 3;
            EXPECT_NEAR(p[0], k.r, tolerance);
            EXPECT_NEAR(p[1], k.g, tolerance);
            EXPECT_NEAR(p[2], k.b, tolerance);
            // The source alpha was 7, so 255 shows that the way back writes an opaque alpha
            // itself.
            EXPECT_EQ(p[3], 255);
        }
    }
}

// Strides of 64, 48 and 40 are far above the row bytes of 8, 2 and 4, so a conversion that stepped
// by width instead of stride would read or write the wrong rows.
TEST(ImageConvertFullRange, SharedChromaIsThatOfTheMeanColourAtEachImagesStride) {
    // Mean of red, green, blue and grey 100 is grey 75 (rounded): U = V = 128,
    // while every pixel keeps its own luma.
    const uint8_t colours[4][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {100, 100, 100}};
    Img rgba(kem_image_format_rgba32, 2, 2, 64);
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = rgba.at(i / 2, 4 * (i % 2));
        std::memcpy(p, colours[i], 3);
    }
    Img nv12(kem_image_format_nv12, 2, 2, 48);
    // Marks all bytes, so that the padding check below can tell an untouched byte from a written
    // one.
    nv12.fill(0xEE);
    ASSERT_EQ(kem_image_rgba_to_nv12_full_range(rgba.get(), nv12.get()), kem_success);
    // Luma comes from each pixel alone: 0.299 * 200 = 59.8 gives 60 for red, 0.587 * 200 = 117.4
    // gives 117 for green, and 0.114 * 200 = 22.8 gives 23 for blue.
    EXPECT_EQ(*nv12.at(0, 0), 60);
    EXPECT_EQ(*nv12.at(0, 1), 117);
    EXPECT_EQ(*nv12.at(1, 0), 23);
    EXPECT_EQ(*nv12.at(1, 1), 100);
    EXPECT_EQ(*nv12.at(2, 0), 128);
    EXPECT_EQ(*nv12.at(2, 1), 128);
    EXPECT_EQ(*nv12.at(0, 2), 0xEE);  // padding untouched

    // YUY2 averages the pixel pair only: red and green 200 give grey-free chroma.
    Img yuy2(kem_image_format_yuy2, 2, 2, 40);
    ASSERT_EQ(kem_image_rgba_to_yuy2_full_range(rgba.get(), yuy2.get()), kem_success);
    // The mean of (200, 0, 0) and (0, 200, 0). A flat image of this colour must give the same U
    // and V as the mixed pair.
    const uint8_t pair[3] = {100, 100, 0};
    Img flat(kem_image_format_rgba32, 2, 2);
    fill_rgba(flat, &pair, 1);
    Img flat_yuy2(kem_image_format_yuy2, 2, 2);
    ASSERT_EQ(kem_image_rgba_to_yuy2_full_range(flat.get(), flat_yuy2.get()), kem_success);
    EXPECT_EQ(*yuy2.at(0, 1), *flat_yuy2.at(0, 1));
    EXPECT_EQ(*yuy2.at(0, 3), *flat_yuy2.at(0, 3));
    // Luma is not averaged: red keeps its own 60, where the flat mean colour would give about 89.
    EXPECT_EQ(*yuy2.at(0, 0), 60);
}

// Each row should fail for the one reason it names, so the other properties of its two records are
// kept valid. The digits in a variable's name are its width and height: rgba43 is 4 wide and 3
// high.
TEST(ImageConvertFullRange, RefusesWrongFormatsSizesAndMissingRecords) {
    Img rgba33(kem_image_format_rgba32, 3, 3), rgba43(kem_image_format_rgba32, 4, 3), rgba42(kem_image_format_rgba32, 4, 2);
    Img nv12_42(kem_image_format_nv12, 4, 2), nv12_44(kem_image_format_nv12, 4, 4), nv12_43(kem_image_format_nv12, 4, 3);
    Img yuy2_43(kem_image_format_yuy2, 4, 3), yuy2_33(kem_image_format_yuy2, 3, 3), gray42(kem_image_format_gray, 4, 2);
    // NV12 shares chroma between two rows and so needs an even height. YUY2 shares it only within
    // a row, which is why 4x3 succeeds there while 3x3 is refused for its width.
    const struct {
        const char* what;
        kem_err (*fn)(const kem_image*, kem_image*);
        kem_image* src;
        kem_image* dst;
        kem_err expected;
    } cases[] = {
        {"odd height to NV12", kem_image_rgba_to_nv12_full_range, rgba43.get(), nv12_43.get(), kem_err_invalid_argument},
        {"odd width to YUY2", kem_image_rgba_to_yuy2_full_range, rgba33.get(), yuy2_33.get(), kem_err_invalid_argument},
        {"odd height to YUY2", kem_image_rgba_to_yuy2_full_range, rgba43.get(), yuy2_43.get(), kem_success},
        {"sizes differ", kem_image_rgba_to_nv12_full_range, rgba42.get(), nv12_44.get(), kem_err_invalid_argument},
        {"gray target", kem_image_rgba_to_nv12_full_range, rgba42.get(), gray42.get(), kem_err_invalid_argument},
        {"gray source", kem_image_nv12_to_rgba_full_range, gray42.get(), rgba42.get(), kem_err_invalid_argument},
        {"source not YUY2", kem_image_yuy2_to_rgba_full_range, nv12_42.get(), rgba42.get(), kem_err_invalid_argument},
        {"no source", kem_image_nv12_to_rgba_full_range, nullptr, rgba42.get(), kem_err_invalid_argument},
        {"no destination", kem_image_rgba_to_nv12_full_range, rgba42.get(), nullptr, kem_err_invalid_argument},
    };
    for (const auto& k : cases) EXPECT_EQ(k.fn(k.src, k.dst), k.expected) << k.what;
}

// The SIMD RGBA -> NV12 / YUY2 kernels give the portable bytes at every width that
// leaves a different tail, at a padded stride, on random (so also extreme)
// pixels and on the corners of the colour cube.
TEST(ImageConvertFullRange, SimdMatchesPortable) {
    const uint8_t corners[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
                                  {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    // Every width is even because both targets refuse or share chroma across column pairs.
    for (int w : {2, 6, 8, 10, 16, 18, 20, 28, 30, 34, 66, 642}) {
        for (bool random : {true, false}) {
            SCOPED_TRACE(testing::Message() << "width " << w << (random ? " random" : " corners"));
            Img rgba(kem_image_format_rgba32, w, 6, 4 * w + 12);
            if (random)
                rgba.randomize(static_cast<unsigned>(w));
            else
                fill_rgba(rgba, corners, 7);  // 7 colours: every pair of corners meets in some block
            // NV12 has 6 luma rows and 3 chroma rows of w bytes, 9 in all; YUY2 has 6 rows of two
            // bytes a pixel.
            struct {
                kem_image_format format;
                kem_err (*convert)(const kem_image*, kem_image*);
                int rows, row_bytes;
            } cases[] = {{kem_image_format_nv12, kem_image_rgba_to_nv12_full_range, 9, w},
                         {kem_image_format_yuy2, kem_image_rgba_to_yuy2_full_range, 6, 2 * w}};
            for (const auto& c : cases) {
                Img portable(c.format, w, 6, c.row_bytes + 6), fast(c.format, w, 6, c.row_bytes + 6);
                portable.fill(0);
                fast.fill(0);
                // Limits the library to its plain C code for the reference image. The old limit
                // must be back before the second conversion, or both images would come from the
                // same code and the comparison would show nothing.
                const kem::cpu_level_t prev = kem::cpu_set_max_level(kem::cpu_level_c);
                ASSERT_EQ(c.convert(rgba.get(), portable.get()), kem_success);
                kem::cpu_set_max_level(prev);
                ASSERT_EQ(c.convert(rgba.get(), fast.get()), kem_success);
                // Compares pixel bytes only; the 6 padding bytes at the end of each row are left
                // out.
                for (int r = 0; r < c.rows; ++r)
                    ASSERT_EQ(std::memcmp(portable.at(r, 0), fast.at(r, 0), c.row_bytes), 0)
                        << "format " << c.format << " row " << r;
            }
        }
    }
}
