// Rank swaps in runs (svm_kcache_swap_batch) against the same swaps one by one
// (svm_kcache_swap_rr): the caches must end bit for bit alike, rows that hold
// one rank of a pair (filled from another row or cut) included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "svm/kcache.h"
#include "svm/svm_vector.h"

namespace {

constexpr int kExamples = 48;
constexpr int kDim = 19;

struct Samples {
    svm_sample_list X = {};
    explicit Samples(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < kExamples; ++i) {
            svm_vector_t* v = svm_vector_create(kDim);
            for (int k = 0; k < kDim; ++k) v->data[k] = u(rng);
            EXPECT_EQ(X.push_back(v), kem_success);
        }
    }
    ~Samples() {
        for (svm_vector_t* v : X) svm_vector_destroy(v);
        X.release();
    }
};

struct Cache {
    svm_kcache_t* c = svm_kcache_create();
    kem::swap_space space = {};  // the caller's work space, as the solver keeps one
    ~Cache() {
        kem::swap_space_release(&space);
        svm_kcache_destroy(c);
    }
};

// Fills rows of the given (example, length) list, in order.
void fill(svm_kcache_t* c, const svm_sample_list& X, const std::vector<std::pair<int, int>>& rows) {
    for (const auto& r : rows) {
        ASSERT_NE(svm_kcache_query_row(c, &X, r.first, r.second), nullptr);
    }
}

void expect_same(const svm_kcache_t* a, const svm_kcache_t* b) {
    ASSERT_EQ(a->slots, b->slots);
    EXPECT_EQ(a->current_size, b->current_size);
    for (int i = 0; i < a->slots; ++i) {
        ASSERT_EQ(a->i2r[i], b->i2r[i]) << i;
        ASSERT_EQ(a->r2i[i], b->r2i[i]) << i;
        ASSERT_EQ(a->rsize[i], b->rsize[i]) << i;
        ASSERT_EQ(a->rnext[i], b->rnext[i]) << i;
        if (a->rsize[i] > 0) {
            ASSERT_EQ(std::memcmp(a->rdata[i], b->rdata[i], sizeof(float) * static_cast<size_t>(a->rsize[i])), 0) << i;
        }
    }
    EXPECT_EQ(a->rnext[-1], b->rnext[-1]);
}

// The solver's use: runs through the batch, a pair it stops at one by one.
// *single counts the pairs taken one by one.
void swap_in_runs(Cache& k, const std::vector<int>& r1, const std::vector<int>& r2, int* single) {
    const int n = static_cast<int>(r1.size());
    *single = 0;
    for (int done = 0; done < n;) {
        done += kem::svm_kcache_swap_batch(k.c, r1.data() + done, r2.data() + done, n - done, &k.space);
        if (done < n) {
            ASSERT_EQ(kem::svm_kcache_swap_rr_walking(k.c, r1[done], r2[done], &k.space), kem_success);
            ++done;
            ++*single;
        }
    }
}

}  // namespace

TEST(KcacheSwapBatch, SameCacheAsOneByOneSwaps) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> rows;
    };
    const Case cases[] = {
        // Every row covers every rank swapped.
        {"full rows", {{0, 40}, {5, 40}, {17, 40}, {3, 40}, {39, 40}}},
        // Rows of every length: pairs with one rank inside a row fill or cut it.
        {"mixed lengths", {{0, 40}, {5, 12}, {17, 25}, {3, 1}, {30, 33}, {12, 7}, {9, 40}}},
        // Rows shorter than every rank swapped are left alone.
        {"short rows", {{0, 2}, {1, 3}, {2, 4}, {7, 40}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Samples s(7);
        Cache a, b;
        fill(a.c, s.X, t.rows);
        fill(b.c, s.X, t.rows);
        // A shrinking pass's shape (i, --s) and a few scattered pairs.
        std::vector<int> r1, r2;
        std::mt19937 rng(3);
        for (int top = 39, i = 5; top > 20; --top, i += 1) {
            r1.push_back(i);
            r2.push_back(top);
        }
        for (int k = 0; k < 12; ++k) {
            r1.push_back(5 + static_cast<int>(rng() % 30));
            r2.push_back(5 + static_cast<int>(rng() % 30));
        }
        int single = 0;
        swap_in_runs(a, r1, r2, &single);
        for (size_t j = 0; j < r1.size(); ++j) {
            ASSERT_EQ(svm_kcache_swap_rr(b.c, r1[j], r2[j]), kem_success);
        }
        expect_same(a.c, b.c);
        EXPECT_EQ(single, 0);
    }
}

TEST(KcacheSwapBatch, RanksBeyondTheArraysAreLeftToTheOneByOnePath) {
    Samples s(9);
    Cache a;
    fill(a.c, s.X, {{0, 10}});
    const int slots = a.c->slots;
    const int r1[] = {1, 2, 3};
    const int r2[] = {4, slots, 5};  // the second pair needs larger arrays
    EXPECT_EQ(kem::svm_kcache_swap_batch(a.c, r1, r2, 3, &a.space), 1);
    EXPECT_EQ(a.c->r2i[1], 4);
    EXPECT_EQ(a.c->r2i[2], 2);
    EXPECT_EQ(kem::svm_kcache_swap_batch(a.c, r1, r2, 0, &a.space), 0);
    EXPECT_EQ(kem::svm_kcache_swap_batch(nullptr, r1, r2, 3, &a.space), 0);
    EXPECT_EQ(kem::svm_kcache_swap_batch(a.c, r1, r2, 3, nullptr), 0);
}

// The solver's passes walk a copy of the row list (svm_kcache_begin_swaps):
// the caches end as with the links, also when a swap cuts a row to no columns
// on the way and when the copy has no room and the links are walked after all.
TEST(KcacheSwapBatch, WalkingACopyOfTheRowListGivesTheSameCache) {
    const std::vector<std::pair<int, int>> rows = {{0, 40}, {5, 12}, {17, 25}, {3, 1}, {30, 33}, {12, 7}, {9, 40}};
    // (0, 20) first: the row of example 3 holds rank 0 only and nothing can
    // fill rank 20 into it, so it is cut to no columns and leaves the list.
    std::vector<int> r1 = {0}, r2 = {20};
    for (int top = 39, i = 5; top > 20; --top, ++i) {
        r1.push_back(i);
        r2.push_back(top);
    }
    std::mt19937 rng(5);
    for (int k = 0; k < 12; ++k) {
        r1.push_back(static_cast<int>(rng() % 40));
        r2.push_back(static_cast<int>(rng() % 40));
    }
    for (int capacity : {64, 3}) {
        SCOPED_TRACE(capacity);
        Samples s(7);
        Cache a, c;
        fill(a.c, s.X, rows);
        fill(c.c, s.X, rows);
        int single_a = 0, single_c = 0;
        swap_in_runs(a, r1, r2, &single_a);
        std::vector<int> buffer(static_cast<size_t>(capacity));
        kem::svm_kcache_begin_swaps(c.c, &c.space, buffer.data(), capacity);
        EXPECT_EQ(c.space.walk_rows != nullptr, capacity == 64);
        swap_in_runs(c, r1, r2, &single_c);
        kem::svm_kcache_end_swaps(&c.space);
        EXPECT_EQ(c.space.walk_rows, nullptr);
        expect_same(a.c, c.c);
        EXPECT_EQ(single_a, 0);
        EXPECT_EQ(single_c, 0);
        EXPECT_EQ(c.c->rsize[3], 0);
    }
}

namespace {

// The same random rows in two caches: rows of random examples and lengths,
// in a random order of use.
void fill_random(svm_kcache_t* a, svm_kcache_t* b, const svm_sample_list& X, std::mt19937& rng) {
    std::vector<std::pair<int, int>> rows;
    for (int k = 0; k < 3 * kExamples; ++k) {
        rows.emplace_back(static_cast<int>(rng() % kExamples), 1 + static_cast<int>(rng() % kExamples));
    }
    fill(a, X, rows);
    fill(b, X, rows);
}

}  // namespace

// Random caches (every example's row of a random length, in a random order of
// use) and random passes: shrinking chains, eviction chains and scattered
// pairs, through the batch in runs of up to 64 pairs as the solver hands them.
TEST(KcacheSwapBatch, RandomRowsAndPassesEndAsOneByOne) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Samples s(seed);
        Cache a, b;
        fill_random(a.c, b.c, s.X, rng);
        std::vector<int> r1, r2;
        for (int pass = 0; pass < 6; ++pass) {
            const int kind = static_cast<int>(rng() % 3);
            int top = kExamples - static_cast<int>(rng() % 8);
            for (int i = static_cast<int>(rng() % 10); i < top && r1.size() < 400; ++i) {
                if (kind == 2 || rng() % 3 == 0) {
                    r1.push_back(kind == 2 ? static_cast<int>(rng() % kExamples) : i);
                    r2.push_back(kind == 2 ? static_cast<int>(rng() % kExamples) : --top);
                    if (kind != 2) --i;
                }
            }
        }
        int single = 0;
        for (size_t done = 0; done < r1.size(); done += 64) {
            std::vector<int> p1(r1.begin() + static_cast<long>(done), r1.begin() + static_cast<long>(std::min(done + 64, r1.size())));
            std::vector<int> p2(r2.begin() + static_cast<long>(done), r2.begin() + static_cast<long>(std::min(done + 64, r2.size())));
            swap_in_runs(a, p1, p2, &single);
            ASSERT_EQ(single, 0);
        }
        int cut = 0;
        for (size_t j = 0; j < r1.size(); ++j) {
            ASSERT_EQ(svm_kcache_swap_rr(b.c, r1[j], r2[j]), kem_success);
        }
        for (int i = 0; i < kExamples; ++i) cut += b.c->rsize[i] == 0 ? 1 : 0;
        expect_same(a.c, b.c);
        EXPECT_GT(r1.size(), 20u);
        (void)cut;
    }
}
