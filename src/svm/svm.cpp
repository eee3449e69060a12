// Online SVM: an incremental two-class dual solver with a linear kernel.
//
// Each offered example is rejected when it is already classified well enough,
// or inserted with coefficient 0 and improved by one two-coordinate step.
// Reprocessing steps on the most violating pair; examples with coefficient 0
// that cannot become useful are evicted. Kernel rows come from the cache.
#include "svm/svm.h"

#include <cstring>

#include "support/report.h"
#include "svm/kcache.h"
#include "svm/svm_vector.h"

using kem::xrealloc;

namespace {

// What svm_create allocates: the record callers see, and behind it the
// solver's own work space for the rank swaps of its eviction and shrinking
// passes (no field of the record points into it).
struct svm_block {
    svm_t record;
    kem::swap_space swaps;
};

kem::swap_space* swap_space_of(svm_t* self) { return &reinterpret_cast<svm_block*>(self)->swaps; }

const real_t largest_float = 3.4028234663852886e38;
const float float_epsilon = 1.1920928955078125e-7f;

inline real_t min2(real_t a, real_t b) { return a < b ? a : b; }

// Recomputes the cached extremes over the active ranks. Strict comparisons:
// among equal gradients the lowest rank wins.
void minmax(svm_t* self) {
    if (self->minmax_valid) return;
    real_t gmin = self->with_bias ? largest_float : 0.0;
    real_t gmax = self->with_bias ? -largest_float : 0.0;
    int imin = -1, imax = -1;
    for (int j = 0; j < self->s; ++j) {
        real_t gj = self->g[j];
        if (gj < gmin && self->alpha[j] > self->cmin[j]) {
            gmin = gj;
            imin = j;
        }
        if (gj > gmax && self->alpha[j] < self->cmax[j]) {
            gmax = gj;
            imax = j;
        }
    }
    self->gmin = gmin;
    self->gmax = gmax;
    self->imin = imin;
    self->imax = imax;
    self->minmax_valid = 1;
}

void release_arrays(svm_t* self) {
    kem_free(self->alpha);
    kem_free(self->cmin);
    kem_free(self->cmax);
    kem_free(self->g);
    self->alpha = self->cmin = self->cmax = self->g = nullptr;
}

#define CHECKSIZE_GROW(field, type, text)                                            \
    do {                                                                            \
        void* p_ = xrealloc(self->field, static_cast<size_t>(maxl) * sizeof(type)); \
        if (!p_) {                                                                  \
            KEM_EXCEPTION(kem_err_nomem, text);                                     \
            goto failed;                                                            \
        }                                                                           \
        self->field = static_cast<type*>(p_);                                       \
    } while (0)

// Resizes the arrays to max(256, n) entries. A failure leaves an empty
// machine without arrays.
kem_err checksize(svm_t* self, int n) {
    int maxl = n > 256 ? n : 256;
    CHECKSIZE_GROW(alpha, real_t, "from self->alpha = (real_t*)xrealloc(self->alpha, maxl*sizeof(real_t))");
    CHECKSIZE_GROW(cmin, real_t, "from self->cmin = (real_t*)xrealloc(self->cmin, maxl*sizeof(real_t))");
    CHECKSIZE_GROW(cmax, real_t, "from self->cmax = (real_t*)xrealloc(self->cmax, maxl*sizeof(real_t))");
    CHECKSIZE_GROW(g, real_t, "from self->g = (real_t*)xrealloc(self->g, maxl*sizeof(real_t))");
    self->maxl = maxl;
    return kem_success;
failed:
    release_arrays(self);
    self->maxl = 0;
    self->l = self->s = 0;
    self->minmax_valid = 0;
    return kem_err_nomem;
}
#undef CHECKSIZE_GROW

// One step on the pair (imin, imax): the coefficient of imax rises by what
// that of imin loses. A negative index is replaced by the cached extreme.
//
// The cached extremes survive eviction and shrinking (swaps keep them on
// their examples), so one may name a rank at or past s: no step is taken on
// it, as there is no row column for it.
int gs2(const svm_sample_list* X, svm_t* self, int imin, int imax, double epsilon) {
    if (imin < 0 || imax < 0) {
        minmax(self);
        if (imin < 0) imin = self->imin;
        if (imax < 0) imax = self->imax;
        if (imin < 0 || imax < 0) return 0;
    }
    const int s = self->s;
    if (imin >= s || imax >= s) return 0;
    real_t gap = self->g[imax] - self->g[imin];
    if (gap < epsilon || gap < 0) return 0;
    if (imin == imax) {
        // A pair of one rank moves nothing, but counts as a step.
        self->minmax_valid = 0;
        return 0;
    }
    real_t step = min2(self->cmax[imax] - self->alpha[imax], self->alpha[imin] - self->cmin[imin]);
    const int* r2i = svm_kcache_r2i(self->kernel, s);
    KEM_ASSERT_RETURN(r2i != NULL);
    const float* rmin = svm_kcache_query_row(self->kernel, X, r2i[imin], s);
    KEM_ASSERT_RETURN(rmin != NULL);
    const float* rmax = svm_kcache_query_row(self->kernel, X, r2i[imax], s);
    KEM_ASSERT_RETURN(rmax != NULL);
    float curvature = rmin[imin] - rmin[imax] + rmax[imax] - rmax[imin];
    if (curvature >= float_epsilon) step = min2(gap / curvature, step);
    self->alpha[imax] += step;
    self->alpha[imin] -= step;
    real_t* g = self->g;
    for (int j = 0; j < s; ++j) g[j] -= step * static_cast<real_t>(rmax[j] - rmin[j]);
    self->minmax_valid = 0;
    return 0;
}

// Exchanges ranks r1 and r2 in the four arrays; the cached extremes keep
// pointing at the same examples. Its own inverse.
void swap_arrays(svm_t* self, int r1, int r2) {
    real_t* arrays[4] = {self->alpha, self->cmin, self->cmax, self->g};
    for (real_t* a : arrays) {
        real_t t = a[r1];
        a[r1] = a[r2];
        a[r2] = t;
    }
    if (self->minmax_valid) {
        if (self->imin == r1)
            self->imin = r2;
        else if (self->imin == r2)
            self->imin = r1;
        if (self->imax == r1)
            self->imax = r2;
        else if (self->imax == r2)
            self->imax = r1;
    }
}

// Exchanges ranks r1 and r2 in the cache and in the four arrays.
kem_err swap(svm_t* self, int r1, int r2) {
    kem_err rc;
    KEM_TRY(rc, kem::svm_kcache_swap_rr_walking(self->kernel, r1, r2, swap_space_of(self)),
            "from svm_kcache_swap_rr(self->kernel, r1, r2)");
    swap_arrays(self, r1, r2);
    return kem_success;
}

// Swaps of one eviction pass, gathered so that the cache takes
// runs of them in one walk over its rows. add() exchanges the arrays at once
// (the pass reads them); flush() hands the pairs to the cache. A pair the
// cache needs on its own goes through swap(), with the array exchanges of it
// and of the later pairs taken back around it, so that a failure leaves
// exactly the state (and the report) of the one-by-one pass.
//
// From the first flush on, the cache walks a copy of its row list for the
// swaps of the pass (svm_kcache_begin_swaps) instead of following its links.
struct swap_batch {
    static constexpr int kPairs = 64;
    static constexpr int kMinRun = 8;
    static constexpr int kRows = 1024;
    int r1[kPairs];
    int r2[kPairs];
    int count = 0;
    kem::swap_space* walking = nullptr;
    int rows[kRows];

    swap_batch() = default;
    swap_batch(const swap_batch&) = delete;
    swap_batch& operator=(const swap_batch&) = delete;
    ~swap_batch() {
        if (walking) kem::svm_kcache_end_swaps(walking);
    }

    // On failure *failed_r2 is the larger rank of the pair that failed.
    kem_err flush(svm_t* self, int* failed_r2) {
        const int n = count;
        count = 0;
        if (n == 0) return kem_success;
        kem::swap_space* space = swap_space_of(self);
        if (!walking) {
            walking = space;
            kem::svm_kcache_begin_swaps(self->kernel, space, rows, kRows);
        }
        // The cache takes the whole run unless it lacks its work space or a
        // rank lies beyond its arrays; then the pairs go one by one, after two
        // short runs all of the rest.
        int done = 0;
        for (int short_runs = 0; done < n && short_runs < 2;) {
            const int m = kem::svm_kcache_swap_batch(self->kernel, r1 + done, r2 + done, n - done, space);
            done += m;
            if (done == n) return kem_success;
            if (m < kMinRun) ++short_runs;
            // Pair `done` on its own, between the array exchanges before and after it.
            for (int j = n - 1; j >= done; --j) swap_arrays(self, r1[j], r2[j]);
            const kem_err rc = swap(self, r1[done], r2[done]);
            if (rc < 0) {
                *failed_r2 = r2[done];
                return rc;
            }
            for (int j = done + 1; j < n; ++j) swap_arrays(self, r1[j], r2[j]);
            ++done;
        }
        for (int j = n - 1; j >= done; --j) swap_arrays(self, r1[j], r2[j]);
        for (; done < n; ++done) {
            const kem_err rc = swap(self, r1[done], r2[done]);
            if (rc < 0) {
                *failed_r2 = r2[done];
                return rc;
            }
        }
        return kem_success;
    }

    kem_err add(svm_t* self, int a, int b, int* failed_r2) {
        swap_arrays(self, a, b);
        r1[count] = a;
        r2[count] = b;
        return ++count == kPairs ? flush(self, failed_r2) : kem_success;
    }
};

void thresholds(svm_t* self, real_t* tmin, real_t* tmax) {
    if (self->with_bias) {
        minmax(self);
        *tmin = self->gmin;
        *tmax = self->gmax;
    } else {
        *tmin = *tmax = 0.0;
    }
}

inline bool evictable(const svm_t* self, int i, real_t tmin, real_t tmax) {
    return self->alpha[i] == 0.0 &&
           ((self->g[i] >= tmax && self->cmax[i] <= 0) || (self->g[i] <= tmin && self->cmin[i] >= 0));
}

// Drops examples with coefficient 0 that lie on the wrong side of the
// extremes: they would only be lowered past a zero bound.
kem_err evict(svm_t* self) {
    real_t tmin, tmax;
    thresholds(self, &tmin, &tmax);
    kem_err rc = kem_success;
    int l = self->l;
    swap_batch batch;
    int failed = 0;
    for (int i = 0; i < l; ++i) {
        if (evictable(self, i, tmin, tmax)) {
            rc = batch.add(self, i--, --l, &failed);
            if (rc < 0) break;
        }
    }
    if (rc >= 0) rc = batch.flush(self, &failed);
    if (rc < 0) {
        self->l = self->s = failed + 1;
        KEM_EXCEPTION(rc, "from swap(self, i--, --l)");
        return rc;
    }
    self->l = self->s = l;
    return kem_success;
}

// Moves examples stuck at a bound beyond the active ranks.
kem_err shrink(svm_t* self) {
    real_t tmin, tmax;
    thresholds(self, &tmin, &tmax);
    kem_err rc = kem_success;
    int s = self->s;
    swap_batch batch;
    int failed = 0;
    for (int i = 0; i < s; ++i) {
        if ((self->g[i] >= tmax && self->alpha[i] >= self->cmax[i]) ||
            (self->g[i] <= tmin && self->alpha[i] <= self->cmin[i])) {
            rc = batch.add(self, i--, --s, &failed);
            if (rc < 0) break;
        }
    }
    if (rc >= 0) rc = batch.flush(self, &failed);
    if (rc < 0) {
        self->s = failed + 1;
        KEM_EXCEPTION(rc, "from swap(self, i--, --s)");
        return rc;
    }
    self->s = s;
    return kem_success;
}

// g[i] -= row[k][i] * a[k] for k = 0 .. N-1 in order, i = s .. l-1: the
// same operations on each gradient as N sweeps one row after another.
template <int N>
void subtract_rows(const svm_t* self, const float* const* row, const real_t* a) {
    real_t* g = self->g;
    for (int i = self->s; i < self->l; ++i) {
        real_t t = g[i];
        for (int k = 0; k < N; ++k) t -= row[k][i] * a[k];
        g[i] = t;
    }
}

// Recomputes the gradients of the shrunk ranks from scratch and makes every
// rank active again.
kem_err unshrink(const svm_sample_list* X, svm_t* self) {
    const int s = self->s, l = self->l;
    if (s >= l) return kem_success;
    real_t* g = self->g;
    // The base of a gradient is the label, which the bounds encode.
    for (int i = s; i < l; ++i) g[i] = self->cmax[i] > 0 ? 1.0 : -1.0;
    svm_kcache_t* kc = self->kernel;
    const int* r2i = svm_kcache_r2i(kc, l);
    KEM_ASSERT_RETURN(r2i != NULL);
    kem_err rc;
    // The rows of the coefficients that are not 0, four at a time: each
    // gradient takes them in rank order as before, in one sweep.
    constexpr int kGroup = 4;
    for (int j = 0; j < l;) {
        int x[kGroup], was_cached[kGroup], n = 0;
        real_t a[kGroup];
        const float* row[kGroup];
        for (; j < l && n < kGroup; ++j) {
            if (self->alpha[j] == 0.0) continue;
            x[n] = r2i[j];
            was_cached[n] = svm_kcache_status_row(kc, x[n]);
            KEM_ASSERT_RETURN(was_cached[n] >= 0);
            row[n] = svm_kcache_query_row(kc, X, x[n], l);
            KEM_ASSERT_RETURN(row[n] != NULL);
            a[n++] = self->alpha[j];
        }
        // A query that grew a row may have released an earlier row of the
        // group (over the byte budget): then the rows go one at a time.
        bool intact = true;
        for (int k = 0; k + 1 < n; ++k) intact = intact && kc->rsize[x[k]] >= l && kc->rdata[x[k]] == row[k];
        if (!intact) {
            for (int k = 0; k < n; ++k) {
                row[k] = svm_kcache_query_row(kc, X, x[k], l);
                KEM_ASSERT_RETURN(row[k] != NULL);
                subtract_rows<1>(self, row + k, a + k);
            }
        } else {
            switch (n) {
            case 4: subtract_rows<4>(self, row, a); break;
            case 3: subtract_rows<3>(self, row, a); break;
            case 2: subtract_rows<2>(self, row, a); break;
            case 1: subtract_rows<1>(self, row, a); break;
            default: break;
            }
        }
        for (int k = 0; k < n; ++k) {
            if (!was_cached[k])
                KEM_TRY(rc, svm_kcache_discard_row(kc, x[k]), "from svm_kcache_discard_row(self->kernel, xj)");
        }
    }
    self->minmax_valid = 0;
    self->s = l;
    return kem_success;
}

}  // namespace

svm_t* svm_create(svm_kcache_t* kernel, int with_bias, double c_pos, double c_neg) {
    if (!kernel) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return nullptr;
    }
    svm_block* block = static_cast<svm_block*>(kem_malloc(sizeof(svm_block)));
    if (!block) {
        KEM_EXCEPTION(kem_err_nomem, "from self = (svm_t*)malloc(sizeof(svm_t))");
        return nullptr;
    }
    std::memset(block, 0, sizeof *block);
    svm_t* self = &block->record;
    self->imin = self->imax = -1;
    self->kernel = kernel;
    self->with_bias = with_bias;
    self->c_pos = c_pos;
    self->c_neg = c_neg;
    kem_err rc = checksize(self, 0);
    if (rc < 0) {
        KEM_EXCEPTION(rc, "from checksize(self, 0)");
        kem_free(block);
        return nullptr;
    }
    return self;
}

void svm_destroy(svm_t* self) {
    if (!self) return;
    release_arrays(self);
    kem::swap_space_release(swap_space_of(self));
    kem_free(reinterpret_cast<svm_block*>(self));
}

int svm_process(const svm_sample_list* X, svm_t* self, int xi, double y) {
    KEM_REFUSE_IF(!X || !self, kem_err_invalid_argument);
    KEM_REFUSE_IF(xi < 0 || xi >= X->size, kem_err_invalid_argument);
    const int* i2r = svm_kcache_i2r(self->kernel, xi + 1);
    KEM_ASSERT_RETURN(i2r != NULL);
    const int l = self->l;
    if (i2r[xi] < l) return l;

    real_t g = y;
    if (l > 0) {
        const float* row = svm_kcache_query_row(self->kernel, X, xi, l);
        KEM_ASSERT_RETURN(row != NULL);
        for (int j = 0; j < l; ++j) g -= row[j] * self->alpha[j];
    }

    bool rejected;
    if (self->with_bias) {
        minmax(self);
        rejected = self->gmax > self->gmin && ((y > 0 && g < self->gmin) || (y < 0 && g > self->gmax));
    } else {
        rejected = y * g < 0;
    }
    kem_err rc;
    if (rejected) {
        KEM_TRY(rc, svm_kcache_discard_row(self->kernel, xi), "from svm_kcache_discard_row(self->kernel, xi)");
        return 0;
    }

    KEM_TRY(rc, checksize(self, l + 1), "from checksize(self, l+1)");
    KEM_TRY(rc, svm_kcache_swap_ri(self->kernel, l, xi), "from svm_kcache_swap_ri(self->kernel, l, xi)");
    self->alpha[l] = 0.0;
    self->g[l] = g;
    if (y > 0) {
        self->cmin[l] = 0.0;
        self->cmax[l] = self->c_pos;
    } else {
        self->cmin[l] = -self->c_neg;
        self->cmax[l] = 0.0;
    }
    self->l = self->s = l + 1;

    // The extremes still describe the ranks before the insertion: the partner
    // of the new example comes from among them.
    if (self->with_bias) {
        if (y > 0) {
            if (gs2(X, self, -1, l, 0) < 0) {
                KEM_ASSERT_FAILED("gs2(X, self, -1, l, 0) >= 0");
                return kem_err_general;
            }
        } else if (gs2(X, self, l, -1, 0) < 0) {
            KEM_ASSERT_FAILED("gs2(X, self, l, -1, 0) >= 0");
            return kem_err_general;
        }
    }
    self->minmax_valid = 0;
    return self->l;
}

int svm_reprocess(const svm_sample_list* X, svm_t* self, double epsilon) {
    KEM_REFUSE_IF(!X || !self, kem_err_invalid_argument);
    if (self->with_bias) {
        int status = gs2(X, self, -1, -1, epsilon);
        KEM_ASSERT_RETURN(status >= 0);
    }
    kem_err rc;
    KEM_TRY(rc, evict(self), "from evict(self)");
    return 0;
}

int svm_finish(const svm_sample_list* X, svm_t* self, double epsilon) {
    KEM_REFUSE_IF(!X || !self, kem_err_invalid_argument);
    int passes = 0;
    kem_err rc;
    if (self->l > 0) {
        passes = 1;
        KEM_TRY(rc, shrink(self), "from shrink(self)");
        if (self->with_bias) {
            int status = gs2(X, self, -1, -1, epsilon);
            KEM_ASSERT_RETURN(status >= 0);
        }
        KEM_TRY(rc, unshrink(X, self), "from unshrink(X, self)");
    }
    KEM_TRY(rc, evict(self), "from evict(self)");
    return passes;
}

int svm_get_l(svm_t* self) {
    KEM_REFUSE_IF(!self, kem_err_invalid_argument);
    return self->l;
}

double svm_get_delta(svm_t* self) {
    if (!self) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return -3.0;
    }
    minmax(self);
    real_t d = self->gmax - self->gmin;
    return d > 0 ? d : 0.0;
}

double svm_get_b(svm_t* self) {
    if (!self || !self->with_bias) return 0.0;
    minmax(self);
    return -(self->gmin + self->gmax) * 0.5;
}

int svm_get_alpha(svm_t* self, double* out) {
    KEM_REFUSE_IF(!self || !out, kem_err_invalid_argument);
    if (self->l > 0) std::memcpy(out, self->alpha, static_cast<size_t>(self->l) * sizeof(double));
    return self->l;
}

int svm_get_sv(svm_t* self, int* out) {
    KEM_REFUSE_IF(!self || !out, kem_err_invalid_argument);
    if (self->l == 0) return 0;  // nothing to copy, and a fresh cache has no array yet
    const int* r2i = svm_kcache_r2i(self->kernel, self->l);
    KEM_ASSERT_RETURN(r2i != NULL);
    for (int r = 0; r < self->l; ++r) out[r] = r2i[r];
    return self->l;
}
