#include <gtest/gtest.h>

#include "svm/svm_vector.h"

// Appending one of the array's own elements while it has to grow must not read
// the storage the growth released.
TEST(GrowableArray, PushBackOfOwnElementWhileGrowing) {
    ot15_vector::Vector<double> v = {};
    for (int i = 0; i < 10; ++i) ASSERT_EQ(v.push_back(i + 0.5), kem_success);
    ASSERT_EQ(v.size, v.capacity);  // full: the next append grows
    ASSERT_EQ(v.push_back(v[3]), kem_success);
    EXPECT_EQ(v.size, 11);
    EXPECT_EQ(v.capacity, 2 * 10 + 10);
    EXPECT_DOUBLE_EQ(v[10], 3.5);
    v.release();
}

// Arrays whose bytes exceed the allocator's 32-bit sizes cannot be had: the
// request is refused, not cut to its low 32 bits (which gave a small block
// behind a large capacity).
TEST(GrowableArray, MoreThanFourGibibytesIsRefused) {
    struct mebibyte {
        unsigned char bytes[1 << 20];
    };
    struct Case {
        int capacity;
        kem_err rc;
    } cases[] = {{4097, kem_err_nomem}, {8192, kem_err_nomem}, {INT32_MAX, kem_err_nomem}, {2, kem_success}};
    for (const Case& c : cases) {
        ot15_vector::Vector<mebibyte> v = {};
        EXPECT_EQ(v.reserve(c.capacity), c.rc) << c.capacity;
        EXPECT_EQ(v.capacity, c.rc == kem_success ? c.capacity : 0) << c.capacity;
        v.release();
    }
}
