// Small helpers of the image tests: an owning image record and pixel access.
#ifndef KEM_TESTS_IMAGE_TEST_UTIL_H
#define KEM_TESTS_IMAGE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "kem/kem_image.h"

namespace kemtest {

// Owns one image record; destroyed at scope end.
struct Img {
    kem_image im{};
    Img() = default;
    Img(kem_image_format f, int w, int h, int stride = 0, int rotation = 0) {
        EXPECT_EQ(kem_image_create(&im, w, h, stride, f, rotation), kem_success);
    }
    ~Img() { kem_image_destroy(&im); }
    Img(const Img&) = delete;
    Img& operator=(const Img&) = delete;
    kem_image* operator->() { return &im; }
    kem_image* get() { return &im; }
    uint8_t* at(int row, int byte) { return im.data + row * im.stride + byte; }
    void fill(uint8_t v) { std::fill(im.data, im.data + im.size, v); }
    void randomize(unsigned seed) {
        std::mt19937 rng(seed);
        for (uint32_t i = 0; i < im.size; ++i) im.data[i] = static_cast<uint8_t>(rng());
    }
};

inline bool all_zero(const kem_image& im) {
    return !im.data && im.size == 0 && im.width == 0 && im.height == 0 && im.format == 0 && im.stride == 0 &&
           im.rotation == 0;
}

}  // namespace kemtest

#endif
