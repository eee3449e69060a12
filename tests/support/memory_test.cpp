/*
 * Checks the aligned allocator, with its hidden bookkeeping, and the bounded copy helpers. The
 * allocator stores a 16-bit distance d in the two bytes before the pointer p it returns; the
 * underlying block starts at p - d - 2.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kem/kem_memory.h"

TEST(AlignedAllocation, AlignmentAndDistanceWord) {
    for (uint32_t a : {1u, 2u, 16u, 64u, 4096u, 32768u}) {
        for (uint32_t n : {0u, 1u, 1000u}) {
            uint8_t* p = static_cast<uint8_t*>(kem_malloc_aligned(n, a));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u);
            uint16_t d;
            // Copied bytewise, since p - 2 may be an odd address when the alignment is 1.
            std::memcpy(&d, p - 2, 2);
            EXPECT_GE(d, 1u);
            EXPECT_LE(d, a);
            std::memset(p, 0xab, n);  // usable (ASan checks the bounds)
            kem_free_aligned(p);
        }
    }
}

TEST(AlignedAllocation, AlignmentOneIsStartPlusThree) {
    uint8_t* p = static_cast<uint8_t*>(kem_malloc_aligned(10, 1));
    ASSERT_NE(p, nullptr);
    uint16_t d;
    std::memcpy(&d, p - 2, 2);
    EXPECT_EQ(d, 1u);  // underlying start = p - d - 2 = p - 3
    kem_free_aligned(p);
}

TEST(AlignedAllocation, CallocZeroFills) {
    uint8_t* p = static_cast<uint8_t*>(kem_calloc_aligned(7, 33, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    for (int i = 0; i < 7 * 33; ++i) ASSERT_EQ(p[i], 0) << i;
    kem_free_aligned(p);
}

TEST(AlignedAllocation, RefusesBadAlignment) {
    // 0, 3 and 24 aren't powers of two. The last two are, but a distance of up to 65536 wouldn't
    // fit in 16 bits.
    for (uint32_t a : {0u, 3u, 24u, 65536u, 0x80000000u}) EXPECT_EQ(kem_malloc_aligned(16, a), nullptr) << a;
    EXPECT_EQ(kem_calloc_aligned(1, 16, 48), nullptr);
    // In 32 bits this product wraps to 1, so it must be refused before a tiny block is handed out.
    EXPECT_EQ(kem_calloc_aligned(0xffffffffu, 0xffffffffu, 16), nullptr);
}

TEST(BoundedCopies, MemcpyCopiesTheSmallerCount) {
    char src[20], dst[24];
    std::memset(src, 'x', sizeof(src));
    std::memset(dst, '.', sizeof(dst));
    kem_memcpy_s(dst, 8, src, 20);
    // The ninth byte shows that nothing was written past the limit of 8.
    EXPECT_EQ(std::string(dst, 9), "xxxxxxxx.");
}

TEST(BoundedCopies, StrncpyPadsOrLeavesUnterminated) {
    char dst[300];
    std::memset(dst, 'z', sizeof(dst));
    kem_strncpy_s(dst, 300, "abc", 300);
    EXPECT_STREQ(dst, "abc");
    for (int i = 3; i < 300; ++i) ASSERT_EQ(dst[i], 0) << i;

    std::string longer(310, 'q');
    kem_strncpy_s(dst, 300, longer.c_str(), 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(dst[i], 'q') << i;
}
