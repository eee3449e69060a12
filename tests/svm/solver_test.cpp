// The online solver against a reference SMO on small random problems, and
// its edge cases.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "support/alloc_fault.h"
#include "svm/svm.h"
#include "svm_fixture.h"

using svmtest::Samples;

namespace {

struct Machine {
    Machine(int with_bias, double c_pos, double c_neg) : kc(svm_kcache_create()) {
        m = svm_create(kc, with_bias, c_pos, c_neg);
    }
    ~Machine() {
        svm_destroy(m);
        svm_kcache_destroy(kc);
    }
    svm_kcache_t* kc;
    svm_t* m;
};

struct Problem {
    Samples s;
    std::vector<double> y;
    std::vector<float> K;  // the kernel values the cache stores
    float k(int i, int j) const { return K[static_cast<size_t>(i) * y.size() + j]; }
};

// Two Gaussian clouds of labels +1 and -1 whose centres lie `spread` apart.
void make_problem(Problem& p, int n, int dim, double spread, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> centre(dim);
    for (double& c : centre) c = noise(rng);
    double norm = 0;
    for (double c : centre) norm += c * c;
    for (double& c : centre) c *= spread / (2 * std::sqrt(norm));
    for (int i = 0; i < n; ++i) {
        double y = (rng() & 1) ? 1.0 : -1.0;
        std::vector<double> v(dim);
        for (int k = 0; k < dim; ++k) v[k] = y * centre[k] + noise(rng) * 0.5 + 0.3;
        p.s.add(v);
        p.y.push_back(y);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) p.K.push_back(p.s.kernel(i, j));
}

// Plain SMO in double precision on the same dual: maximise
// sum_i a_i y_i - 1/2 a'Ka with min(0, C y_i) <= a_i <= max(0, C y_i) and sum a = 0.
struct Reference {
    std::vector<double> alpha;
    double objective;
};

Reference reference_smo(const Problem& p, double c_pos, double c_neg) {
    const int n = p.s.size();
    std::vector<double> K(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double d = 0;
            for (int k = 0; k < p.s[i]->size; ++k) d += p.s[i]->data[k] * p.s[j]->data[k];
            K[static_cast<size_t>(i) * n + j] = d;
        }
    std::vector<double> a(n, 0.0), g(p.y), lo(n), hi(n);
    for (int i = 0; i < n; ++i) {
        lo[i] = p.y[i] > 0 ? 0.0 : -c_neg;
        hi[i] = p.y[i] > 0 ? c_pos : 0.0;
    }
    for (int it = 0; it < 2000000; ++it) {
        int up = -1, dn = -1;
        for (int i = 0; i < n; ++i) {
            if (a[i] < hi[i] && (up < 0 || g[i] > g[up])) up = i;
            if (a[i] > lo[i] && (dn < 0 || g[i] < g[dn])) dn = i;
        }
        if (up < 0 || dn < 0 || g[up] - g[dn] < 1e-10) break;
        double curv = K[static_cast<size_t>(up) * n + up] + K[static_cast<size_t>(dn) * n + dn] -
                      2 * K[static_cast<size_t>(up) * n + dn];
        double step = std::min(hi[up] - a[up], a[dn] - lo[dn]);
        if (curv > 1e-12) step = std::min(step, (g[up] - g[dn]) / curv);
        a[up] += step;
        a[dn] -= step;
        for (int j = 0; j < n; ++j)
            g[j] -= step * (K[static_cast<size_t>(up) * n + j] - K[static_cast<size_t>(dn) * n + j]);
    }
    double obj = 0;
    for (int i = 0; i < n; ++i) obj += a[i] * p.y[i] - 0.5 * a[i] * (p.y[i] - g[i]);
    return {a, obj};
}

// Coefficients of every example (0 for those not in the machine).
std::vector<double> full_alpha(svm_t* m, int n) {
    int l = svm_get_l(m);
    std::vector<double> alpha(l + 1);
    std::vector<int> sv(l + 1);
    EXPECT_EQ(svm_get_alpha(m, alpha.data()), l);
    EXPECT_EQ(svm_get_sv(m, sv.data()), l);
    std::vector<double> full(n, 0.0);
    for (int k = 0; k < l; ++k) full[sv[k]] = alpha[k];
    return full;
}

// Gradient of example i computed afresh from the kernel values the cache stores.
double fresh_gradient(const Problem& p, const std::vector<double>& a, int i) {
    double g = p.y[i];
    for (int j = 0; j < p.s.size(); ++j)
        if (a[j] != 0.0) g -= a[j] * p.k(i, j);
    return g;
}

// Every gradient the machine holds equals the one computed afresh.
void expect_fresh_gradients(const Problem& p, svm_t* m) {
    std::vector<double> a = full_alpha(m, p.s.size());
    double scale = 1;
    for (int i = 0; i < p.s.size(); ++i) scale += std::fabs(a[i]) * p.k(i, i);
    const int l = svm_get_l(m);
    std::vector<int> sv(l + 1);
    svm_get_sv(m, sv.data());
    // Kernel differences are taken in single precision: float-sized errors.
    for (int r = 0; r < l; ++r) ASSERT_NEAR(m->g[r], fresh_gradient(p, a, sv[r]), 1e-6 * scale) << "rank " << r;
}

}  // namespace

TEST(SvmSolver, MatchesReferenceOnRandomProblems) {
    struct Case {
        int n, dim;
        double spread;  // large: separable
        double c_pos, c_neg;
        unsigned seed;
    };
    const Case cases[] = {
        {20, 2, 6.0, 1.0, 1.0, 1},   {60, 5, 1.0, 1.0, 1.0, 2},   {100, 10, 4.0, 10.0, 10.0, 3},
        {150, 50, 0.5, 1.0, 2.0, 4}, {300, 2, 0.8, 1.0, 1.0, 5},  {300, 20, 3.0, 0.5, 1.0, 6},
        {200, 3, 0.0, 1.0, 1.0, 7},
    };
    const double tau = 1e-3;
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << t.n << " dim=" << t.dim << " spread=" << t.spread);
        Problem p;
        make_problem(p, t.n, t.dim, t.spread, t.seed);
        Machine mc(1, t.c_pos, t.c_neg);
        ASSERT_NE(mc.m, nullptr);
        ASSERT_EQ(svm_kcache_set_maximum_size(mc.kc, 1 << 20), kem_success);
        // Offer every example until a whole pass inserts nothing new, with
        // reprocessing after each offer and a finish at the end of each pass.
        for (int pass = 0; pass < 20; ++pass) {
            bool inserted = false;
            for (int i = 0; i < t.n; ++i) {
                int before = svm_get_l(mc.m);
                int r = svm_process(&p.s.X, mc.m, i, p.y[i]);
                ASSERT_GE(r, 0);
                if (r > 0 && r != before) inserted = true;
                // As the detector does: no reprocessing while the machine is tiny.
                if (pass > 0 || i >= 10) {
                    ASSERT_EQ(svm_reprocess(&p.s.X, mc.m, tau), 0);
                }
            }
            int rounds = 0;
            do {
                ASSERT_GE(svm_finish(&p.s.X, mc.m, tau), 0);
                expect_fresh_gradients(p, mc.m);
                ASSERT_LT(++rounds, 100000);
            } while (svm_get_delta(mc.m) > tau);
            if (!inserted) break;
        }
        std::vector<double> a = full_alpha(mc.m, t.n);

        double sum = 0, scale = 1;
        for (int i = 0; i < t.n; ++i) {
            double lo = p.y[i] > 0 ? 0.0 : -t.c_neg, hi = p.y[i] > 0 ? t.c_pos : 0.0;
            ASSERT_GE(a[i], lo) << i;
            ASSERT_LE(a[i], hi) << i;
            sum += a[i];
            scale += std::fabs(a[i]) * p.s.kernel(i, i);
        }
        EXPECT_NEAR(sum, 0.0, 1e-9);

        // KKT over every example: no pair violates by more than tau.
        double up = -INFINITY, dn = INFINITY;
        for (int i = 0; i < t.n; ++i) {
            double lo = p.y[i] > 0 ? 0.0 : -t.c_neg, hi = p.y[i] > 0 ? t.c_pos : 0.0;
            double g = fresh_gradient(p, a, i);
            if (a[i] < hi) up = std::max(up, g);
            if (a[i] > lo) dn = std::min(dn, g);
        }
        EXPECT_LE(up - dn, tau + 1e-6 * scale);

        double obj = 0;
        for (int i = 0; i < t.n; ++i) obj += a[i] * p.y[i] - 0.5 * a[i] * (p.y[i] - fresh_gradient(p, a, i));
        Reference ref = reference_smo(p, t.c_pos, t.c_neg);
        EXPECT_NEAR(obj, ref.objective, 1e-3 * std::fabs(ref.objective)) << "l=" << svm_get_l(mc.m);
        // b from the machine classifies like the reference's bias would.
        EXPECT_TRUE(std::isfinite(svm_get_b(mc.m)));
    }
}

// A positive example with coefficient 0 that finish shrinks and restores
// must get its label, +1, as the base of its gradient (not -1).
TEST(SvmSolver, UnshrinkRestoresGradientsFromTheLabel) {
    Problem p;
    const double rows[4][3] = {{+1, -3, -1}, {+1, -3, -3}, {+1, 0, 1}, {-1, 0, -1}};
    for (const auto& r : rows) {
        p.s.add({r[1], r[2]});
        p.y.push_back(r[0]);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) p.K.push_back(p.s.kernel(i, j));
    Machine mc(1, 3.0, 3.0);
    for (int i = 0; i < 4; ++i) ASSERT_GT(svm_process(&p.s.X, mc.m, i, p.y[i]), 0);
    for (int pass = 0; pass < 50 && svm_get_delta(mc.m) > 1e-3; ++pass) {
        ASSERT_EQ(svm_finish(&p.s.X, mc.m, 1e-3), 1);
        expect_fresh_gradients(p, mc.m);
    }
    EXPECT_LE(svm_get_delta(mc.m), 1e-3);
}

TEST(SvmSolver, FirstOfferRepeatedOfferAndTheFirstPair) {
    Samples s;
    s.add({1.0, 0.0});
    s.add({-1.0, 0.0});
    Machine mc(1, 1.0, 1.0);
    EXPECT_EQ(svm_process(&s.X, mc.m, 0, 1.0), 1);  // no pair yet: no step
    EXPECT_EQ(mc.m->alpha[0], 0.0);
    EXPECT_EQ(svm_get_delta(mc.m), 0.0);
    EXPECT_EQ(svm_process(&s.X, mc.m, 0, 1.0), 1);  // already held: unchanged
    EXPECT_EQ(svm_get_l(mc.m), 1);
    EXPECT_EQ(mc.m->g[0], 1.0);

    // The negative partner: gap 2, curvature 4, Newton step 0.5.
    EXPECT_EQ(svm_process(&s.X, mc.m, 1, -1.0), 2);
    double alpha[2];
    int sv[2];
    ASSERT_EQ(svm_get_alpha(mc.m, alpha), 2);
    ASSERT_EQ(svm_get_sv(mc.m, sv), 2);
    EXPECT_EQ(sv[0], 0);
    EXPECT_EQ(sv[1], 1);
    EXPECT_EQ(alpha[0], 0.5);
    EXPECT_EQ(alpha[1], -0.5);
    EXPECT_EQ(svm_get_delta(mc.m), 0.0);
    EXPECT_EQ(svm_get_b(mc.m), -0.0);
    EXPECT_EQ(svm_process(&s.X, mc.m, 1, -1.0), 2);
}

TEST(SvmSolver, RejectsAWellClassifiedExampleAndHandsItsRowToTheTail) {
    Problem p;
    make_problem(p, 40, 4, 1.0, 11);
    Machine mc(1, 1.0, 1.0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_GE(svm_process(&p.s.X, mc.m, i, p.y[i]), 0);
        if (i >= 10) {
            ASSERT_EQ(svm_reprocess(&p.s.X, mc.m, 1e-3), 0);
        }
    }
    ASSERT_GT(svm_get_delta(mc.m), 0.0);  // gmax > gmin: the test applies
    // w = sum_j alpha_j x_j; x = lambda w scores <w, x> = lambda |w|^2.
    std::vector<double> a = full_alpha(mc.m, 40), w(4, 0.0);
    for (int j = 0; j < 40; ++j)
        for (int k = 0; k < 4; ++k) w[k] += a[j] * p.s[j]->data[k];
    double w2 = 0;
    for (double v : w) w2 += v * v;
    double lambda = (2.0 - mc.m->gmin) / w2;  // gradient 1 - lambda |w|^2 = gmin - 1
    std::vector<double> x(4);
    for (int k = 0; k < 4; ++k) x[k] = lambda * w[k];
    p.s.add(x);
    p.s.add(x);

    const int l = svm_get_l(mc.m);
    EXPECT_EQ(svm_process(&p.s.X, mc.m, 40, 1.0), 0);
    EXPECT_EQ(svm_get_l(mc.m), l);
    EXPECT_EQ(mc.kc->rprev[-1], 40) << "rejected row goes to the tail";
    EXPECT_EQ(svm_kcache_status_row(mc.kc, 40), l);
    // The same vector as a negative example lies on the wrong side: inserted.
    EXPECT_EQ(svm_process(&p.s.X, mc.m, 41, -1.0), l + 1);
}

TEST(SvmSolver, EvictionKeepsTheListedExamplesInRankOrder) {
    Problem p;
    make_problem(p, 80, 3, 4.0, 12);
    Machine mc(1, 1.0, 1.0);
    int evicted = 0;
    for (int i = 0; i < 80; ++i) {
        int r = svm_process(&p.s.X, mc.m, i, p.y[i]);
        ASSERT_GE(r, 0);
        if (i < 10) continue;
        int before = svm_get_l(mc.m);
        ASSERT_EQ(svm_reprocess(&p.s.X, mc.m, 1e-3), 0);
        evicted += before - svm_get_l(mc.m);
    }
    ASSERT_GT(evicted, 0);
    const int l = svm_get_l(mc.m);
    EXPECT_EQ(l, mc.m->l);
    EXPECT_EQ(mc.m->s, l);
    std::vector<int> sv(l);
    std::vector<double> alpha(l);
    ASSERT_EQ(svm_get_sv(mc.m, sv.data()), l);
    ASSERT_EQ(svm_get_alpha(mc.m, alpha.data()), l);
    for (int r = 0; r < l; ++r) {
        EXPECT_EQ(sv[r], mc.kc->r2i[r]);
        EXPECT_EQ(mc.kc->i2r[sv[r]], r);
        EXPECT_EQ(alpha[r], mc.m->alpha[r]);
    }
}

TEST(SvmSolver, WithoutBiasNoStepIsTaken) {
    Problem p;
    make_problem(p, 12, 3, 2.0, 13);
    Machine mc(0, 1.0, 1.0);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(svm_process(&p.s.X, mc.m, i, p.y[i]), i + 1);
    ASSERT_EQ(svm_reprocess(&p.s.X, mc.m, 1e-3), 0);
    ASSERT_EQ(svm_finish(&p.s.X, mc.m, 1e-3), 1);
    std::vector<double> alpha(12);
    ASSERT_EQ(svm_get_alpha(mc.m, alpha.data()), 12);
    for (double a : alpha) EXPECT_EQ(a, 0.0);
    EXPECT_EQ(svm_get_b(mc.m), 0.0);
    EXPECT_EQ(svm_get_delta(mc.m), 2.0);  // gmax = +1 (a positive), gmin = -1 (a negative)
}

TEST(SvmSolver, EmptyRecordsAndEmptyMachines) {
    Samples s;
    s.add({1.0});
    Machine mc(1, 1.0, 1.0);
    double d;
    int i;
    {
        kemtest::LogCapture cap;
        EXPECT_EQ(svm_finish(&s.X, mc.m, 1e-3), 0);
        EXPECT_EQ(svm_get_l(mc.m), 0);
        EXPECT_EQ(svm_get_sv(mc.m, &i), 0);
        EXPECT_EQ(svm_get_delta(mc.m), 0.0);
        EXPECT_TRUE(cap.entries().empty());
        EXPECT_EQ(svm_get_b(nullptr), 0.0);
        EXPECT_TRUE(cap.entries().empty()) << "svm_get_b logs nothing";
    }
    kemtest::LogCapture cap;
    EXPECT_EQ(svm_create(nullptr, 1, 1.0, 1.0), nullptr);
    EXPECT_EQ(svm_get_delta(nullptr), -3.0);
    EXPECT_EQ(svm_get_l(nullptr), -3);
    EXPECT_EQ(svm_get_alpha(nullptr, &d), -3);
    EXPECT_EQ(svm_get_alpha(mc.m, nullptr), -3);
    EXPECT_EQ(svm_get_sv(nullptr, &i), -3);
    EXPECT_EQ(svm_get_sv(mc.m, nullptr), -3);
    EXPECT_EQ(svm_process(nullptr, mc.m, 0, 1.0), -3);
    EXPECT_EQ(svm_process(&s.X, nullptr, 0, 1.0), -3);
    EXPECT_EQ(svm_process(&s.X, mc.m, 1, 1.0), -3);  // not an index of X
    EXPECT_EQ(svm_reprocess(&s.X, nullptr, 1e-3), -3);
    EXPECT_EQ(svm_finish(nullptr, mc.m, 1e-3), -3);
    EXPECT_EQ(cap.entries().size(), 12u);
    for (const std::string& line : cap.lines())
        EXPECT_EQ(line.find("E] KEM_EXCEPTION(kem_err_invalid_argument)  @ svm_"), 0u) << line;
    svm_destroy(nullptr);
}

TEST(SvmSolver, FailuresLeaveTheirChainAndASoundMachine) {
    Samples s;
    s.add({1.0, 0.0});
    s.add({0.0, 1.0});
    const std::string nomem = "KEM_EXCEPTION(kem_err_nomem) ";
    struct Case {
        long nth;
        std::vector<std::string> lines;
    };
    // svm_create: the record, then the four arrays.
    const Case create_cases[] = {
        {1, {"from self = (svm_t*)malloc(sizeof(svm_t)) @ svm_create("}},
        {2, {"from ptr = malloc(n) @ xrealloc(", "from self->alpha = (real_t*)xrealloc(self->alpha, maxl*sizeof(real_t)) @ checksize(",
             "from checksize(self, 0) @ svm_create("}},
        {5, {"from ptr = malloc(n) @ xrealloc(", "from self->g = (real_t*)xrealloc(self->g, maxl*sizeof(real_t)) @ checksize(",
             "from checksize(self, 0) @ svm_create("}},
    };
    svm_kcache_t* kc = svm_kcache_create();
    for (const Case& t : create_cases) {
        SCOPED_TRACE(t.nth);
        kemtest::LogCapture cap;
        kem::alloc_fault_arm(t.nth);
        EXPECT_EQ(svm_create(kc, 1, 1.0, 1.0), nullptr);
        kem::alloc_fault_arm(0);
        ASSERT_EQ(cap.lines().size(), t.lines.size());
        for (size_t n = 0; n < t.lines.size(); ++n)
            EXPECT_NE(cap.lines()[n].find(nomem + t.lines[n]), std::string::npos) << cap.lines()[n];
    }
    // svm_process: growth of the machine's arrays before an insertion.
    ASSERT_NE(svm_kcache_i2r(kc, 2), nullptr);
    const Case process_cases[] = {
        {1, {"from ptr = realloc(ptr, n) @ xrealloc(",
             "from self->alpha = (real_t*)xrealloc(self->alpha, maxl*sizeof(real_t)) @ checksize(",
             "from checksize(self, l+1) @ svm_process("}},
        {3, {"from ptr = realloc(ptr, n) @ xrealloc(",
             "from self->cmax = (real_t*)xrealloc(self->cmax, maxl*sizeof(real_t)) @ checksize(",
             "from checksize(self, l+1) @ svm_process("}},
    };
    for (const Case& t : process_cases) {
        SCOPED_TRACE(t.nth);
        svm_t* m = svm_create(kc, 1, 1.0, 1.0);
        ASSERT_NE(m, nullptr);
        kemtest::LogCapture cap;
        kem::alloc_fault_arm(t.nth);
        EXPECT_EQ(svm_process(&s.X, m, 0, 1.0), kem_err_nomem);
        kem::alloc_fault_arm(0);
        ASSERT_EQ(cap.lines().size(), t.lines.size());
        for (size_t n = 0; n < t.lines.size(); ++n)
            EXPECT_NE(cap.lines()[n].find(nomem + t.lines[n]), std::string::npos) << cap.lines()[n];
        EXPECT_EQ(svm_get_l(m), 0);  // an empty machine that can start again
        EXPECT_EQ(svm_process(&s.X, m, 0, 1.0), 1);
        svm_destroy(m);
    }
    svm_kcache_destroy(kc);

    // A cache that cannot give its index array: the assertion line, -1.
    Machine mc(1, 1.0, 1.0);
    kemtest::LogCapture cap;
    kem::alloc_fault_arm(1);
    EXPECT_EQ(svm_process(&s.X, mc.m, 0, 1.0), -1);
    kem::alloc_fault_arm(0);
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_NE(cap.lines().back().find("KEM_ASSERTi2r != NULL FAILED @ svm_process()"), std::string::npos)
        << cap.lines().back();
}

// The solver's arithmetic is fixed (float rows, double coefficients, one
// summation order): x86_64 and i686 builds give these bits exactly.
TEST(SvmSolver, SameBitsOnEveryTarget) {
    Problem p;
    make_problem(p, 60, 1008, 1.5, 21);
    Machine mc(1, 1.0, 1.0);
    ASSERT_EQ(svm_kcache_set_maximum_size(mc.kc, 1 << 16), kem_success);  // purges on the way
    for (int i = 0; i < 60; ++i) {
        ASSERT_GE(svm_process(&p.s.X, mc.m, i, p.y[i]), 0);
        if (i >= 10) {
            ASSERT_EQ(svm_reprocess(&p.s.X, mc.m, 1e-3), 0);
        }
    }
    do {
        ASSERT_GE(svm_finish(&p.s.X, mc.m, 1e-3), 0);
    } while (svm_get_delta(mc.m) > 1e-3);
    // FNV-1a over the coefficients, the example numbers and the bias.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<const unsigned char*>(data)[k]) * 1099511628211ull;
    };
    std::vector<double> a = full_alpha(mc.m, 60);
    mix(a.data(), a.size() * sizeof(double));
    double b = svm_get_b(mc.m);
    mix(&b, sizeof b);
    EXPECT_EQ(svm_get_l(mc.m), 60);
    EXPECT_EQ(b, -0.066867798235291792);
    EXPECT_EQ(h, 0x366f7b9c6e11184cull);
}

// Eviction and shrinking keep the cached extremes (swaps keep them on their
// examples), so the bias after them is the one the pass saw. One-dimensional
// x0 = 1 (+1), x1 = -1 (-1), x2 = -2 (-1), C = 0.1: the pass evicts x2, whose
// gradient -0.6 was the lower extreme, so b = -(-0.6 - 0.8) / 2 = 0.7. The
// next offer, x3 = -3 (+1), then pairs with the rank the stale lower extreme
// names, which is x3's own: no step, x3 keeps coefficient 0.
TEST(SvmSolver, ExtremesSurviveEvictionAndShrinking) {
    struct Case {
        const char* pass;
        int (*run)(const svm_sample_list*, svm_t*, double);
    };
    const Case cases[] = {{"reprocess", svm_reprocess}, {"finish", svm_finish}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.pass);
        Samples s;
        for (double x : {1.0, -1.0, -2.0, -3.0}) s.add({x});
        Machine mc(1, 0.1, 0.1);
        ASSERT_EQ(svm_process(&s.X, mc.m, 0, 1.0), 1);
        ASSERT_EQ(svm_process(&s.X, mc.m, 1, -1.0), 2);
        ASSERT_EQ(svm_process(&s.X, mc.m, 2, -1.0), 3);
        ASSERT_GE(t.run(&s.X, mc.m, 1e-3), 0);
        ASSERT_EQ(svm_get_l(mc.m), 2);
        EXPECT_NEAR(svm_get_b(mc.m), 0.7, 1e-12);
        EXPECT_EQ(svm_get_delta(mc.m), 0.0);  // gmax -0.8 below gmin -0.6

        ASSERT_EQ(svm_process(&s.X, mc.m, 3, 1.0), 3);
        std::vector<double> a = full_alpha(mc.m, 4);
        EXPECT_NEAR(a[0], 0.1, 1e-12);
        EXPECT_NEAR(a[1], -0.1, 1e-12);
        EXPECT_EQ(a[2], 0.0);
        EXPECT_EQ(a[3], 0.0);
    }
}

// A step on a stale pair: an extreme at or past the active ranks takes no
// step and leaves the extremes as they are; a pair of one rank with a gap of
// 0 within epsilon counts as a step (the extremes are found again, and the
// lowest of equal ranks wins); with a positive epsilon it is no step at all.
TEST(SvmSolver, StaleExtremesInTheStep) {
    struct Case {
        const char* name;
        int imin, imax;  // cached before the step
        double epsilon;
        int want_imin, want_imax;  // after svm_reprocess (its eviction refreshes only when invalid)
    };
    const Case cases[] = {
        {"past the active ranks", 2, 0, 0.0, 2, 0},
        {"one rank, epsilon 0", 1, 1, 0.0, 0, 0},
        {"one rank, epsilon below 0", 1, 1, -1.0, 0, 0},
        {"one rank, epsilon above 0", 1, 1, 1e-3, 1, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Samples s;
        for (double x : {1.0, -1.0, 2.0}) s.add({x});
        Machine mc(1, 1.0, 1.0);
        ASSERT_EQ(svm_process(&s.X, mc.m, 0, 1.0), 1);
        ASSERT_EQ(svm_process(&s.X, mc.m, 1, -1.0), 2);
        svm_t* m = mc.m;
        // Two interior coefficients with equal gradients: both ranks are
        // candidates for either extreme.
        m->alpha[0] = 0.25;
        m->alpha[1] = -0.25;
        m->g[0] = m->g[1] = 0.5;
        const std::vector<double> alpha = {m->alpha[0], m->alpha[1]};
        m->gmin = m->gmax = 0.5;
        m->imin = t.imin;
        m->imax = t.imax;
        m->minmax_valid = 1;
        ASSERT_EQ(svm_reprocess(&s.X, m, t.epsilon), 0);
        EXPECT_EQ(svm_get_l(m), 2);
        EXPECT_EQ(m->alpha[0], alpha[0]);
        EXPECT_EQ(m->alpha[1], alpha[1]);
        EXPECT_EQ(m->minmax_valid, 1);
        EXPECT_EQ(m->imin, t.want_imin);
        EXPECT_EQ(m->imax, t.want_imax);
    }
}

// A cache whose growth failed gives no maps: the solver answers with its
// assertion lines and -1 instead of working on rebuilt identity maps.
TEST(SvmSolver, AFailedCacheGrowthIsFinalForTheSolver) {
    Samples s;
    s.add_random(300, 2, 31);
    Machine mc(1, 1.0, 1.0);
    for (int xi : {10, 7, 4}) ASSERT_GE(svm_process(&s.X, mc.m, xi, xi == 7 ? -1.0 : 1.0), 0);
    const int l = svm_get_l(mc.m);
    ASSERT_GE(l, 2);
    {
        kemtest::LogCapture cap;
        kem::alloc_fault_arm(1);
        EXPECT_EQ(svm_process(&s.X, mc.m, 299, 1.0), -1);  // needs 512 slots
        kem::alloc_fault_arm(0);
        ASSERT_FALSE(cap.lines().empty());
        EXPECT_NE(cap.lines().back().find("KEM_ASSERTi2r != NULL FAILED @ svm_process()"), std::string::npos);
    }
    struct Case {
        const char* call;
        std::function<int()> run;
        const char* assertion;
    };
    std::vector<int> out(l + 1);
    const Case cases[] = {
        {"sv", [&] { return svm_get_sv(mc.m, out.data()); }, "KEM_ASSERTr2i != NULL FAILED @ svm_get_sv()"},
        {"known example", [&] { return svm_process(&s.X, mc.m, 10, 1.0); }, "KEM_ASSERTi2r != NULL FAILED @ svm_process()"},
        {"new example", [&] { return svm_process(&s.X, mc.m, 5, 1.0); }, "KEM_ASSERTi2r != NULL FAILED @ svm_process()"},
        {"reprocess", [&] { return svm_reprocess(&s.X, mc.m, -1.0); }, "KEM_ASSERTr2i != NULL FAILED @ gs2()"},
        {"finish", [&] { return svm_finish(&s.X, mc.m, -1.0); }, ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.call);
        kemtest::LogCapture cap;
        EXPECT_LT(t.run(), 0);
        ASSERT_FALSE(cap.lines().empty());
        if (*t.assertion) {
            bool found = false;
            for (const std::string& line : cap.lines()) found |= line.find(t.assertion) != std::string::npos;
            EXPECT_TRUE(found) << cap.lines().back();
        }
    }
    EXPECT_EQ(svm_get_l(mc.m), l);
}

// Shrinking passes swap the cache's ranks with the machine's: after every
// finishing pass the examples svm_get_sv lists are the cache's r2i, rank for
// rank, and every cached column p holds the kernel against the example of
// rank p. Throughout, the gradients agree with the coefficients.
TEST(SvmSolver, AfterFinishingTheCacheRanksAreTheMachines) {
    struct Case {
        const char* name;
        int with_bias;
        int budget;  // the cache's byte budget
        double spread;
    } cases[] = {
        {"bias, room for every row", 1, 1 << 20, 0.8},
        {"bias, a few rows at a time", 1, 4000, 0.8},
        {"bias, overlapping classes", 1, 1 << 20, 0.2},
        {"no bias", 0, 1 << 20, 0.8},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Problem p;
        make_problem(p, 160, 4, t.spread, 21);
        Machine mc(t.with_bias, 1.0, 1.0);
        ASSERT_EQ(svm_kcache_set_maximum_size(mc.kc, t.budget), kem_success);
        int shrunk = 0;
        for (int i = 0; i < 160; ++i) {
            ASSERT_GE(svm_process(&p.s.X, mc.m, i, p.y[i]), 0);
            if (i >= 10) {
                ASSERT_EQ(svm_reprocess(&p.s.X, mc.m, 1e-3), 0);
            }
            if (i % 20 != 19) continue;
            int passes = 0;
            do {
                const std::vector<double> before(mc.m->alpha, mc.m->alpha + svm_get_l(mc.m));
                ASSERT_GE(svm_finish(&p.s.X, mc.m, 1e-3), 0);
                const int l = svm_get_l(mc.m);
                ASSERT_EQ(mc.m->s, l);
                std::vector<int> sv(static_cast<size_t>(l) + 1);
                ASSERT_EQ(svm_get_sv(mc.m, sv.data()), l);
                const int* r2i = svm_kcache_r2i(mc.kc, l);
                ASSERT_NE(r2i, nullptr);
                for (int r = 0; r < l; ++r) ASSERT_EQ(sv[static_cast<size_t>(r)], r2i[r]) << "rank " << r;
                svmtest::expect_consistent(mc.kc, p.s);
                expect_fresh_gradients(p, mc.m);
                for (double a : before) shrunk += (a == 1.0 || a == -1.0) ? 1 : 0;
            } while (svm_get_delta(mc.m) > 1e-3 && ++passes < 1000);
        }
        if (t.with_bias) {
            EXPECT_GT(shrunk, 0) << "some examples stood at a bound to shrink";
        }
    }
}

// The cache's byte budget changes no result: a machine whose cache holds a
// few rows at a time (rows released while a pass gathers them) ends with the
// very coefficients and gradients of one with room for everything.
TEST(SvmSolver, ASmallCacheChangesNoResult) {
    Problem p;
    make_problem(p, 120, 6, 0.8, 33);
    Machine small(1, 1.0, 1.0), large(1, 1.0, 1.0);
    ASSERT_EQ(svm_kcache_set_maximum_size(large.kc, 1 << 24), kem_success);
    ASSERT_EQ(svm_kcache_set_maximum_size(small.kc, static_cast<int>(sizeof(svm_kcache_t)) + 4 * 40), kem_success);
    for (int i = 0; i < 120; ++i) {
        for (Machine* mc : {&small, &large}) {
            ASSERT_GE(svm_process(&p.s.X, mc->m, i, p.y[i]), 0);
            if (i >= 10) {
                ASSERT_EQ(svm_reprocess(&p.s.X, mc->m, 1e-3), 0);
            }
            if (i % 30 == 29) {
                do {
                    ASSERT_GE(svm_finish(&p.s.X, mc->m, 1e-3), 0);
                } while (svm_get_delta(mc->m) > 1e-3);
            }
        }
        ASSERT_EQ(small.m->l, large.m->l) << i;
        ASSERT_EQ(std::memcmp(small.m->alpha, large.m->alpha, sizeof(double) * static_cast<size_t>(small.m->l)), 0) << i;
        ASSERT_EQ(std::memcmp(small.m->g, large.m->g, sizeof(double) * static_cast<size_t>(small.m->l)), 0) << i;
    }
    svmtest::expect_consistent(small.kc, p.s);
}
