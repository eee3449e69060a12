// Online SVM in the detector's setting: 200 examples of 1008 values through a
// 1 MiB kernel-row cache, and the finishing loop that follows.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "kem/kem_log.h"
#include "support/cpu.h"
#include "svm/kcache.h"
#include "svm/svm.h"
#include "svm/svm_vector.h"

namespace {

const int kDim = 1008;
const int kExamples = 200;
// Serves both as the tolerance passed to the solver and as the gap at which finish stops.
const double kTau = 0.001;

// Feature-like vectors: 18 histograms of 48 or 64 bins (alternating), each
// summing to 1. Positives share a pattern, negatives are noise.
struct Set {
    ot15_vector::Vector<svm_vector_t*> X;
    std::vector<double> y;

    // Everything is drawn from one generator in a fixed order, so a seed fully determines the set.
    explicit Set(unsigned seed) : X{} {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<double> pattern(kDim);
        // The product of two uniform draws times 4 lies between 0 and 4 with a mean of 1 and
        // favours small values, so a few bins stand out.
        for (double& p : pattern) p = u(rng) * u(rng) * 4;
        for (int i = 0; i < kExamples; ++i) {
            // Even indices are positive and odd ones negative, 100 of each, so learning sees the
            // classes in turn.
            double label = (i % 2) ? -1.0 : 1.0;
            svm_vector_t* v = svm_vector_create(kDim);
            for (int k = 0; k < kDim; ++k) v->data[k] = u(rng) + (label > 0 ? pattern[k] : 0.0);
            // Starts run 0, 48, 112, 160, 224 and so on. A multiple of 112 opens a 48-bin
            // histogram, the others a 64-bin one; nine such pairs fill the 1008 values exactly.
            for (int start = 0; start < kDim;) {
                int bins = (start % 112) == 0 ? 48 : 64;
                double sum = 0;
                for (int k = start; k < start + bins; ++k) sum += v->data[k];
                for (int k = start; k < start + bins; ++k) v->data[k] /= sum;
                start += bins;
            }
            X.push_back(v);
            y.push_back(label);
        }
    }
    ~Set() {
        // X holds plain pointers, so the vectors are destroyed one by one before the array itself
        // is released.
        for (svm_vector_t* v : X) svm_vector_destroy(v);
        X.release();
    }
};

struct Trained {
    svm_kcache_t* kc;
    svm_t* m;
    // The cache has to exist first, because svm_create takes it; the destructor goes in reverse
    // order.
    Trained() : kc(svm_kcache_create()), m(nullptr) {
        svm_kcache_set_maximum_size(kc, 1 << 20);
        m = svm_create(kc, 1, 1.0, 1.0);
    }
    ~Trained() {
        svm_destroy(m);
        svm_kcache_destroy(kc);
    }
    // The detector's learning pattern: offer each example, reprocess from the
    // eleventh on while the gap is huge.
    void learn(const Set& s) {
        for (int i = 0; i < kExamples; ++i) {
            svm_process(&s.X, m, i, s.y[i]);
            // The first ten examples are offered without reprocessing. From index 10 on, one pass
            // runs for certain and more follow while the gap exceeds 1000.
            if (i >= 10) {
                do {
                    svm_reprocess(&s.X, m, kTau);
                } while (svm_get_delta(m) > 1000.0);
            }
        }
    }
    // Runs at least one pass and returns how many were needed to bring the gap down to kTau.
    int finish(const Set& s) {
        int passes = 0;
        do {
            svm_finish(&s.X, m, kTau);
            ++passes;
        } while (svm_get_delta(m) > kTau);
        return passes;
    }
};

void BM_SvmDot1008(benchmark::State& state) {
    Set s(1);
    for (auto _ : state) benchmark::DoNotOptimize(kem::svm_dot(s.X[0]->data, s.X[1]->data, kDim));
    state.SetItemsProcessed(state.iterations() * kDim);
}
BENCHMARK(BM_SvmDot1008);

// Four float kernels of one row side by side: portable, AVX2, AVX2 with fused
// multiply-adds (arg 0, 1, 2), as a cache row is filled.
void BM_SvmDot4Floats1008(benchmark::State& state) {
    // Vector 0 is the shared left operand; vectors 1 to 4 are the four right operands.
    std::vector<float> v(5 * kDim);
    // Spreads repeatable values over -1 to 0.998: i = 1 leaves the remainder 761, which becomes
    // 0.522.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 2654435761u) % 1000) / 500.0f - 1.0f;
    const float* b[4] = {&v[kDim], &v[2 * kDim], &v[3 * kDim], &v[4 * kDim]};
    const int path = static_cast<int>(state.range(0));
    // Checked before the loop, as running these instructions on a CPU without them would end the
    // process.
    if (path > 0 && kem::cpu_detected_level() < kem::cpu_level_avx2) return state.SkipWithError("no AVX2");
    if (path == 2 && !kem::svm_dot4_has_fma()) return state.SkipWithError("no FMA");
    double out[4];
    for (auto _ : state) {
        if (path == 0) kem::svm_dot4_c(v.data(), b, kDim, out);
        if (path == 1) kem::svm_dot4_avx2(v.data(), b, kDim, out);
        if (path == 2) kem::svm_dot4_fma(v.data(), b, kDim, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 4 * kDim);
}
BENCHMARK(BM_SvmDot4Floats1008)->Arg(0)->Arg(1)->Arg(2);

void BM_SvmProcessReprocess200x1008(benchmark::State& state) {
    kem_log_disable();
    Set s(2);
    int l = 0;
    for (auto _ : state) {
        // Built and destroyed inside the timed body, so this figure includes creating and freeing
        // the cache and the solver.
        Trained t;
        t.learn(s);
        l = svm_get_l(t.m);
    }
    state.counters["support"] = l;
    state.SetItemsProcessed(state.iterations() * kExamples);
    kem_log_enable();
}
BENCHMARK(BM_SvmProcessReprocess200x1008)->Unit(benchmark::kMillisecond);

void BM_SvmFinishLoop200x1008(benchmark::State& state) {
    kem_log_disable();
    Set s(3);
    int passes = 0, l = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Held on the heap so that t.reset() can free it while timing is paused; a plain local
        // would be destroyed after timing resumes.
        std::unique_ptr<Trained> t(new Trained);
        t->learn(s);
        state.ResumeTiming();
        passes = t->finish(s);
        state.PauseTiming();
        l = svm_get_l(t->m);
        t.reset();
        state.ResumeTiming();
    }
    // Both counters hold the last iteration's values; each iteration starts from the same set.
    state.counters["passes"] = passes;
    state.counters["support"] = l;
    kem_log_enable();
}
BENCHMARK(BM_SvmFinishLoop200x1008)->Unit(benchmark::kMillisecond);

}  // namespace
