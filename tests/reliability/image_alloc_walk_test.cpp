// Allocation-failure walk through the image toolkit: every conversion, clone and
// gray subsampling with the nth allocation failing. A failed call reports
// kem_err_nomem and leaks nothing; the same call succeeds once allocations
// succeed again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_image.h"
#include "kem/kem_image_convert.h"
#include "support/alloc_fault.h"

namespace {

const kem_image_format kFormats[] = {kem_image_format_nv12, kem_image_format_yv12, kem_image_format_gray,
                                     kem_image_format_rgba32, kem_image_format_yuy2, kem_image_format_nv21};

kem_image filled(kem_image_format fmt) {
    kem_image img;
    std::memset(&img, 0, sizeof(img));
    EXPECT_EQ(kem_image_create(&img, 64, 48, 0, fmt, 90), kem_success);
    for (uint32_t i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i * 37 + 11);
    return img;
}

bool all_zero(const kem_image& img) {
    kem_image zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&img, &zero, sizeof(img)) == 0;
}

// Walks one operation that writes a fresh destination.
// Conversions destroy their destination on failure (all fields zero); the other
// operations leave at least an empty image (no data).
void walk(const std::string& what, const std::function<kem_err(kem_image*)>& op, bool destroyed_on_failure) {
    for (long n = 1;; ++n) {
        kemtest::LogCapture cap;
        kem_image dst;
        std::memset(&dst, 0, sizeof(dst));
        kem::alloc_fault_arm(n);
        const kem_err rc = op(&dst);
        const bool fired = !kem::alloc_fault_pending();
        kem::alloc_fault_arm(0);
        if (!fired) {
            EXPECT_GE(rc, 0) << what;
            kem_image_destroy(&dst);
            break;
        }
        if (rc < 0) {
            EXPECT_EQ(rc, kem_err_nomem) << what << ", allocation " << n;
            if (destroyed_on_failure) {
                EXPECT_TRUE(all_zero(dst)) << what << ": destination left behind after a failure";
            } else {
                EXPECT_EQ(dst.data, nullptr) << what;
            }
            EXPECT_TRUE(cap.contains("kem_err_nomem")) << what << ": failure without a report line";
        }
        kem_image_destroy(&dst);
    }
}

}  // namespace

TEST(ImageAllocationWalk, ConversionsBetweenEveryPair) {
    for (kem_image_format from : kFormats) {
        kem_image src = filled(from);
        for (kem_image_format to : kFormats) {
            walk("convert " + std::to_string(from) + " -> " + std::to_string(to), [&](kem_image* dst) {
                kem_err rc = kem_image_convert(&src, dst, to);
                return rc == kem_err_not_supported ? kem_success : rc;
            }, true);
        }
        kem_image_destroy(&src);
    }
}

TEST(ImageAllocationWalk, CloneAndSampleGray) {
    for (kem_image_format fmt : kFormats) {
        kem_image src = filled(fmt);
        walk("clone", [&](kem_image* dst) { return kem_image_clone(&src, dst); }, false);
        walk("sample_gray", [&](kem_image* dst) { return kem_image_sample_gray(dst, &src, 2); }, false);
        kem_image_destroy(&src);
    }
}
