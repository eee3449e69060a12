// The faults the fuzzers found, each pinned down at the call that showed it.
// Buffers are sized exactly, so the sanitizer build catches a relapse into an
// out-of-bounds access; the overflow cases fail under UBSan.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "detector/detector_record.h"
#include "fuzz_input.h"
#include "kem/kem_detector.h"
#include "kem/kem_image.h"
#include "kem/kem_imgproc.h"
#include "kem/kem_svm.h"
#include "support/alloc_fault.h"
#include "kem/kem_warp.h"
#include "svm/kcache.h"

namespace {

using kemfuzz::Buffer;

// A gray record around exactly `size` driver-owned bytes.
kem_image gray_record(Buffer& memory, int width, int height, int stride, uint32_t size) {
    memory.reset(size);
    for (uint32_t i = 0; i < size; ++i) memory.data()[i] = static_cast<uint8_t>(i * 7);
    kem_image im;
    std::memset(&im, 0, sizeof im);
    im.data = memory.data();
    im.size = size;
    im.width = width;
    im.height = height;
    im.stride = stride;
    im.format = kem_image_format_gray;
    return im;
}

TEST(FuzzFindingsKcache, RankIntMaxIsRefusedAndTheCacheStaysUsable) {
    kemfuzz::install_quiet_sinks();
    svm_kcache_t* cache = svm_kcache_create();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(svm_kcache_swap_rr(cache, INT_MAX, 0), kem_err_invalid_argument);
    EXPECT_EQ(svm_kcache_swap_rr(cache, 0, INT_MAX), kem_err_invalid_argument);
    EXPECT_EQ(svm_kcache_swap_ri(cache, INT_MAX, 0), kem_err_invalid_argument);
    EXPECT_EQ(svm_kcache_swap_ri(cache, 0, INT_MAX), kem_err_invalid_argument);
    ASSERT_EQ(svm_kcache_swap_rr(cache, 0, 1), kem_success);
    EXPECT_EQ(cache->r2i[0], 1);
    EXPECT_EQ(cache->r2i[1], 0);
    svm_kcache_destroy(cache);
}

// 2^30 slots of 4 bytes are 2^32 bytes: on 32-bit targets the product used to
// wrap to 0 and the arrays were then filled far past their end.
TEST(FuzzFindingsKcache, GrowthBeyondFourGigabytesIsRefused) {
    kemfuzz::install_quiet_sinks();
    svm_kcache_t* cache = svm_kcache_create();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(svm_kcache_i2r(cache, (1 << 29) + 1), nullptr);
    EXPECT_EQ(cache->slots, 0);
    EXPECT_EQ(svm_kcache_i2r(cache, 10), nullptr);  // a failed growth is final
    svm_kcache_destroy(cache);
}

TEST(FuzzFindingsImage, CreateRefusesStrideTimesHeightBeyond64BitsTimesThree) {
    kemfuzz::install_quiet_sinks();
    kem_image im;
    std::memset(&im, 0, sizeof im);
    EXPECT_EQ(kem_image_create(&im, 1, INT_MAX, INT_MAX, kem_image_format_nv12, 0), kem_err_invalid_argument);
    EXPECT_EQ(im.data, nullptr);
}

TEST(FuzzFindingsImage, LayoutOfHugeStrideAndHeightIsRefusedNotOverflowed) {
    kemfuzz::install_quiet_sinks();
    Buffer am, bm;
    kem_image a = gray_record(am, 4, 4, 4, 64), b = gray_record(bm, 4, 4, 4, 64);
    for (kem_image* im : {&a, &b}) {
        im->format = kem_image_format_nv12;
        im->width = INT_MAX;
        im->height = INT_MAX;
        im->stride = INT_MAX;
    }
    EXPECT_EQ(kem_image_copy(&a, &b), kem_err_invalid_argument);
}

// Records whose size or stride cannot hold the plane the warp walks.
TEST(FuzzFindingsImage, WarpsRefuseRecordsThatDoNotHoldTheirPlane) {
    const kem_point p1{2, 2}, p2{12, 9}, q1{1, 1}, q2{14, 10};
    struct Case {
        const char* what;
        int src_stride;
        uint32_t src_size;
        int dst_stride;
        uint32_t dst_size;
        kem_err expected;
    };
    // 16 x 12 source, 10 x 8 destination.
    const Case cases[] = {
        {"both hold their planes", 16, 16 * 12, 10, 10 * 8, kem_success},
        {"last rows need only the row length", 20, 20 * 11 + 16, 12, 12 * 7 + 10, kem_success},
        {"source one byte short", 16, 16 * 12 - 1, 10, 10 * 8, kem_err_invalid_argument},
        {"source size far too small", 16, 40, 10, 10 * 8, kem_err_invalid_argument},
        {"destination one byte short", 16, 16 * 12, 10, 10 * 8 - 1, kem_err_invalid_argument},
        {"destination stride below its width", 16, 16 * 12, 9, 10 * 8, kem_err_invalid_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer sm, dm;
        kem_image src = gray_record(sm, 16, 12, c.src_stride, c.src_size);
        kem_image dst = gray_record(dm, 10, 8, c.dst_stride, c.dst_size);
        EXPECT_EQ(warp_image_by_2points(&src, p1, p2, &dst, q1, q2), c.expected);
        EXPECT_EQ(kem_image_warp_by_2points(&src, p1, p2, &dst, q1, q2), c.expected);
    }
}

// A YUY2 row of 2 * (INT_MAX - 1) bytes does not fit a 32-bit ptrdiff_t.
TEST(FuzzFindingsImage, WarpRefusesASourceRowLongerThanItsStride) {
    Buffer sm, dm;
    kem_image src = gray_record(sm, INT_MAX - 1, 4, 64, 256);
    src.format = kem_image_format_yuy2;
    kem_image dst = gray_record(dm, 4, 4, 4, 16);
    EXPECT_EQ(kem_image_warp_by_2points(&src, {0, 0}, {3, 3}, &dst, {0, 0}, {3, 3}), kem_err_invalid_argument);
}

TEST(FuzzFindingsImage, WarpPullsExtremePointsTogetherWithoutOverflow) {
    uint8_t src[4 * 4];
    for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i * 16);
    uint8_t out[3 * 3];
    uint8_t* rows[3] = {out, out + 3, out + 6};
    const kem_point far{INT_MAX, INT_MAX}, near{0, 0};
    EXPECT_EQ(kem_warp_image_by_2points_uc_scale(src, 4, 4, far, near, rows, 3, 3, far, near), kem_success);
}

TEST(FuzzFindingsImage, CropResizeRgbRefusesRecordsThatDoNotHoldTheirRows) {
    const kem_rect rect{1, 1, 9, 7};
    struct Case {
        const char* what;
        uint32_t src_size;
        int dst_stride;
        uint32_t dst_size;
        kem_err expected;
    };
    // 12 x 8 gray source (stride 12), 6 x 4 gray destination.
    const Case cases[] = {
        {"both hold their rows", 12 * 8, 6, 6 * 4, kem_success},
        {"source one byte short", 12 * 8 - 1, 6, 6 * 4, kem_err_invalid_argument},
        {"destination one byte short", 12 * 8, 6, 6 * 4 - 1, kem_err_invalid_argument},
        {"destination stride below its row", 12 * 8, 5, 6 * 4, kem_err_invalid_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer sm, dm;
        kem_image src = gray_record(sm, 12, 8, 12, c.src_size);
        kem_image dst = gray_record(dm, 6, 4, c.dst_stride, c.dst_size);
        EXPECT_EQ(crop_resize_RGB(&dst, &src, &rect), c.expected);
    }
}

TEST(FuzzFindingsImage, CropResizeRgbWritesNothingForNegativeDestinationSizes) {
    // Found on the 32-bit build: a negative width let a negative stride pass
    // and the row pointers overflowed although no pixel was written.
    const kem_rect rect{1, 1, 9, 7};
    const int sizes[][2] = {{-3, 4}, {6, -2}, {-1, -1}};
    for (const auto& wh : sizes) {
        Buffer sm, dm;
        kem_image src = gray_record(sm, 12, 8, 12, 12 * 8);
        kem_image dst = gray_record(dm, wh[0], wh[1], -992706692, 16);
        EXPECT_EQ(crop_resize_RGB(&dst, &src, &rect), kem_success) << wh[0] << "x" << wh[1];
        for (int i = 0; i < 16; ++i) EXPECT_EQ(dm.data()[i], static_cast<uint8_t>(i * 7));
    }
}

TEST(FuzzFindingsImage, CloneRefusesASourceThatDoesNotHoldItsLayoutBeforeAllocating) {
    // Found by the image harness: a record claiming a huge image over a few
    // bytes made the clone allocate all of it (up to 2 GiB) before its copy refused.
    Buffer sm;
    kem_image src = gray_record(sm, 16384, 16384, 16384, 64);
    kem_image dst;
    std::memset(&dst, 0, sizeof dst);
    kem::alloc_fault_arm(1);  // any allocation would fail and show
    EXPECT_EQ(kem_image_clone(&src, &dst), kem_err_invalid_argument);
    EXPECT_TRUE(kem::alloc_fault_pending());
    kem::alloc_fault_arm(0);
    EXPECT_EQ(dst.data, nullptr);
    // A consistent source still clones.
    Buffer gm;
    kem_image ok = gray_record(gm, 4, 3, 4, 12);
    ASSERT_EQ(kem_image_clone(&ok, &dst), kem_success);
    EXPECT_EQ(std::memcmp(dst.data, gm.data(), 4), 0);
    kem_image_destroy(&dst);
}

// A detector initialised on a 32 x 24 NV12 frame with some texture.
class FuzzFindingsDetector : public ::testing::Test {
protected:
    void SetUp() override {
        kemfuzz::install_quiet_sinks();
        srand48(11);
        frame_.reset(32 * 24 * 3 / 2);
        for (size_t i = 0; i < frame_.size(); ++i) frame_.data()[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
        sod_ = static_cast<svm_online_detector*>(std::calloc(1, sizeof(svm_online_detector)));
        const ot_recti roi{8, 6, 12, 10};
        ASSERT_EQ(sod_initialization(sod_, frame_.data(), 32, 24, 1, &roi), kem_success);
    }
    void TearDown() override {
        sod_destroy(sod_);
        std::free(sod_);
    }

    Buffer frame_;
    svm_online_detector* sod_ = nullptr;
};

TEST_F(FuzzFindingsDetector, VarianceOfAHugeRectangleIsClippedToTheFrame) {
    const ot_recti huge{2, 3, INT_MAX, INT_MAX}, clipped{2, 3, 29, 20};
    EXPECT_EQ(calc_variance(sod_, 32, 24, &huge), calc_variance(sod_, 32, 24, &clipped));
}

TEST_F(FuzzFindingsDetector, FeatureOfAWindowReachingPastIntMaxIsRefused) {
    float feature[FEATUREVECTOR_SIZE];
    const ot_recti wide{1, 1, INT_MAX, 9}, tall{1, 1, 9, INT_MAX};
    EXPECT_EQ(calc_sod_feature(sod_, frame_.data(), 32, 24, sod_->ecslbp, &wide, feature), kem_err_invalid_argument);
    EXPECT_EQ(calc_sod_feature(sod_, frame_.data(), 32, 24, sod_->ecslbp, &tall, feature), kem_err_invalid_argument);
}

TEST_F(FuzzFindingsDetector, MostNegativeBudgetLearnsNothingLikeZero) {
    ASSERT_EQ(sod_->num_jobs, 1);
    const int cursor = sod_->jobs->cursor;
    EXPECT_EQ(sod_online_update(sod_, INT_MIN, 1), kem_success);
    ASSERT_EQ(sod_->num_jobs, 1);
    EXPECT_EQ(sod_->jobs->cursor, cursor);
}

TEST_F(FuzzFindingsDetector, QueueRefusesACornerFarOutsideTheFrame) {
    // Learn the first job away, so that the queue has room.
    while (sod_->num_jobs > 0) ASSERT_EQ(sod_online_update(sod_, 60, 0), kem_success);
    const ot_recti far_left{-INT_MAX, 4, 10, 10}, far_down{4, INT_MAX - 4, 10, 10};
    EXPECT_EQ(sod_queue_samples(sod_, frame_.data(), 32, 24, &far_left, 10), kem_err_invalid_argument);
    EXPECT_EQ(sod_queue_samples(sod_, frame_.data(), 32, 24, &far_down, 10), kem_err_invalid_argument);
    EXPECT_EQ(sod_->num_jobs, 0);
    // A rectangle hanging over the right edge is still taken.
    const ot_recti over_edge{25, 4, 10, 10};
    EXPECT_EQ(sod_queue_samples(sod_, frame_.data(), 32, 24, &over_edge, 10), kem_success);
    EXPECT_EQ(sod_->num_jobs, 1);
}

}  // namespace
