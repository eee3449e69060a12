// The SVM and detector engines driven through records declared from their
// published layout only (described_records.h), never through the library's
// own headers: vectors written through `data`, the cache's and the solver's
// fields read where the layout puts them, update jobs read and built by it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "described_records.h"

namespace {

const svm_sample_list* as_samples(const described::list<described::vector*>* X) {
    return reinterpret_cast<const svm_sample_list*>(X);
}
described::kcache* fields(svm_kcache_t* c) { return reinterpret_cast<described::kcache*>(c); }
described::svm* fields(svm_t* m) { return reinterpret_cast<described::svm*>(m); }

// Vectors of one value each, written through the published layout.
struct OneValueSamples {
    std::vector<described::vector*> vectors;
    described::list<described::vector*> X = {};
    explicit OneValueSamples(std::initializer_list<double> values) {
        for (double v : values) {
            described::vector* p = reinterpret_cast<described::vector*>(svm_vector_create(1));
            EXPECT_NE(p, nullptr);
            EXPECT_EQ(p->size, 1);
            p->data[0] = v;
            vectors.push_back(p);
        }
        X.size = X.capacity = static_cast<int32_t>(vectors.size());
        X.data = vectors.data();
    }
    ~OneValueSamples() {
        for (described::vector* p : vectors) svm_vector_destroy(reinterpret_cast<svm_vector_t*>(p));
    }
};

}  // namespace

// Two examples v and -v, labelled +1 and -1: one step of the solver gives
// the coefficients (1 / (2 v^2), -1 / (2 v^2)), and the cached row of the
// first holds its squared value. The solver's and the cache's fields read
// where the layout puts them agree with the query functions.
TEST(DescribedRecords, VectorsWrittenThroughDataTrainTheSolver) {
    struct Case {
        double v;
        double alpha0, alpha1;
        float row0;
    } cases[] = {{1.0, 0.5, -0.5, 1.0f}, {2.0, 0.125, -0.125, 4.0f}, {4.0, 0.03125, -0.03125, 16.0f}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.v);
        OneValueSamples s({t.v, -t.v});
        svm_kcache_t* kc = svm_kcache_create();
        ASSERT_NE(kc, nullptr);
        svm_t* m = svm_create(kc, 1, 1.0, 1.0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(svm_process(as_samples(&s.X), m, 0, +1.0), 1);
        EXPECT_EQ(svm_process(as_samples(&s.X), m, 1, -1.0), 2);
        double alpha[2] = {0, 0};
        ASSERT_EQ(svm_get_alpha(m, alpha), 2);
        EXPECT_EQ(alpha[0], t.alpha0);
        EXPECT_EQ(alpha[1], t.alpha1);
        const float* row = svm_kcache_query_row(kc, as_samples(&s.X), 0, 1);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[0], t.row0);

        const described::svm* f = fields(m);
        EXPECT_EQ(f->kernel, fields(kc));
        EXPECT_EQ(f->with_bias, 1);
        EXPECT_EQ(f->c_pos, 1.0);
        EXPECT_EQ(f->c_neg, 1.0);
        EXPECT_EQ(f->maxl, 256);
        EXPECT_EQ(f->l, 2);
        EXPECT_EQ(f->s, 2);
        EXPECT_EQ(f->alpha[0], t.alpha0);
        EXPECT_EQ(f->alpha[1], t.alpha1);
        EXPECT_EQ(f->cmin[1], -1.0);
        EXPECT_EQ(f->cmax[0], 1.0);
        const double delta = svm_get_delta(m);
        EXPECT_EQ(f->minmax_valid, 1);
        EXPECT_EQ(delta, f->gmax > f->gmin ? f->gmax - f->gmin : 0.0);
        EXPECT_EQ(svm_get_b(m), -(f->gmin + f->gmax) * 0.5);

        const described::kcache* c = fields(kc);
        EXPECT_EQ(c->slots, 256);
        EXPECT_EQ(c->r2i, svm_kcache_r2i(kc, 2));
        EXPECT_EQ(c->i2r, svm_kcache_i2r(kc, 2));
        EXPECT_EQ(c->rdata[0], row);
        EXPECT_EQ(c->rdiag[0], t.row0);
        EXPECT_EQ(c->rsize[0], svm_kcache_status_row(kc, 0));
        svm_destroy(m);
        svm_kcache_destroy(kc);
    }
}

// A new cache as the layout shows it; rows accounted at 4 bytes a column from
// the record's own size, purged from the least recently used down to the
// budget, never the head.
TEST(DescribedRecords, CacheCountsFromItsRecordSize) {
    const int base = static_cast<int>(sizeof(described::kcache));
    struct Case {
        int budget;
        int status[3];  // of rows 0, 1, 2 (1, 2 and 3 columns, queried in that order)
        int current;
    } cases[] = {
        {120, {1, 2, 3}, base + 24},  // the published example (x86_64: 96 + 24 = 120)
        {base + 24, {1, 2, 3}, base + 24},
        {base + 20, {0, 2, 3}, base + 20},
        // The row being filled and the head before it are never purged.
        {base + 10, {0, 2, 3}, base + 20},
        {base, {0, 2, 3}, base + 20},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.budget);
        svm_kcache_t* kc = svm_kcache_create();
        ASSERT_NE(kc, nullptr);
        const described::kcache* c = fields(kc);
        EXPECT_EQ(c->caller_words[0], 0);
        EXPECT_EQ(c->caller_words[1], 0);
        EXPECT_EQ(c->maximum_size, 268435456);
        EXPECT_EQ(c->current_size, base);
        EXPECT_EQ(c->slots, 0);
        EXPECT_EQ(c->i2r, nullptr);
        EXPECT_EQ(c->rdata, nullptr);
        ASSERT_NE(c->qnext, nullptr);
        EXPECT_EQ(c->rnext, c->qnext + 1);
        EXPECT_EQ(c->rprev, c->qprev + 1);
        EXPECT_EQ(c->rnext[-1], -1);
        EXPECT_EQ(c->rprev[-1], -1);

        OneValueSamples s({1.0, 2.0, 3.0});
        ASSERT_EQ(svm_kcache_set_maximum_size(kc, t.budget), kem_success);
        EXPECT_EQ(c->maximum_size, t.budget);
        for (int i = 0; i < 3; ++i) ASSERT_NE(svm_kcache_query_row(kc, as_samples(&s.X), i, i + 1), nullptr);
        if (t.budget != 120 || base == 96) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(svm_kcache_status_row(kc, i), t.status[i]) << i;
            EXPECT_EQ(c->current_size, t.current);
        } else {  // i686: the record is smaller, 120 bytes hold everything
            for (int i = 0; i < 3; ++i) EXPECT_EQ(svm_kcache_status_row(kc, i), i + 1) << i;
        }
        EXPECT_EQ(c->rnext[-1], 2);  // the head: the last row queried
        svm_kcache_destroy(kc);
    }
}

namespace {

const int kW = 160, kH = 120, kObj = 32;

// NV12: a smooth noisy background and a checkered object of its own colour at (ox, oy).
std::vector<uint8_t> scene(int ox, int oy, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> f(kW * kH * 3 / 2);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= ox && x < ox + kObj && y >= oy && y < oy + kObj;
            const int noise = static_cast<int>(rng() % 9) - 4;
            f[y * kW + x] = static_cast<uint8_t>(inside ? (((x - ox) / 4 + (y - oy) / 4) % 2 ? 215 : 45) + noise
                                                        : 70 + x / 4 + y / 8 + noise);
        }
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            const bool inside = 2 * x >= ox && 2 * x < ox + kObj && 2 * y >= oy && 2 * y < oy + kObj;
            f[kW * kH + y * kW + 2 * x] = inside ? 60 : 128;
            f[kW * kH + y * kW + 2 * x + 1] = inside ? 200 : 128;
        }
    return f;
}

template <typename T>
described::list<T> heap_list(const std::vector<T>& values) {
    described::list<T> l;
    l.size = l.capacity = static_cast<int32_t>(values.size());
    l.data = static_cast<T*>(kem_malloc(static_cast<uint32_t>(values.size() * sizeof(T))));
    std::memcpy(l.data, values.data(), values.size() * sizeof(T));
    return l;
}

// A detector record as the layout gives it, zero-filled, initialised on the
// first scene.
struct Detector {
    described::detector d;
    std::vector<uint8_t> frame = scene(30, 30, 1);
    kem_err rc;
    Detector() {
        std::memset(&d, 0, sizeof d);
        srand48(11);
        const ot_recti roi = {30, 30, kObj, kObj};
        rc = sod_initialization(sod(), frame.data(), kW, kH, 1, &roi);
    }
    ~Detector() { sod_destroy(sod()); }
    svm_online_detector* sod() { return reinterpret_cast<svm_online_detector*>(&d); }
};

}  // namespace

// The first job as the layout shows it: its own copies of the frame and of the
// frame's code image, its size, the candidates of 100 pairs.
TEST(DescribedRecords, QueuedJobHoldsItsOwnFrameCopies) {
    Detector t;
    ASSERT_EQ(t.rc, kem_success);
    ASSERT_EQ(t.d.num_jobs, 1);
    const described::updatejob* job = t.d.jobs;
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->width, kW);
    EXPECT_EQ(job->height, kH);
    EXPECT_EQ(job->next, nullptr);
    EXPECT_EQ(job->cursor, 38);
    EXPECT_EQ(job->roi.size, 2 * NSAMPELS);
    EXPECT_EQ(job->features.size, 2 * NSAMPELS);
    EXPECT_EQ(job->labels.size, 2 * NSAMPELS);
    ASSERT_NE(job->color_img, nullptr);
    EXPECT_NE(job->color_img, t.frame.data());
    EXPECT_EQ(std::memcmp(job->color_img, t.frame.data(), t.frame.size()), 0);
    ASSERT_NE(job->ecslbp_img, nullptr);
    ASSERT_NE(t.d.ecslbp, nullptr);
    EXPECT_NE(job->ecslbp_img, t.d.ecslbp);
    EXPECT_EQ(std::memcmp(job->ecslbp_img, t.d.ecslbp, kW * kH), 0);
    EXPECT_EQ(t.d.num_samples, 38);
    EXPECT_EQ(t.d.samples.size, 38);
    ASSERT_NE(t.d.ax_precomputed, nullptr);
    EXPECT_EQ(t.d.ax_precomputed->size, FEATUREVECTOR_SIZE);
    EXPECT_EQ(t.d.support_vectors.size, t.d.sv_coef.size);
    EXPECT_GT(t.d.support_vectors.size, 0);
    EXPECT_EQ(t.d.samples.data[0]->size, FEATUREVECTOR_SIZE);
    // The model is the coefficient-weighted sum of the retained vectors.
    for (int j = 0; j < FEATUREVECTOR_SIZE; j += 101) {
        double w = 0.0;
        for (int k = 0; k < t.d.support_vectors.size; ++k) w += t.d.sv_coef.data[k] * t.d.support_vectors.data[k]->data[j];
        EXPECT_EQ(t.d.ax_precomputed->data[j], w) << j;
    }
}

// A job a caller builds by the layout (record, lists and images from the kem
// heap), put at the tail of the queue: learnt candidate by candidate and
// released by the learning step, every call kem_success.
TEST(DescribedRecords, CallerBuiltJobIsLearnt) {
    struct Case {
        const char* name;
        int pairs;
        bool codes;  // the job brings its code image
    } cases[] = {{"with code image", 12, true}, {"codes recomputed", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Detector t;
        ASSERT_EQ(t.rc, kem_success);
        while (t.d.num_jobs > 0) ASSERT_EQ(sod_online_update(t.sod(), 400, 0), kem_success);
        const std::vector<uint8_t> g = scene(50, 40, 2);
        ASSERT_EQ(sod_set_image(t.sod(), g.data(), kW, kH), kem_success);

        described::updatejob* job = static_cast<described::updatejob*>(kem_calloc(1, sizeof(described::updatejob)));
        ASSERT_NE(job, nullptr);
        std::vector<ot_recti> roi;
        std::vector<int> labels;
        for (int i = 0; i < c.pairs; ++i) {
            roi.push_back({(7 * i) % 100 + 5, 80, kObj, kObj});
            labels.push_back(-1);
            roi.push_back({50 + i % 2, 40 - i % 2, kObj, kObj + i % 3});
            labels.push_back(+1);
        }
        job->cursor = -1;
        job->roi = heap_list(roi);
        job->features = heap_list(std::vector<described::vector*>(roi.size(), nullptr));
        job->labels = heap_list(labels);
        job->color_img = static_cast<unsigned char*>(kem_malloc(static_cast<uint32_t>(g.size())));
        std::memcpy(job->color_img, g.data(), g.size());
        if (c.codes) {
            job->ecslbp_img = static_cast<unsigned char*>(kem_malloc(kW * kH));
            std::memcpy(job->ecslbp_img, t.d.ecslbp, kW * kH);
        }
        job->width = kW;
        job->height = kH;
        job->next = nullptr;
        t.d.jobs = job;
        t.d.num_jobs = 1;

        const int nsv = t.d.support_vectors.size;
        // Enough to start the job (and compute its codes) and learn some.
        ASSERT_EQ(sod_online_update(t.sod(), 20, 0), kem_success);
        ASSERT_EQ(t.d.jobs, job);
        EXPECT_EQ(job->roi.size, 2 * c.pairs + nsv);
        ASSERT_NE(job->ecslbp_img, nullptr);
        int calls = 1;
        while (t.d.num_jobs > 0 && calls < 100) {
            ASSERT_EQ(sod_online_update(t.sod(), 10, 0), kem_success);
            ++calls;
        }
        EXPECT_EQ(t.d.jobs, nullptr);
        EXPECT_EQ(t.d.num_jobs, 0);
        EXPECT_EQ(t.d.num_samples, 2 * c.pairs + nsv);
        EXPECT_EQ(t.d.alphas.size, t.d.num_samples);
        for (int i = 0; i < t.d.num_samples; ++i) EXPECT_EQ(t.d.samples.data[i]->size, FEATUREVECTOR_SIZE) << i;
        ASSERT_NE(t.d.ax_precomputed, nullptr);
        double score = 0.0;
        const ot_recti object = {50, 40, kObj, kObj};
        EXPECT_EQ(sod_classification(t.sod(), g.data(), kW, kH, t.d.ecslbp, &object, &score), 1);
    }
}
