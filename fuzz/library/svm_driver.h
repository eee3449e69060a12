// Drives the SVM engine from fuzzer bytes. Two modes:
//  - solver: a cache and a machine (with or without bias, random bounds and
//    budget) fed random vectors and labels through process, reprocess and
//    finish, with the getters read back after each step;
//  - cache: the kernel-row cache alone, with queries, discards, swaps and
//    budget changes at random indices.
// The sample list holds exactly its vectors (capacity = size), so a read of
// an example beyond it is caught.
#ifndef KEM_FUZZ_SVM_DRIVER_H
#define KEM_FUZZ_SVM_DRIVER_H

#include <cmath>
#include <vector>

#include "fuzz_input.h"
#include "kem/kem_svm.h"
#include "svm/kcache.h"
#include "svm/svm.h"
#include "svm/svm_vector.h"

namespace kemfuzz {

namespace svm {

struct Samples {
    ot15_vector::Vector<svm_vector_t*> X = {0, 0, nullptr};
    bool finite = true;  // every element a finite number

    ~Samples() {
        for (int i = 0; i < X.size; ++i) svm_vector_destroy(X[i]);
        X.release();
    }
};

inline bool read_samples(Reader& in, Samples* s) {
    const int dim = in.range(1, 48);
    const int count = in.range(1, 80);
    if (s->X.reserve(count) < 0) return false;
    for (int i = 0; i < count; ++i) {
        svm_vector_t* v = svm_vector_create(dim);
        if (!v) return false;
        // Vectors repeat now and then, as identical windows do.
        if (i > 0 && in.u8() < 16) {
            std::memcpy(v->data, s->X[in.range(0, i - 1)]->data, sizeof(double) * static_cast<size_t>(dim));
        } else {
            const double scale = in.u8() < 240 ? 1.0 : 1e6;
            for (int k = 0; k < dim; ++k) {
                v->data[k] = in.value(scale);
                if (!std::isfinite(v->data[k])) s->finite = false;
            }
        }
        s->X.push_back(v);
    }
    return true;
}

inline double read_label(Reader& in) {
    const uint8_t pick = in.u8();
    if (pick < 120) return 1.0;
    if (pick < 240) return -1.0;
    return in.value(2.0);
}

inline double read_bound(Reader& in) {
    const uint8_t pick = in.u8();
    if (pick < 160) return 1.0;
    if (pick < 240) return (in.u8() + 1) / 64.0;
    return in.value(100.0);
}

inline double read_epsilon(Reader& in) {
    static const double eps[] = {0.001, 0.0, 0.1, 1e-9};
    const uint8_t pick = in.u8();
    return pick < 240 ? eps[pick & 3] : in.value(1.0);
}

// Mostly an example number near the sample count, now and then a wild one;
// wild values that would make the cache grow by gigabytes (and succeed) are
// folded back, those it must refuse (2^30 and more) are kept.
inline int read_index(Reader& in, int count) {
    if (in.u8() < 240) return in.range(-1, count);
    const int v = in.small_or_wild(0, 600);
    return v > 65536 && v < (1 << 30) ? v % 65536 : v;
}

// The rank permutation stays a permutation; after a failed growth the cache
// holds no maps at all.
inline void check_cache(const svm_kcache_t* c) {
    if (c->i2r == nullptr || c->r2i == nullptr) {
        KEM_FUZZ_CHECK(c->i2r == nullptr && c->r2i == nullptr);
        return;
    }
    if (c->slots > 4096) return;
    for (int i = 0; i < c->slots; ++i) {
        KEM_FUZZ_CHECK(c->i2r[i] >= 0 && c->i2r[i] < c->slots);
        KEM_FUZZ_CHECK(c->r2i[c->i2r[i]] == i);
    }
}

inline void check_solver(svm_t* m, const Samples& s, bool exact) {
    const int l = svm_get_l(m);
    KEM_FUZZ_CHECK(l >= 0 && l <= s.X.size);
    std::vector<double> alpha(static_cast<size_t>(l) + 1);
    std::vector<int> sv(static_cast<size_t>(l) + 1);
    KEM_FUZZ_CHECK(svm_get_alpha(m, alpha.data()) == l);
    const int got = svm_get_sv(m, sv.data());
    KEM_FUZZ_CHECK(got == l);
    for (int k = 0; k < l; ++k) {
        KEM_FUZZ_CHECK(sv[k] >= 0 && sv[k] < s.X.size);
        // Within the example's bounds, up to the rounding of one step.
        const double slack = 1e-9 * (1.0 + std::fabs(m->cmin[k]) + std::fabs(m->cmax[k]));
        if (exact) KEM_FUZZ_CHECK(alpha[k] >= m->cmin[k] - slack && alpha[k] <= m->cmax[k] + slack);
    }
    const double delta = svm_get_delta(m);
    if (exact) KEM_FUZZ_CHECK(delta >= 0.0);
    svm_get_b(m);
}

inline void run_solver(Reader& in, Samples& s) {
    svm_kcache_t* cache = svm_kcache_create();
    if (!cache) return;
    svm_kcache_set_maximum_size(cache, in.u8() < 200 ? 1 << 20 : in.small_or_wild(0, 1 << 16));
    const int with_bias = in.u8() < 200 ? 1 : 0;
    const double c_pos = read_bound(in), c_neg = read_bound(in);
    svm_t* m = svm_create(cache, with_bias, c_pos, c_neg);
    // Bounds checks hold only for finite, non-negative bounds and data.
    bool exact = s.finite && std::isfinite(c_pos) && std::isfinite(c_neg) && c_pos >= 0 && c_neg >= 0;
    if (m) {
        for (int step = 0; step < 200 && !in.empty(); ++step) {
            const uint8_t op = in.u8() % 16;
            if (op < 9) {
                const int xi = read_index(in, s.X.size);
                const double y = read_label(in);
                if (!std::isfinite(y)) exact = false;
                const int before = svm_get_l(m);
                const int rc = svm_process(&s.X, m, xi, y);
                if (rc >= 0) KEM_FUZZ_CHECK(rc == 0 || rc == before || rc == before + 1);
                if (xi < 0 || xi >= s.X.size) KEM_FUZZ_CHECK(rc == kem_err_invalid_argument);
            } else if (op < 12) {
                svm_reprocess(&s.X, m, read_epsilon(in));
            } else if (op < 14) {
                const double eps = read_epsilon(in);
                for (int pass = 0; pass < 20; ++pass) {
                    if (svm_finish(&s.X, m, eps) <= 0) break;
                    if (!(svm_get_delta(m) > eps)) break;
                }
            } else if (op == 14) {
                svm_kcache_set_maximum_size(cache, in.small_or_wild(0, 1 << 14));
            } else {
                check_solver(m, s, exact);
            }
            check_cache(cache);
        }
        check_solver(m, s, exact);
        svm_destroy(m);
    }
    svm_kcache_destroy(cache);
}

inline void run_cache(Reader& in, Samples& s) {
    svm_kcache_t* cache = svm_kcache_create();
    if (!cache) return;
    const int n = s.X.size;
    for (int step = 0; step < 200 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 10;
        if (op < 3) {
            const int i = read_index(in, n);
            const int len = in.u8() < 240 ? in.range(-1, n) : read_index(in, 600);
            const float* row = svm_kcache_query_row(cache, &s.X, i, len);
            if (row) {
                KEM_FUZZ_CHECK(i >= 0 && i < n && len >= 1);
                KEM_FUZZ_CHECK(svm_kcache_status_row(cache, i) >= len);
                volatile float sink = 0;
                for (int p = 0; p < len; ++p) sink = sink + row[p];  // every promised column is there
            }
        } else if (op == 3) {
            svm_kcache_discard_row(cache, read_index(in, n));
        } else if (op < 6) {
            svm_kcache_swap_rr(cache, read_index(in, n), read_index(in, n));
        } else if (op < 8) {
            svm_kcache_swap_ri(cache, read_index(in, n), read_index(in, n));
        } else if (op == 8) {
            svm_kcache_set_maximum_size(cache, in.small_or_wild(0, 1 << 12));
        } else {
            const int want = read_index(in, n);
            const int* i2r = svm_kcache_i2r(cache, want);
            const int* r2i = svm_kcache_r2i(cache, want);
            if (i2r && r2i && want > 0) KEM_FUZZ_CHECK(cache->slots >= want);
            svm_kcache_status_row(cache, read_index(in, n));
        }
        check_cache(cache);
    }
    svm_kcache_destroy(cache);
}

}  // namespace svm

inline int run_svm_input(const uint8_t* data, size_t size) {
    CpuCap cap(data, size);
    Reader in(data, size);
    install_quiet_sinks();
    const bool cache_only = in.u8() >= 200;
    svm::Samples samples;
    if (!svm::read_samples(in, &samples)) return 0;
    if (cache_only)
        svm::run_cache(in, samples);
    else
        svm::run_solver(in, samples);
    return 0;
}

}  // namespace kemfuzz

#endif
