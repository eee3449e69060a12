// Sample sets for the SVM tests: an owned X of random vectors, the reference
// dot product and a check of the cache's internal consistency.
#ifndef KEM_TESTS_SVM_FIXTURE_H
#define KEM_TESTS_SVM_FIXTURE_H

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "svm/kcache.h"
#include "svm/svm_vector.h"

namespace svmtest {

// The cache's summation order, written out lane by lane.
inline double lane_dot(const double* a, const double* b, int n) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) lane[k] += a[i + k] * b[i + k];
    double s = ((lane[0] + lane[4]) + (lane[2] + lane[6])) + ((lane[1] + lane[5]) + (lane[3] + lane[7]));
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

// X with vectors it owns.
class Samples {
public:
    Samples() : X{} {}
    ~Samples() {
        for (svm_vector_t* v : X) svm_vector_destroy(v);
        X.release();
    }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    void add(const std::vector<double>& values) {
        svm_vector_t* v = svm_vector_create(static_cast<int>(values.size()));
        ASSERT_NE(v, nullptr);
        for (size_t k = 0; k < values.size(); ++k) v->data[k] = values[k];
        ASSERT_EQ(X.push_back(v), kem_success);
    }
    // n vectors of dim uniform values in [lo, hi).
    void add_random(int n, int dim, unsigned seed, double lo = -1.0, double hi = 1.0) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(lo, hi);
        for (int i = 0; i < n; ++i) {
            std::vector<double> v(dim);
            for (double& x : v) x = u(rng);
            add(v);
        }
    }
    int size() const { return X.size; }
    const svm_vector_t* operator[](int i) const { return X.data[i]; }
    // The kernel value the cache stores for examples a and b (over a's
    // values, or b's when b has fewer).
    float kernel(int a, int b) const {
        const int n = X.data[a]->size < X.data[b]->size ? X.data[a]->size : X.data[b]->size;
        return static_cast<float>(lane_dot(X.data[a]->data, X.data[b]->data, n));
    }

    ot15_vector::Vector<svm_vector_t*> X;
};

// Every structural invariant of the cache, and every cached value equal to the
// kernel it stands for.
inline void expect_consistent(const svm_kcache_t* c, const Samples& s) {
    const int n = c->slots;
    if (!c->qnext) {  // left by a failed growth: no rows, no arrays (slots as before)
        ASSERT_TRUE(!c->i2r && !c->r2i && !c->rsize && !c->qprev && !c->rdiag && !c->rdata);
        ASSERT_EQ(c->current_size, static_cast<int>(sizeof(svm_kcache_t)));
        return;
    }
    long cached = 0;
    std::set<int> with_data;
    for (int i = 0; i < n; ++i) {
        ASSERT_GE(c->i2r[i], 0);
        ASSERT_LT(c->i2r[i], n);
        ASSERT_EQ(c->r2i[c->i2r[i]], i) << "permutation inverse at " << i;
        int len = c->rsize[i];
        if (len >= 0 && i < s.size()) {
            ASSERT_EQ(c->rdiag[i], s.kernel(i, i)) << "diagonal of " << i;
        }
        if (len > 0) {
            cached += len;
            with_data.insert(i);
            ASSERT_NE(c->rdata[i], nullptr);
            for (int p = 0; p < len; ++p)
                ASSERT_EQ(c->rdata[i][p], s.kernel(i, c->r2i[p])) << "row " << i << " column " << p;
        } else {
            ASSERT_EQ(c->rdata[i], nullptr) << i;
            ASSERT_EQ(c->rnext[i], i) << "row without data must link to itself";
            ASSERT_EQ(c->rprev[i], i);
        }
    }
    ASSERT_EQ(c->current_size - static_cast<long>(sizeof(svm_kcache_t)), 4 * cached) << "byte accounting";
    // The recency list holds exactly the rows with data, linked both ways.
    std::set<int> listed;
    for (int k = c->rnext[-1], steps = 0; k != -1; k = c->rnext[k], ++steps) {
        ASSERT_LE(steps, n) << "recency list does not close";
        ASSERT_EQ(c->rnext[c->rprev[k]], k);
        ASSERT_TRUE(listed.insert(k).second);
    }
    ASSERT_EQ(c->rprev[c->rnext[-1]], -1);
    ASSERT_EQ(listed, with_data);
}

}  // namespace svmtest

#endif
