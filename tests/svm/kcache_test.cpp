// Vectors, the growable array and the kernel-row cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "common/log_capture.h"
#include "support/alloc_fault.h"
#include "svm_fixture.h"

using svmtest::Samples;
using svmtest::expect_consistent;

namespace {

// Owns one cache for the length of a scope. The destructor also runs when a failed ASSERT returns
// from the test early, so no exit path needs its own destroy call. Copying it would make two
// owners of one pointer, so tests pass k.c around instead.
struct Cache {
    Cache() : c(svm_kcache_create()) {}
    ~Cache() { svm_kcache_destroy(c); }
    svm_kcache_t* c;
};

// Index -1 is the anchor of a circular list of cached rows: its next is the row used last and its
// previous is the one to be purged first. After querying row 0 and then row 1, the head is 1 and
// the tail is 0.
int head(const svm_kcache_t* c) { return c->rnext[-1]; }
int tail(const svm_kcache_t* c) { return c->rprev[-1]; }

}  // namespace

TEST(SvmDot, FixedLaneOrderForEveryLength) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    // One value more than b, so that a.data() + 1 still has 1013 values for the longest case.
    std::vector<double> a(1014), b(1013);
    for (double& x : a) x = u(rng);
    for (double& x : b) x = u(rng);
    // The short lengths sit on and around multiples of 8; 1008 is 126 * 8, and 1013 leaves a rest
    // of 5. Length 0 must give 0.
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 1008, 1013}) {
        double got = kem::svm_dot(a.data() + 1, b.data(), n);  // odd offset: unaligned loads
        // Compared bit for bit: floating-point addition is not associative, so adding the same
        // products in another order would usually fail here.
        EXPECT_EQ(got, svmtest::lane_dot(a.data() + 1, b.data(), n)) << n;
        long double plain = 0;
        for (int k = 0; k < n; ++k) plain += static_cast<long double>(a[k + 1]) * b[k];
        // A check that does not depend on the lane order, against a plain sum in long double. The
        // tolerance grows with the size of the sum, and the 1 added to it keeps it above zero when
        // the sum is near 0.
        EXPECT_NEAR(got, static_cast<double>(plain), 1e-6 * (1 + std::fabs(static_cast<double>(plain)))) << n;
    }
}

TEST(SvmVector, CreateDestroyAndFailure) {
    svm_vector_t* v = svm_vector_create(1008);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->size, 1008);
    // The record already contains one double, so the allocation adds size-1 more: 1007 for this
    // vector, which makes index 1007 the last valid one.
    v->data[1007] = 1.5;  // the whole block is usable
    svm_vector_destroy(v);
    svm_vector_destroy(nullptr);

    kemtest::LogCapture cap;
    EXPECT_EQ(svm_vector_create(-1), nullptr);
    // Arming with n makes the n-th allocation from here on fail; arming with 0 switches the
    // failure off again, which has to happen before later code allocates.
    kem::alloc_fault_arm(1);
    EXPECT_EQ(svm_vector_create(4), nullptr);
    kem::alloc_fault_arm(0);
    EXPECT_TRUE(cap.contains(
        "KEM_EXCEPTION(kem_err_nomem) from v = (svm_vector_t*)malloc(sizeof(svm_vector_t) + (size-1)*sizeof(double)) "
        "@ svm_vector_create()"));
}

// Rows of 1008-value vectors, the detector's length, and of a few shorter
// ones, whose values are floats (as the detector's features are) or not: every
// row and diagonal is the kernel over the doubles bit for bit, in the groups
// of four, the one-by-one rest and against shorter partners alike.
TEST(KCache, RowsOfDetectorSizedVectorsAreTheKernelsOverTheDoubles) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1e3f, 1e3f);
    // Not a multiple of four: 23 is five groups of four and a rest of three.
    const int n = 23;
    struct Case {
        const char* name;
        int every;  // every `every`-th vector holds a value that is no float (0: none)
    } cases[] = {{"float values", 0}, {"mixed", 3}, {"no float values", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples s;
        for (int i = 0; i < n; ++i) {
            // Vectors 4, 9, 14 and 19 get 1001 values, so rows pair vectors of unequal length in
            // both directions.
            std::vector<double> v(i % 5 == 4 ? 1001 : 1008);  // a few shorter vectors
            for (double& x : v) x = u(rng);
            // For a value of ordinary size here, such as 500, a double can hold the added 1e-9 but
            // a float cannot, so the vector no longer survives a round trip through float.
            if (c.every > 0 && i % c.every == 0) v[v.size() / 2] += 1e-9;
            // This applies in all three cases, so even the one named for float values has a vector
            // that a conversion to float would change: 1e-50 would become 0.
            if (i == 7) v[3] = 1e-50;  // below every float but 0
            s.add(v);
        }
        Cache k;
        for (int i = 0; i < n; ++i) ASSERT_NE(svm_kcache_query_row(k.c, &s.X, i, n), nullptr);
        expect_consistent(k.c, s);
    }
}

TEST(Ot15Vector, GrowsTwiceCapacityPlusTenAndKeepsItsElementsOnFailure) {
    ot15_vector::Vector<int> v{};
    std::vector<int> capacities;
    // 71 elements are just enough to see four capacities: 0 grows to 10, then 2*10+10 = 30,
    // 2*30+10 = 70, and the 71st push needs 2*70+10 = 150.
    for (int i = 0; i < 71; ++i) {
        ASSERT_EQ(v.push_back(i), kem_success);
        if (capacities.empty() || capacities.back() != v.capacity) capacities.push_back(v.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{10, 30, 70, 150}));
    for (int i = 0; i < 71; ++i) ASSERT_EQ(v[i], i);

    while (v.size < v.capacity) ASSERT_EQ(v.push_back(-1), kem_success);
    // The vector is full at 150 elements here, so the next push has to allocate. Without the
    // filling loop above, the armed failure would not be reached by that push.
    int* before = v.data;
    kem::alloc_fault_arm(1);
    EXPECT_EQ(v.push_back(99), kem_err_nomem);
    kem::alloc_fault_arm(0);
    // A failed growth must leave the old block in place with its size and elements, so the caller
    // can go on using the vector.
    EXPECT_EQ(v.data, before);
    EXPECT_EQ(v.size, 150);
    EXPECT_EQ(v[70], 70);

    // Elements 150 to 159 are new and take the fill value 5; element 149 keeps the -1 it was
    // pushed with.
    ASSERT_EQ(v.resize(160, 5), kem_success);
    EXPECT_EQ(v[159], 5);
    EXPECT_EQ(v[149], -1);
    v.release();
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.capacity, 0);
}

TEST(KCache, FreshCacheFirstQueryGrowsTo256AndHoldsTheSquaredNorm) {
    Samples s;
    s.add({1.0, 2.0, 3.0});
    Cache k;
    EXPECT_EQ(k.c->slots, 0);
    // The default budget in bytes, 256 * 1024 * 1024.
    EXPECT_EQ(k.c->maximum_size, 268435456);
    EXPECT_EQ(svm_kcache_status_row(k.c, 0), 0);
    // An index beyond the slots reads as a row of length 0; asking for a status is no error on a
    // fresh cache.
    EXPECT_EQ(svm_kcache_status_row(k.c, 1000), 0);

    const float* row = svm_kcache_query_row(k.c, &s.X, 0, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(k.c->slots, 256);
    // The row's first column is the example against itself: 1 + 4 + 9 = 14.
    EXPECT_EQ(row[0], 14.0f);
    EXPECT_EQ(svm_kcache_status_row(k.c, 0), 1);
    EXPECT_EQ(svm_kcache_status_row(k.c, 1), 0);  // never computed
    EXPECT_EQ(head(k.c), 0);
    expect_consistent(k.c, s);

    // Growth doubles: 300 slots needed -> 512.
    ASSERT_NE(svm_kcache_i2r(k.c, 300), nullptr);
    // Growing replaces the index arrays, so the row cached before it must still be found and
    // intact afterwards.
    EXPECT_EQ(k.c->slots, 512);
    expect_consistent(k.c, s);
}

TEST(KCache, HitReturnsTheSameRowWithoutWorkAndMovesItToTheHead) {
    Samples s;
    s.add_random(6, 5, 1);
    Cache k;
    const float* r0 = svm_kcache_query_row(k.c, &s.X, 0, 4);
    ASSERT_NE(svm_kcache_query_row(k.c, &s.X, 1, 4), nullptr);
    // Row 1 filled its column 0 from row 0 (symmetric partner).
    EXPECT_EQ(k.c->rdata[1][0], k.c->rdata[0][1]);
    EXPECT_EQ(head(k.c), 1);
    EXPECT_EQ(tail(k.c), 0);

    kem::alloc_fault_arm(0);  // counts allocations
    // Length 2 lies within the 4 values already cached, so this is a hit: the same pointer comes
    // back and nothing is allocated.
    EXPECT_EQ(svm_kcache_query_row(k.c, &s.X, 0, 2), r0);
    EXPECT_EQ(kem::alloc_fault_count(), 0);
    EXPECT_EQ(head(k.c), 0);
    EXPECT_EQ(tail(k.c), 1);
    // A shorter query does not shorten the row.
    EXPECT_EQ(svm_kcache_status_row(k.c, 0), 4);

    // A longer query extends the row, keeping its old values.
    float old1 = r0[1];
    // The old value is copied out before this call because extending may move the row to a new
    // block, after which r0 must not be read.
    const float* r0b = svm_kcache_query_row(k.c, &s.X, 0, 6);
    ASSERT_NE(r0b, nullptr);
    EXPECT_EQ(r0b[1], old1);
    EXPECT_EQ(svm_kcache_status_row(k.c, 0), 6);
    expect_consistent(k.c, s);
}

TEST(KCache, PurgeReleasesFromTheTailAndNeverTheHead) {
    Samples s;
    s.add_random(8, 3, 2);
    Cache k;
    for (int i = 0; i < 5; ++i) ASSERT_NE(svm_kcache_query_row(k.c, &s.X, i, 8), nullptr);  // head 4 ... tail 0
    const int base = static_cast<int>(sizeof(svm_kcache_t));
    // The size counts the cache record itself plus the row data: 8 floats of 4 bytes are 32 bytes
    // a row, so five rows add 160.
    ASSERT_EQ(k.c->current_size, base + 5 * 32);
    // Discarding frees nothing at once, it moves the row to the tail. The order from head to tail
    // is now 4, 2, 1, 0, 3.
    ASSERT_EQ(svm_kcache_discard_row(k.c, 3), kem_success);  // now the tail: first to go
    ASSERT_EQ(svm_kcache_discard_row(k.c, 7), kem_success);  // never computed: nothing changes
    ASSERT_EQ(svm_kcache_discard_row(k.c, 9999), kem_success);
    EXPECT_EQ(tail(k.c), 3);

    // Room for three rows: rows 3 and 0 go.
    ASSERT_EQ(svm_kcache_set_maximum_size(k.c, base + 3 * 32), kem_success);
    // The purge walks from the tail until the size fits: dropping 3 and then 0 takes the rows from
    // 160 to 96 bytes.
    EXPECT_EQ(svm_kcache_status_row(k.c, 3), 0);
    EXPECT_EQ(svm_kcache_status_row(k.c, 0), 0);
    for (int i : {1, 2, 4}) EXPECT_EQ(svm_kcache_status_row(k.c, i), 8) << i;
    EXPECT_EQ(k.c->rsize[3], 0);  // the diagonal stays known
    expect_consistent(k.c, s);

    // No budget at all: everything but the head goes.
    ASSERT_EQ(svm_kcache_set_maximum_size(k.c, 0), kem_success);
    // Row 4 is the head and stays although it exceeds the budget of 0.
    EXPECT_EQ(svm_kcache_status_row(k.c, 4), 8);
    EXPECT_EQ(svm_kcache_status_row(k.c, 1), 0);
    EXPECT_EQ(svm_kcache_status_row(k.c, 2), 0);
    expect_consistent(k.c, s);

    // A query over budget keeps the row it returns and the previous head, so
    // two rows may be held at once.
    const float* a = svm_kcache_query_row(k.c, &s.X, 5, 8);
    // Row 5 is the head when this query starts, so it survives the purge and the pointer a stays
    // valid beside b. A third query could release it.
    const float* b = svm_kcache_query_row(k.c, &s.X, 6, 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(svm_kcache_status_row(k.c, 5), 8);
    // The kernel is symmetric: column 6 of row 5 and column 5 of row 6 are the same pair.
    EXPECT_EQ(a[6], b[5]);
    expect_consistent(k.c, s);
}

TEST(KCache, SwapsExchangeCopyOrTruncateColumns) {
    Samples s;
    s.add_random(6, 4, 3);
    // Each case: rows to cache as (example, length), the swap, and the length
    // each row must have afterwards.
    struct Row { int i, len, after; };
    // Each case starts from a new cache, whose maps are the identity, so r1 and r2 also name the
    // examples at those ranks before the swap.
    struct Case {
        const char* what;
        std::vector<Row> rows;
        int r1, r2;
    };
    // Swapping ranks 1 and 4 puts example 4 in column 1. A row of length 3 does not hold that
    // value at column 4: row 4 takes it from its own diagonal, row 2 takes it from column 2 of row
    // 4 if that is cached, and otherwise row 2 is cut to length 1, keeping column 0. When one of
    // the ranks is 0, nothing is left to keep.
    const Case cases[] = {
        {"both ranks inside: columns exchanged", {{0, 6, 6}, {5, 6, 6}}, 1, 4},
        {"row of the example at rank r2 gets its diagonal", {{4, 3, 3}}, 1, 4},
        {"value from the partner row", {{4, 6, 6}, {2, 3, 3}}, 1, 4},
        {"no partner: cut back to the shorter rank", {{2, 3, 1}}, 1, 4},
        {"mirror case r2 < r1: cut back", {{2, 3, 1}}, 4, 1},
        {"cut to rank 0 leaves the list", {{2, 3, 0}}, 0, 4},
        {"rows shorter than both ranks untouched", {{2, 1, 1}}, 3, 4},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Cache k;
        for (const Row& r : t.rows) ASSERT_NE(svm_kcache_query_row(k.c, &s.X, r.i, r.len), nullptr);
        // Both examples are read before the swap, since r2i names them the other way round
        // afterwards.
        int i1 = k.c->r2i[t.r1], i2 = k.c->r2i[t.r2];
        ASSERT_EQ(svm_kcache_swap_rr(k.c, t.r1, t.r2), kem_success);
        EXPECT_EQ(k.c->r2i[t.r1], i2);
        EXPECT_EQ(k.c->i2r[i1], t.r2);
        for (const Row& r : t.rows) EXPECT_EQ(svm_kcache_status_row(k.c, r.i), r.after) << "row " << r.i;
        expect_consistent(k.c, s);
    }

    // swap_ri moves an example to a rank; the old holder takes its place.
    Cache k;
    // Length 6 covers all ranks, so the swaps below exchange columns of this row and need no cut.
    ASSERT_NE(svm_kcache_query_row(k.c, &s.X, 1, 6), nullptr);
    ASSERT_EQ(svm_kcache_swap_ri(k.c, 0, 5), kem_success);
    EXPECT_EQ(k.c->r2i[0], 5);
    EXPECT_EQ(k.c->r2i[5], 0);
    // The second argument is an example, not a rank. Rank 0 holds example 5 by now, so 5 moves to
    // rank 3, where example 3 stood, and not back to rank 5.
    ASSERT_EQ(svm_kcache_swap_ri(k.c, 0, 3), kem_success);  // 5 -> rank 3
    EXPECT_EQ(k.c->r2i[0], 3);
    EXPECT_EQ(k.c->i2r[5], 3);
    expect_consistent(k.c, s);
}

TEST(KCache, RandomOperationsKeepEveryInvariant) {
    Samples s;
    s.add_random(40, 9, 4);  // 9: the dot product's tail is used too
    Cache k;
    std::mt19937 rng(5);
    // Gives a number from 0 to n-1. The modulo is taken directly because the standard fixes the
    // output of mt19937 but not that of its distributions.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int base = static_cast<int>(sizeof(svm_kcache_t));
    // 120 floats are three full rows of 40, far fewer than the 40 rows the queries may ask for.
    ASSERT_EQ(svm_kcache_set_maximum_size(k.c, base + 4 * 120), kem_success);  // forces purges
    ASSERT_NE(svm_kcache_i2r(k.c, 40), nullptr);
    for (int step = 0; step < 3000; ++step) {
        // Half of the steps are queries, two tenths each kind of swap, and one tenth discards.
        int op = pick(10);
        if (op < 5) {
            // Only ranks whose examples exist may be asked for.
            int len = 1 + pick(40);
            ASSERT_NE(svm_kcache_query_row(k.c, &s.X, pick(40), len), nullptr);
        } else if (op < 7) {
            // Both ranks may be equal, and swapping a rank with itself must succeed too. The two
            // draws may be evaluated in either order, so the sequence can differ between
            // compilers; the checks hold for any sequence.
            ASSERT_EQ(svm_kcache_swap_rr(k.c, pick(40), pick(40)), kem_success);
        } else if (op < 9) {
            ASSERT_EQ(svm_kcache_swap_ri(k.c, pick(40), pick(40)), kem_success);
        } else {
            ASSERT_EQ(svm_kcache_discard_row(k.c, pick(40)), kem_success);
        }
        // The two rows are the one a query returns and the previous head, which a purge spares: at
        // most 2 * 160 bytes over the 480 of the budget.
        ASSERT_LE(k.c->current_size, base + 4 * 120 + 4 * 40 * 2) << "at most two rows beyond the budget";
        expect_consistent(k.c, s);
        // A fatal assertion inside a helper returns from the helper alone, so the loop has to look
        // for it and stop, or later steps would bury the first failure.
        if (HasFatalFailure()) FAIL() << "at step " << step;
    }
}

// Examples of equal values (copies of one another): under random queries,
// swaps and purges every cached value stays the kernel it stands for.
TEST(KCache, RowsOfEqualVectorsStayExact) {
    Samples s;
    s.add_random(30, 9, 6);
    std::mt19937 rng(7);
    for (int k = 0; k < 10; ++k) {
        // Drawn from the 30 random examples, so no copy is made of a copy; with the 10 copies
        // there are 40 examples.
        const svm_vector_t* v = s[static_cast<int>(rng() % 30)];
        s.add(std::vector<double>(v->data, v->data + v->size));
    }
    Cache k;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int base = static_cast<int>(sizeof(svm_kcache_t));
    // 200 floats, five full rows of 40.
    ASSERT_EQ(svm_kcache_set_maximum_size(k.c, base + 4 * 200), kem_success);
    ASSERT_NE(svm_kcache_i2r(k.c, 40), nullptr);
    for (int step = 0; step < 1500; ++step) {
        const int op = pick(10);
        if (op < 6) {
            ASSERT_NE(svm_kcache_query_row(k.c, &s.X, pick(40), 1 + pick(40)), nullptr);
        } else if (op < 8) {
            ASSERT_EQ(svm_kcache_swap_rr(k.c, pick(40), pick(40)), kem_success);
        } else {
            ASSERT_EQ(svm_kcache_swap_ri(k.c, pick(40), pick(40)), kem_success);
        }
        expect_consistent(k.c, s);
        if (HasFatalFailure()) FAIL() << "at step " << step;
    }
}

TEST(KCache, EmptyCacheAndBadArgumentsAreRefused) {
    Samples s;
    s.add_random(2, 2, 6);
    kemtest::LogCapture cap;
    EXPECT_EQ(svm_kcache_set_maximum_size(nullptr, 1), kem_err_invalid_argument);
    EXPECT_EQ(svm_kcache_i2r(nullptr, 1), nullptr);
    EXPECT_EQ(svm_kcache_r2i(nullptr, 1), nullptr);
    // The result is otherwise a length and 0 means no cached row, so a refusal has to be negative.
    EXPECT_EQ(svm_kcache_status_row(nullptr, 0), -3);
    EXPECT_EQ(svm_kcache_query_row(nullptr, &s.X, 0, 1), nullptr);
    EXPECT_EQ(svm_kcache_discard_row(nullptr, 0), kem_err_invalid_argument);
    EXPECT_EQ(svm_kcache_swap_rr(nullptr, 0, 1), kem_err_invalid_argument);
    EXPECT_EQ(svm_kcache_swap_ri(nullptr, 0, 1), kem_err_invalid_argument);
    // One entry for each of the eight calls above: a refusal logs a single line.
    EXPECT_EQ(cap.entries().size(), 8u);
    for (const std::string& line : cap.lines())
        EXPECT_EQ(line.find("E] KEM_EXCEPTION(kem_err_invalid_argument)  @ svm_kcache_"), 0u) << line;

    Cache k;
    EXPECT_EQ(svm_kcache_query_row(k.c, nullptr, 0, 1), nullptr);
    EXPECT_EQ(svm_kcache_query_row(k.c, &s.X, 2, 1), nullptr);   // beyond X
    EXPECT_EQ(svm_kcache_query_row(k.c, &s.X, 0, 3), nullptr);   // rank 2 holds no example of X
    EXPECT_EQ(svm_kcache_query_row(k.c, &s.X, 0, 0), nullptr);
    // The refused queries must not leave a partly filled row behind.
    EXPECT_EQ(svm_kcache_status_row(k.c, 0), 0);
    expect_consistent(k.c, s);
    svm_kcache_destroy(nullptr);
}

// Each allocation of create, growth and extension fails once; the lines name
// it, nothing leaks, and a cache left by a failed growth holds nothing and
// refuses every later call.
TEST(KCache, AllocationFailuresReportTheirStatement) {
    Samples s;
    s.add_random(3, 2, 8);
    struct Case {
        long nth;
        std::vector<std::string> lines;  // in order, each "from ... @ func("
    };
    const std::string grow = "from xminsize(self, max(1+i,len)) @ svm_kcache_query_row(";
    // Allocations are counted through create and the first query together: 1 to 3 belong to
    // create, 4 to 10 are the seven arrays of the growth, and 11 is the row itself. The link
    // arrays exist since create, so cases 7 and 8 go through realloc and the other growth cases
    // through malloc. Lines run from the innermost statement outwards.
    const Case cases[] = {
        {1, {"from self = (svm_kcache_t*)malloc(sizeof(svm_kcache_t)) @ svm_kcache_create("}},
        {2, {"from self->qprev = (int*)malloc(sizeof(int)) @ svm_kcache_create("}},
        {3, {"from self->qnext = (int*)malloc(sizeof(int)) @ svm_kcache_create("}},
        {4, {"from ptr = malloc(n) @ xrealloc(", "from self->i2r = (int*)xrealloc(self->i2r, nl*sizeof(int)) @ xminsize(", grow}},
        {5, {"from ptr = malloc(n) @ xrealloc(", "from self->r2i = (int*)xrealloc(self->r2i, nl*sizeof(int)) @ xminsize(", grow}},
        {6, {"from ptr = malloc(n) @ xrealloc(", "from self->rsize = (int*)xrealloc(self->rsize, nl*sizeof(int)) @ xminsize(", grow}},
        {7, {"from ptr = realloc(ptr, n) @ xrealloc(",
             "from self->qnext = (int*)xrealloc(self->qnext, (1+nl)*sizeof(int)) @ xminsize(", grow}},
        {8, {"from ptr = realloc(ptr, n) @ xrealloc(",
             "from self->qprev = (int*)xrealloc(self->qprev, (1+nl)*sizeof(int)) @ xminsize(", grow}},
        {9, {"from ptr = malloc(n) @ xrealloc(", "from self->rdiag = (float*)xrealloc(self->rdiag, nl*sizeof(float)) @ xminsize(", grow}},
        {10, {"from ptr = malloc(n) @ xrealloc(", "from self->rdata = (float**)xrealloc(self->rdata, nl*sizeof(float*)) @ xminsize(", grow}},
        {11, {"from ndata = (float*)malloc(nlen*sizeof(float)) @ xextend(", "from xextend(self, i, len) @ svm_kcache_query_row("}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.nth);
        kemtest::LogCapture cap;
        kem::alloc_fault_arm(t.nth);
        svm_kcache_t* c = svm_kcache_create();
        // The failure stays armed across both calls, which lets one number reach allocations of
        // either; when create itself fails there is no cache to query.
        const float* row = c ? svm_kcache_query_row(c, &s.X, 0, 2) : nullptr;
        kem::alloc_fault_arm(0);
        EXPECT_EQ(row, nullptr);
        ASSERT_EQ(cap.entries().size(), t.lines.size());
        for (size_t n = 0; n < t.lines.size(); ++n) {
            EXPECT_NE(cap.lines()[n].find("KEM_EXCEPTION(kem_err_nomem) " + t.lines[n]), std::string::npos)
                << cap.lines()[n];
        }
        if (c) {
            expect_consistent(c, s);
            const bool grow_failed = t.nth >= 4 && t.nth <= 10;
            // Only a failed growth is final. After case 11 the index arrays are complete and just
            // the row is missing, so the next query succeeds.
            EXPECT_EQ(svm_kcache_query_row(c, &s.X, 1, 3) == nullptr, grow_failed);
            expect_consistent(c, s);
        }
        svm_kcache_destroy(c);
    }
}

TEST(KCache, TruncationFailureStopsTheSwapBeforeThePermutationChanges) {
    Samples s;
    s.add_random(6, 4, 9);
    Cache k;
    // Row 2 has length 3 and row 4 is not cached, so the swap of ranks 1 and 4 has to cut it to
    // length 1, and that cut allocates a smaller block.
    ASSERT_NE(svm_kcache_query_row(k.c, &s.X, 2, 3), nullptr);
    kemtest::LogCapture cap;
    kem::alloc_fault_arm(1);
    EXPECT_EQ(svm_kcache_swap_rr(k.c, 1, 4), kem_err_nomem);
    kem::alloc_fault_arm(0);
    ASSERT_EQ(cap.entries().size(), 3u);
    EXPECT_NE(cap.lines()[0].find("from ndata = (float*)malloc(nlen*sizeof(float)) @ xtruncate("), std::string::npos);
    EXPECT_NE(cap.lines()[1].find("from xtruncate(self, k, r1) @ xswap("), std::string::npos);
    EXPECT_NE(cap.lines()[2].find("from xswap(self, self->r2i[r1], self->r2i[r2], r1, r2) @ svm_kcache_swap_rr("),
              std::string::npos);
    // The maps change only after the rows have been adapted. If they changed first, a failure in
    // between would leave columns that belong to other examples than r2i says.
    EXPECT_EQ(k.c->r2i[1], 1);
    EXPECT_EQ(k.c->r2i[4], 4);
    expect_consistent(k.c, s);
}

// After a failed growth the maps are gone and slots keeps its count: every
// call but destroy refuses, with its own line, so that no example number is
// ever mapped through identity maps rebuilt over the old ones.
TEST(KCache, FailedGrowthIsFinal) {
    Samples s;
    s.add_random(300, 2, 10);
    Cache k;
    ASSERT_NE(svm_kcache_query_row(k.c, &s.X, 10, 2), nullptr);
    // Moves example 10 to rank 0, so the maps are no longer the identity and maps rebuilt as
    // identity would differ from them.
    ASSERT_EQ(svm_kcache_swap_ri(k.c, 0, 10), kem_success);
    ASSERT_EQ(k.c->slots, 256);
    {
        kemtest::LogCapture cap;
        kem::alloc_fault_arm(1);
        // Index 299 needs 300 slots, more than 256, so the growth starts and its first allocation
        // fails.
        EXPECT_EQ(svm_kcache_query_row(k.c, &s.X, 299, 1), nullptr);  // needs 512 slots
        kem::alloc_fault_arm(0);
        ASSERT_FALSE(cap.lines().empty());
        EXPECT_NE(cap.lines().back().find("from xminsize(self, max(1+i,len)) @ svm_kcache_query_row("),
                  std::string::npos);
    }
    EXPECT_EQ(k.c->slots, 256);
    expect_consistent(k.c, s);

    struct Case {
        const char* call;
        // Pointer results are turned into 0 or -1, so that calls of different return types fit one
        // table.
        std::function<long()> run;
        long refused;
        const char* last_line;  // after the code: "from ... @ func(", or " @ func(" for an empty text
    };
    // Row 10 was cached before the failure and is refused all the same. An index past the slots,
    // which reads as 0 in a working cache, gives the error here.
    const Case cases[] = {
        {"i2r", [&] { return svm_kcache_i2r(k.c, 1) ? 0L : -1L; }, -1, "from xminsize(self, n) @ svm_kcache_i2r("},
        {"r2i", [&] { return svm_kcache_r2i(k.c, 1) ? 0L : -1L; }, -1, "from xminsize(self, n) @ svm_kcache_r2i("},
        {"query hit", [&] { return svm_kcache_query_row(k.c, &s.X, 10, 1) ? 0L : -1L; }, -1,
         " @ svm_kcache_query_row("},
        {"query", [&] { return svm_kcache_query_row(k.c, &s.X, 3, 4) ? 0L : -1L; }, -1, " @ svm_kcache_query_row("},
        {"status", [&] { return long{svm_kcache_status_row(k.c, 10)}; }, kem_err_nomem, " @ svm_kcache_status_row("},
        {"status beyond", [&] { return long{svm_kcache_status_row(k.c, 1000)}; }, kem_err_nomem,
         " @ svm_kcache_status_row("},
        {"discard", [&] { return long{svm_kcache_discard_row(k.c, 10)}; }, kem_err_nomem, " @ svm_kcache_discard_row("},
        {"budget", [&] { return long{svm_kcache_set_maximum_size(k.c, 1)}; }, kem_err_nomem,
         " @ svm_kcache_set_maximum_size("},
        {"swap_rr", [&] { return long{svm_kcache_swap_rr(k.c, 0, 1)}; }, kem_err_nomem,
         "from xminsize(self, 1+max(r1,r2)) @ svm_kcache_swap_rr("},
        {"swap_ri", [&] { return long{svm_kcache_swap_ri(k.c, 1, 4)}; }, kem_err_nomem,
         "from xminsize(self, 1+max(r1,i2)) @ svm_kcache_swap_ri("},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.call);
        kemtest::LogCapture cap;
        EXPECT_EQ(t.run(), t.refused);
        ASSERT_FALSE(cap.lines().empty());
        EXPECT_NE(cap.lines().back().find(std::string("KEM_EXCEPTION(kem_err_nomem) ") + t.last_line),
                  std::string::npos)
            << cap.lines().back();
        // The refused call must not have tried to grow or rebuild anything.
        EXPECT_EQ(k.c->slots, 256);
        expect_consistent(k.c, s);
    }
    const int r1[] = {0}, r2[] = {1};
    kem::swap_space space = {};
    // EXPECT and not ASSERT, so that the release of the swap space below is reached even if this
    // fails.
    EXPECT_EQ(kem::svm_kcache_swap_batch(k.c, r1, r2, 1, &space), 0);
    kem::swap_space_release(&space);
}
