// Allocation-failure walk through the image toolkit: every conversion, clone,
// re-creation and gray subsampling with the nth allocation failing. A failed
// call reports kem_err_nomem and leaks nothing; the same call succeeds once
// allocations succeed again. The copies, warps, crop resizes and the GPU
// loader work in the caller's memory: they allocate nothing at all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_image.h"
#include "kem/kem_image_convert.h"
#include "kem/kem_gpx.h"
#include "kem/kem_imgproc.h"
#include "kem/kem_warp.h"
#include "support/alloc_fault.h"

namespace {

// The conversion test walks each ordered pair of these, 6 x 6 = 36 with a format to itself
// included. The clone, gray sampling and re-creation tests loop over the same table, so a format
// added here reaches all of them.
const kem_image_format kFormats[] = {kem_image_format_nv12, kem_image_format_yv12, kem_image_format_gray,
                                     kem_image_format_rgba32, kem_image_format_yuy2, kem_image_format_nv21};

// The caller owns the pixel memory of the returned struct and must hand it to kem_image_destroy. A
// failed creation is recorded with EXPECT, because the ASSERT macros can't be used in a function
// that returns a value.
kem_image filled(kem_image_format fmt) {
    kem_image img;
    std::memset(&img, 0, sizeof(img));
    EXPECT_EQ(kem_image_create(&img, 64, 48, 0, fmt, 90), kem_success);
    // The cast keeps the low 8 bits: byte 0 is 11 and byte 7 is 270 - 256 = 14. As 37 is odd, the
    // values repeat only after 256 bytes.
    for (uint32_t i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i * 37 + 11);
    return img;
}

// Compares raw bytes, padding included, so it holds only for a struct that was cleared with memset
// beforehand, as walk does.
bool all_zero(const kem_image& img) {
    kem_image zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&img, &zero, sizeof(img)) == 0;
}

// Walks one operation that writes a fresh destination.
// Conversions destroy their destination on failure (all fields zero); the other
// operations leave at least an empty image (no data).
void walk(const std::string& what, const std::function<kem_err(kem_image*)>& op, bool destroyed_on_failure) {
    // Fails allocation 1, then 2, and so on, until the operation finishes without reaching the
    // nth. With two allocations, n = 1 and n = 2 hit the fault and n = 3 is the clean run that
    // ends the loop.
    for (long n = 1;; ++n) {
        kemtest::LogCapture cap;
        kem_image dst;
        std::memset(&dst, 0, sizeof(dst));
        kem::alloc_fault_arm(n);
        const kem_err rc = op(&dst);
        // Sampled right after the call and before the disarming below, so that it tells whether
        // this very call reached allocation n.
        const bool fired = !kem::alloc_fault_pending();
        kem::alloc_fault_arm(0);
        // The operation needed fewer than n allocations. This last run also shows that it works
        // again after the failures before it.
        if (!fired) {
            EXPECT_GE(rc, 0) << what;
            kem_image_destroy(&dst);
            break;
        }
        // A fault may fire and rc still be non-negative, since the conversion lambda turns
        // kem_err_not_supported into success. Such a run skips these checks and the walk goes on
        // with the next n.
        if (rc < 0) {
            EXPECT_EQ(rc, kem_err_nomem) << what << ", allocation " << n;
            if (destroyed_on_failure) {
                EXPECT_TRUE(all_zero(dst)) << what << ": destination left behind after a failure";
            } else {
                EXPECT_EQ(dst.data, nullptr) << what;
            }
            EXPECT_TRUE(cap.contains("kem_err_nomem")) << what << ": failure without a report line";
        }
        // Also runs after a failure, so destroying an empty or zeroed image has to work.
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
                // An unsupported pair counts as a success; otherwise it would fail the
                // kem_err_nomem check or the check of the clean run.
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

TEST(ImageAllocationWalk, RecreateSucceedsWithTheRotationOrLeavesAnEmptyImage) {
    for (kem_image_format fmt : kFormats) {
        // Has its own loop because walk starts from a zeroed destination, while re-creation needs
        // a live image. That image is created before arming, so its allocation isn't counted in n.
        for (long n = 1;; ++n) {
            kemtest::LogCapture cap;
            kem_image img;
            std::memset(&img, 0, sizeof(img));
            ASSERT_EQ(kem_image_create(&img, 32, 24, 0, kem_image_format_gray, 270), kem_success);
            kem::alloc_fault_arm(n);
            const kem_err rc = kem_image_recreate(&img, 64, 48, 0, fmt);
            const bool fired = !kem::alloc_fault_pending();
            kem::alloc_fault_arm(0);
            if (!fired) {
                EXPECT_EQ(rc, kem_success) << fmt;
                EXPECT_NE(img.data, nullptr) << fmt;
                // The re-creation call takes no rotation, so 270 can only come from the image as
                // it was before.
                EXPECT_EQ(img.rotation, 270) << fmt;
            } else {
                EXPECT_EQ(rc, kem_err_nomem) << fmt << ", allocation " << n;
                // The old 32 x 24 pixels don't survive a failed re-creation either.
                EXPECT_EQ(img.data, nullptr) << fmt;
                EXPECT_TRUE(cap.contains("kem_err_nomem")) << fmt << ": failure without a report line";
            }
            kem_image_destroy(&img);
            if (!fired) break;
        }
    }
}

TEST(ImageAllocationWalk, OperationsInTheCallersMemoryAllocateNothing) {
    kem_image gray = filled(kem_image_format_gray), nv12 = filled(kem_image_format_nv12);
    kem_image rgba = filled(kem_image_format_rgba32), yuy2 = filled(kem_image_format_yuy2);
    kem_image gray_dst = filled(kem_image_format_gray), rgba_dst = filled(kem_image_format_rgba32);
    kem_image nv12_dst = filled(kem_image_format_nv12);
    std::vector<uint8_t> plane(64 * 48);
    std::vector<uint8_t*> rows(48);
    // Row r starts at byte 64 * r of one plane: row 1 at 64, row 47 at 3008, ending at 3072 = 64 *
    // 48.
    for (int r = 0; r < 48; ++r) rows[r] = plane.data() + 64 * r;
    const kem_point p1 = {10, 10}, p2 = {50, 30}, q1 = {5, 5}, q2 = {40, 40};
    const kem_rect crop = {4, 4, 40, 36};
    struct Case {
        const char* name;
        std::function<kem_err()> op;
    } cases[] = {
        {"kem_image_copy", [&] { return kem_image_copy(&nv12, &nv12_dst); }},
        {"kem_image_hflip", [&] { return kem_image_hflip(&nv12_dst); }},
        {"warp_image_by_2points", [&] { return warp_image_by_2points(&gray, p1, p2, &gray_dst, q1, q2); }},
        {"kem_image_warp_by_2points", [&] { return kem_image_warp_by_2points(&yuy2, p1, p2, &gray_dst, q1, q2); }},
        {"kem_warp_image_by_2points_uc_scale",
         [&] { return kem_warp_image_by_2points_uc_scale(gray.data, 64, 48, p1, p2, rows.data(), 64, 48, q1, q2); }},
        {"crop_resize_RGB", [&] { return crop_resize_RGB(&rgba_dst, &rgba, &crop); }},
        {"kem_gpx_load", [&] {
             // Unloads after each successful load, so the armed run starts from the same state as
             // the unarmed one.
             kem_gpx_context_t ctx;
             const kem_err rc = kem_gpx_load(&ctx);
             if (rc == kem_success) kem_gpx_unload(&ctx);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        kemtest::LogCapture cap;
        const kem_err unarmed = c.op();
        // With the first allocation set to fail, a fault still pending after the call means that
        // none was attempted. The unarmed run before it supplies the result to expect.
        kem::alloc_fault_arm(1);
        const kem_err armed = c.op();
        const bool pending = kem::alloc_fault_pending();
        kem::alloc_fault_arm(0);
        EXPECT_TRUE(pending) << c.name << " allocated";
        EXPECT_EQ(armed, unarmed) << c.name;
        // The loader may report kem_err_not_supported where the runtime library is absent; the
        // other operations must succeed. Building a std::string makes this compare characters, not
        // pointers.
        EXPECT_GE(unarmed, c.name == std::string("kem_gpx_load") ? kem_err_not_supported : 0) << c.name;
    }
    for (kem_image* img : {&gray, &nv12, &rgba, &yuy2, &gray_dst, &rgba_dst, &nv12_dst}) kem_image_destroy(img);
}
