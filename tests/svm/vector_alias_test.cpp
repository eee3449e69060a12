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
