// Kernel-row cache: lazily computed, extendable rows of the linear kernel,
// kept consistent across rank swaps and bounded by a least-recently-used purge.
#include "svm/kcache.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "support/cpu.h"
#include "support/report.h"
#include "svm/svm_vector.h"

namespace kem {

void* xrealloc(void* ptr, uint64_t n) {  // 64 bits: a 32-bit size_t product could wrap
    void* p = nullptr;
    bool fits = n <= UINT32_MAX;
    if (!ptr) {
        if (fits) p = kem_malloc(static_cast<uint32_t>(n));
        if (!p) KEM_EXCEPTION(kem_err_nomem, "from ptr = malloc(n)");
    } else {
        if (fits) p = kem_realloc(ptr, static_cast<uint32_t>(n));
        if (!p) KEM_EXCEPTION(kem_err_nomem, "from ptr = realloc(ptr, n)");
    }
    return p;
}

typedef double v2d __attribute__((vector_size(16)));

static inline v2d load2(const double* p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);  // unaligned: vector data sit 4 or 8 bytes into their block
    return v;
}

static inline v2d load2(const float* p) {  // widened exactly
    v2d v = {static_cast<double>(p[0]), static_cast<double>(p[1])};
    return v;
}

// The sum of svm_dot over values of either width (a float widens exactly, so
// the products and sums are those of the widened doubles).
template <typename A, typename B>
static double dot(const A* a, const B* b, int n) {
    // Four two-lane accumulators: s0 = lanes 0,1, s1 = 2,3, s2 = 4,5, s3 = 6,7.
    // Plain C++ vector types: packed SSE2 on x86, scalar code elsewhere, the
    // same sums either way.
    v2d s0 = {0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        s0 += load2(a + i) * load2(b + i);
        s1 += load2(a + i + 2) * load2(b + i + 2);
        s2 += load2(a + i + 4) * load2(b + i + 4);
        s3 += load2(a + i + 6) * load2(b + i + 6);
    }
    v2d t = (s0 + s2) + (s1 + s3);
    double s = t[0] + t[1];
    for (; i < n; ++i) s += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return s;
}

double svm_dot(const double* a, const double* b, int n) { return dot(a, b, n); }
double svm_dot(const float* a, const float* b, int n) { return dot(a, b, n); }

double svm_dot(const svm_vector_t* a, const svm_vector_t* b, int n) { return dot(a->data, b->data, n); }

void svm_dot4_c(const double* a, const double* const b[4], int n, double out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = svm_dot(a, b[k], n);
}

void svm_dot4_c(const float* a, const float* const b[4], int n, double out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = svm_dot(a, b[k], n);
}

void svm_dot4(const double* a, const double* const b[4], int n, double out[4]) {
#if defined(__i386__) || defined(__x86_64__)
    if (cpu_level() >= cpu_level_avx2) return svm_dot4_avx2(a, b, n, out);
#elif defined(__aarch64__)
    if (cpu_level() >= cpu_level_neon) return svm_dot4_neon(a, b, n, out);
#endif
    svm_dot4_c(a, b, n, out);
}

void svm_dot8(const double* a, const double* const b[8], int n, double out[8]) {
#if defined(__i386__) || defined(__x86_64__)
    if (cpu_level() >= cpu_level_avx2 && svm_dot8_has_avx512()) return svm_dot8_avx512(a, b, n, out);
#endif
    svm_dot4(a, b, n, out);
    svm_dot4(a, b + 4, n, out + 4);
}

void svm_dot4(const float* a, const float* const b[4], int n, double out[4]) {
#if defined(__i386__) || defined(__x86_64__)
    if (cpu_level() >= cpu_level_avx2) {
        if (svm_dot4_has_fma()) return svm_dot4_fma(a, b, n, out);
        return svm_dot4_avx2(a, b, n, out);
    }
#elif defined(__aarch64__)
    if (cpu_level() >= cpu_level_neon) return svm_dot4_neon(a, b, n, out);
#endif
    svm_dot4_c(a, b, n, out);
}

}  // namespace kem

using kem::xrealloc;

namespace {

inline int imax2(int a, int b) { return a > b ? a : b; }

// Kernel of examples a and b: the dot product over the length of a's vector
// (never reading past the end of b's).
float kernel_value(const svm_sample_list* X, int a, int b) {
    const svm_vector_t* va = X->data[a];
    const svm_vector_t* vb = X->data[b];
    int n = va->size < vb->size ? va->size : vb->size;
    return static_cast<float>(kem::svm_dot(va, vb, n));
}

void list_unlink(svm_kcache_t* self, int k) {
    int p = self->rprev[k], n = self->rnext[k];
    self->rnext[p] = n;
    self->rprev[n] = p;
    self->rnext[k] = k;
    self->rprev[k] = k;
}

void list_insert_after(svm_kcache_t* self, int at, int k) {
    int n = self->rnext[at];
    self->rprev[k] = at;
    self->rnext[k] = n;
    self->rprev[n] = k;
    self->rnext[at] = k;
}

void release_arrays(svm_kcache_t* self) {
    if (self->rdata) {
        for (int k = 0; k < self->slots; ++k) kem_free(self->rdata[k]);
    }
    kem_free(self->i2r);
    kem_free(self->r2i);
    kem_free(self->rsize);
    kem_free(self->qnext);
    kem_free(self->qprev);
    kem_free(self->rdiag);
    kem_free(self->rdata);
    self->i2r = self->r2i = self->rsize = self->qnext = self->qprev = nullptr;
    self->rnext = self->rprev = nullptr;
    self->rdiag = nullptr;
    self->rdata = nullptr;
}

#define XMINSIZE_GROW(field, type, count, text)                                  \
    do {                                                                         \
        void* p_ = xrealloc(self->field, static_cast<uint64_t>(count) * sizeof(type)); \
        if (!p_) {                                                               \
            KEM_EXCEPTION(kem_err_nomem, text);                                  \
            goto grow_failed;                                                    \
        }                                                                        \
        self->field = static_cast<type*>(p_);                                    \
    } while (0)

// A failed growth leaves the cache without arrays (the sentinel's cells too);
// from then on every operation but destroy refuses.
inline bool failed(const svm_kcache_t* self) { return self->qnext == nullptr; }

// Makes every per-example array hold at least n entries: from 256 slots,
// doubling. A failure releases every row and array and keeps slots: the cache
// is left for destroy only, so that no example number can be mapped again.
kem_err xminsize(svm_kcache_t* self, int n) {
    KEM_REFUSE_IF(failed(self), kem_err_nomem);
    if (n <= self->slots) return kem_success;
    int64_t nl64 = imax2(256, self->slots);
    while (nl64 < n) nl64 *= 2;
    int nl = nl64 > INT32_MAX ? INT32_MAX : static_cast<int>(nl64);
    int old = self->slots;
    XMINSIZE_GROW(i2r, int, nl, "from self->i2r = (int*)xrealloc(self->i2r, nl*sizeof(int))");
    XMINSIZE_GROW(r2i, int, nl, "from self->r2i = (int*)xrealloc(self->r2i, nl*sizeof(int))");
    XMINSIZE_GROW(rsize, int, nl, "from self->rsize = (int*)xrealloc(self->rsize, nl*sizeof(int))");
    XMINSIZE_GROW(qnext, int, 1 + static_cast<int64_t>(nl),
                  "from self->qnext = (int*)xrealloc(self->qnext, (1+nl)*sizeof(int))");
    XMINSIZE_GROW(qprev, int, 1 + static_cast<int64_t>(nl),
                  "from self->qprev = (int*)xrealloc(self->qprev, (1+nl)*sizeof(int))");
    XMINSIZE_GROW(rdiag, float, nl, "from self->rdiag = (float*)xrealloc(self->rdiag, nl*sizeof(float))");
    XMINSIZE_GROW(rdata, float*, nl, "from self->rdata = (float**)xrealloc(self->rdata, nl*sizeof(float*))");
    self->rnext = self->qnext + 1;
    self->rprev = self->qprev + 1;
    if (old == 0) self->rnext[-1] = self->rprev[-1] = -1;  // no row holds data yet
    for (int i = old; i < nl; ++i) {
        self->i2r[i] = self->r2i[i] = i;
        self->rsize[i] = -1;
        self->rnext[i] = self->rprev[i] = i;
        self->rdata[i] = nullptr;
    }
    self->slots = nl;
    return kem_success;
grow_failed:
    // slots is still the old count, which is what the old rdata holds (a
    // failed resize leaves its block untouched).
    release_arrays(self);
    self->current_size = static_cast<int>(sizeof(svm_kcache_t));
    return kem_err_nomem;
}
#undef XMINSIZE_GROW

// Releases rows from the tail towards the head while over budget; the head
// row is never released.
void purge(svm_kcache_t* self) {
    int k = self->rprev[-1];
    while (self->current_size > self->maximum_size && k != -1 && k != self->rnext[-1]) {
        int prev = self->rprev[k];
        if (self->rsize[k] > 0) {
            list_unlink(self, k);
            kem_free(self->rdata[k]);
            self->rdata[k] = nullptr;
            self->current_size -= 4 * self->rsize[k];
            self->rsize[k] = 0;
        }
        k = prev;
    }
}

// Row blocks are allocated in steps of 16 floats: a block holds at least
// row_room(n) floats for a row of n columns, so that a row growing by a few
// columns (as the solver's rows do, one insertion at a time) mostly grows in
// place.
inline uint64_t row_room(int n) { return (static_cast<uint64_t>(n) + 15) / 16 * 16; }

float* row_block(int n) {
    const uint64_t bytes = row_room(n) * sizeof(float);
    return bytes <= UINT32_MAX ? static_cast<float*>(kem_malloc(static_cast<uint32_t>(bytes))) : nullptr;
}

kem_err xextend(svm_kcache_t* self, int i, int nlen) {
    int olen = self->rsize[i];
    if (olen > 0 && static_cast<uint64_t>(nlen) <= row_room(olen)) {
        self->rsize[i] = nlen;
        self->current_size += 4 * (nlen - olen);
        return kem_success;
    }
    float* ndata = row_block(nlen);
    if (!ndata) {
        KEM_EXCEPTION(kem_err_nomem, "from ndata = (float*)malloc(nlen*sizeof(float))");
        return kem_err_nomem;
    }
    if (olen > 0) std::memcpy(ndata, self->rdata[i], static_cast<size_t>(olen) * sizeof(float));
    kem_free(self->rdata[i]);
    self->rdata[i] = ndata;
    self->rsize[i] = nlen;
    self->current_size += 4 * (nlen - olen);
    return kem_success;
}

kem_err xtruncate(svm_kcache_t* self, int k, int nlen) {
    int olen = self->rsize[k];
    if (nlen > 0) {
        float* ndata = row_block(nlen);
        if (!ndata) {
            KEM_EXCEPTION(kem_err_nomem, "from ndata = (float*)malloc(nlen*sizeof(float))");
            return kem_err_nomem;
        }
        std::memcpy(ndata, self->rdata[k], static_cast<size_t>(nlen) * sizeof(float));
        kem_free(self->rdata[k]);
        self->rdata[k] = ndata;
    } else {
        list_unlink(self, k);
        kem_free(self->rdata[k]);
        self->rdata[k] = nullptr;
    }
    self->rsize[k] = nlen;
    self->current_size += 4 * (nlen - olen);
    return kem_success;
}

// Example i1 at rank r1 and example i2 at rank r2 trade ranks. Every cached
// row has its columns r1 and r2 exchanged; a row that covers only one of them
// gets the other's value from its diagonal or from the partner's row, or is
// cut back to the shorter rank.
// The rows that hold data, in recency order: through the copy of
// svm_kcache_begin_swaps when there is one, else along the links.
struct row_walk {
    const svm_kcache_t* self;
    const kem::swap_space* space;  // or null: the links
    int t;
    bool copied() const { return space && space->walk_rows; }
    int first() {
        t = 0;
        if (copied()) return space->walk_count > 0 ? space->walk_rows[0] : -1;
        return self->rnext[-1];
    }
    int next(int k) {
        if (copied()) return ++t < space->walk_count ? space->walk_rows[t] : -1;
        return self->rnext[k];
    }
};

kem_err xswap(svm_kcache_t* self, int i1, int i2, int r1, int r2, const kem::swap_space* space) {
    kem_err rc;
    row_walk walk{self, space, 0};
    for (int k = walk.first(); k != -1;) {
        int next = walk.next(k);
        int n = self->rsize[k];
        int rr = self->i2r[k];
        float* d = self->rdata[k];
        if (r1 < n && r2 < n) {
            float t = d[r1];
            d[r1] = d[r2];
            d[r2] = t;
        } else if (r1 < n && n <= r2) {
            if (rr == r2)
                d[r1] = self->rdiag[k];
            else if (rr < self->rsize[i2] && rr != r1)
                d[r1] = self->rdata[i2][rr];
            else
                KEM_TRY(rc, xtruncate(self, k, r1), "from xtruncate(self, k, r1)");
        } else if (r2 < n && n <= r1) {
            if (rr == r1)
                d[r2] = self->rdiag[k];
            else if (rr < self->rsize[i1] && rr != r2)
                d[r2] = self->rdata[i1][rr];
            else
                KEM_TRY(rc, xtruncate(self, k, r2), "from xtruncate(self, k, r2)");
        }
        k = next;
    }
    self->r2i[r1] = i2;
    self->r2i[r2] = i1;
    self->i2r[i1] = r2;
    self->i2r[i2] = r1;
    return kem_success;
}

}  // namespace

namespace {

// A run of rank swaps over the rows that hold columns past the run's smallest
// rank (the others no pair touches), listed in recency order. Row w is
// `behind` pairs late: the pairs before that index have been applied to it,
// the later ones not yet. A row that holds both ranks or neither of every
// pair it has not taken yet stays behind: its columns are only exchanged, by
// itself, when it is brought up to date. A row that holds one rank of a pair
// and not the other is brought up to date and takes that pair in the pair's
// turn, in recency order, as the one-by-one swaps do, since filling it reads
// another row and cutting it changes what later rows read.
struct swap_run {
    svm_kcache_t* self;
    const int* r1;
    const int* r2;
    int* pos;     // per example: its index below, or -1
    int* row;     // examples of the rows, in recency order
    int* len;     // their lengths (kept equal to rsize)
    int* behind;  // pairs taken
    int* order;   // the indices below by length, shortest first
    int* place;   // where each index stands in order
    int* found;   // the rows a pair finds
    int rows;
    bool falling;    // every pair's second rank is at least its first and below the one before
    bool ordered;    // order and place are kept (long runs)

    // Indices from `order`: those whose rows are longer than `lower` and not
    // longer than `upper`, into found[], in recency order.
    int between(int lower, int upper) {
        if (!ordered) {  // a short run: one look at every row
            int n = 0;
            for (int w = 0; w < rows; ++w) {
                if (len[w] > lower && len[w] <= upper) found[n++] = w;
            }
            return n;
        }
        const auto first_longer = [this](int bound) {
            int a = 0, b = rows;
            while (a < b) {
                const int mid = (a + b) / 2;
                if (len[order[mid]] > bound)
                    b = mid;
                else
                    a = mid + 1;
            }
            return a;
        };
        const int from = first_longer(lower), to = first_longer(upper);
        int n = 0;
        for (int q = from; q < to; ++q) found[n++] = order[q];
        if (n > 1) std::sort(found, found + n);
        return n;
    }

    // Row w, now n long, moved down `order` to its place.
    void shortened(int w, int n) {
        if (!ordered) return;
        int q = place[w];
        while (q > 0 && len[order[q - 1]] > n) {
            order[q] = order[q - 1];
            place[order[q]] = q;
            --q;
        }
        order[q] = w;
        place[w] = q;
    }

    // Applies pairs behind[w] .. upto-1 to row w, which holds both ranks or
    // neither of each of them.
    void catch_up(int w, int upto) {
        const int n = len[w];
        float* d = self->rdata[row[w]];
        int j = behind[w];
        if (falling) {
            // Only the pairs whose second rank lies in the row: the last ones.
            int a = j, b = upto;
            while (a < b) {
                const int mid = (a + b) / 2;
                if (r2[mid] < n)
                    b = mid;
                else
                    a = mid + 1;
            }
            j = a;
        }
        for (; j < upto; ++j) {
            const int a = r1[j], b = r2[j];
            if (a < n && b < n) {
                const float t = d[a];
                d[a] = d[b];
                d[b] = t;
            }
        }
        if (behind[w] < upto) behind[w] = upto;
    }

    // Column c of the row of example i in the turn of pair j (c is neither
    // rank of that pair, so whether i took it yet does not matter).
    float column(int i, int c, int j) {
        const int w = pos[i];
        if (w >= 0) catch_up(w, j);
        return self->rdata[i][c];
    }

    // Row w cut back to n columns (n is below its length). The block is kept.
    void cut(int w, int n) {
        const int k = row[w];
        self->current_size += 4 * (n - self->rsize[k]);
        self->rsize[k] = n;
        len[w] = n;
        shortened(w, n);
        if (n == 0) {
            list_unlink(self, k);
            kem_free(self->rdata[k]);
            self->rdata[k] = nullptr;
        }
    }

    // Pair j for row w, which holds exactly one of its ranks: the lower one,
    // `in`, takes the kernel of the example now at the higher one, `out`.
    void fill(int w, int j, int in, int out, int partner) {
        const int k = row[w];
        const int rr = self->i2r[k];
        catch_up(w, j);
        if (rr == out)
            self->rdata[k][in] = self->rdiag[k];
        else if (rr < self->rsize[partner] && rr != in)
            self->rdata[k][in] = column(partner, rr, j);
        else
            cut(w, in);
        behind[w] = j + 1;
    }
};

bool batch_work(const svm_kcache_t* self, kem::swap_space* space) {
    if (space->work && space->work_slots == self->slots) return true;
    kem_free(space->work);
    space->work = nullptr;
    space->work_slots = 0;
    int* p = static_cast<int*>(kem_malloc(static_cast<uint32_t>(7 * static_cast<uint64_t>(self->slots) * sizeof(int))));
    if (!p) return false;  // no report: the caller takes the pairs one by one
    for (int i = 0; i < self->slots; ++i) p[i] = -1;
    space->work = p;
    space->work_slots = self->slots;
    return true;
}

}  // namespace

void kem::swap_space_release(swap_space* space) {
    kem_free(space->work);
    *space = swap_space{};
}

int kem::svm_kcache_swap_batch(svm_kcache_t* self, const int* r1, const int* r2, int count, swap_space* space) {
    if (!self || !space || count <= 0 || failed(self)) return 0;
    int m = 0, lo = INT_MAX, hi = -1;
    for (; m < count; ++m) {
        const int a = r1[m] < r2[m] ? r1[m] : r2[m];
        const int b = r1[m] < r2[m] ? r2[m] : r1[m];
        if (a < 0 || b >= self->slots) break;
        if (a < lo) lo = a;
        if (b > hi) hi = b;
    }
    if (m == 0 || self->slots > (1 << 26) || !batch_work(self, space)) return 0;  // 28 bytes a slot must fit 32 bits
    int* work = space->work;
    const int slots = self->slots;
    swap_run run{self,         r1,               r2,               work,
                 work + slots, work + 2 * slots, work + 3 * slots, work + 4 * slots,
                 work + 5 * slots, work + 6 * slots, 0,            true,
                 false};
    for (int j = 0; j < m && run.falling; ++j) run.falling = r1[j] <= r2[j] && (j == 0 || r2[j] < r2[j - 1]);
    row_walk walk{self, space, 0};
    for (int k = walk.first(); k != -1; k = walk.next(k)) {
        const int n = self->rsize[k];
        if (n <= lo) continue;
        run.pos[k] = run.rows;
        run.row[run.rows] = k;
        run.len[run.rows] = n;
        run.order[run.rows] = run.rows;
        run.behind[run.rows++] = 0;
    }
    // Sorting the rows by length pays for itself over a long run only.
    run.ordered = m >= 16;
    if (run.ordered) {
        std::sort(run.order, run.order + run.rows, [&run](int a, int b) { return run.len[a] < run.len[b]; });
        for (int q = 0; q < run.rows; ++q) run.place[run.order[q]] = q;
    }
    for (int j = 0; j < m; ++j) {
        const int a = r1[j], b = r2[j];
        const int i1 = self->r2i[a], i2 = self->r2i[b];
        if (a != b) {
            const int found = run.between(a < b ? a : b, a < b ? b : a);
            for (int f = 0; f < found; ++f) {
                const int w = run.found[f];
                if (a < b)
                    run.fill(w, j, a, b, i2);
                else
                    run.fill(w, j, b, a, i1);
            }
        }
        self->r2i[a] = i2;
        self->r2i[b] = i1;
        self->i2r[i1] = b;
        self->i2r[i2] = a;
    }
    // The rows still behind take the rest of the run. Those that hold every
    // rank of it end up with their columns permuted by the run's net
    // permutation, worked out once: column cols[q] takes the value that stood
    // in column cols[from[q]]. They get it in one gather instead of m swaps
    // (which wait on each other where pairs share a rank, as the chains of a
    // shrinking pass do). The values moved are the same either way.
    constexpr int kMaxCols = 128;
    int cols[kMaxCols], from[kMaxCols];
    int ncols = 0;
    const bool gather = m <= kMaxCols / 2;
    if (gather) {
        int at1[kMaxCols / 2], at2[kMaxCols / 2];  // slots of each pair's ranks
        for (int j = 0; j < m; ++j) {
            for (int side = 0; side < 2; ++side) {
                const int r = side == 0 ? r1[j] : r2[j];
                int q = 0;
                while (q < ncols && cols[q] != r) ++q;
                if (q == ncols) cols[ncols++] = r;
                (side == 0 ? at1 : at2)[j] = q;
            }
        }
        for (int q = 0; q < ncols; ++q) from[q] = q;
        for (int j = 0; j < m; ++j) {
            const int t = from[at1[j]];
            from[at1[j]] = from[at2[j]];
            from[at2[j]] = t;
        }
    }
    // The gather as block moves: the columns in ascending order are copied
    // out run by run (stretches of adjacent columns), and written back in
    // segments whose sources are adjacent too. A shrinking pass's chain
    // rotates a stretch of columns: one run out, two segments back.
    int runs = 0, segs = 0;
    int run_at[kMaxCols], run_len[kMaxCols];         // in the copy: from column sorted[run_at]
    int seg_to[kMaxCols], seg_from[kMaxCols], seg_len[kMaxCols];  // column, place in the copy, length
    int sorted[kMaxCols];
    if (gather) {
        int order[kMaxCols], place[kMaxCols];
        for (int q = 0; q < ncols; ++q) order[q] = q;
        std::sort(order, order + ncols, [&cols](int x, int y) { return cols[x] < cols[y]; });
        for (int k = 0; k < ncols; ++k) {
            sorted[k] = cols[order[k]];
            place[order[k]] = k;
        }
        for (int k = 0; k < ncols; ++k) {
            if (k > 0 && sorted[k] == sorted[k - 1] + 1) {
                ++run_len[runs - 1];
            } else {
                run_at[runs] = k;
                run_len[runs++] = 1;
            }
            const int src = place[from[order[k]]];  // where column sorted[k]'s new value sits in the copy
            if (src == k) continue;                 // unchanged
            if (segs > 0 && seg_to[segs - 1] + seg_len[segs - 1] == sorted[k] &&
                seg_from[segs - 1] + seg_len[segs - 1] == src) {
                ++seg_len[segs - 1];
            } else {
                seg_to[segs] = sorted[k];
                seg_from[segs] = src;
                seg_len[segs++] = 1;
            }
        }
    }
    for (int w = 0; w < run.rows; ++w) {
        if (gather && run.behind[w] == 0 && run.len[w] > hi) {
            float* d = self->rdata[run.row[w]];
            float moved[kMaxCols];
            for (int k = 0; k < runs; ++k)
                std::memcpy(moved + run_at[k], d + sorted[run_at[k]], sizeof(float) * static_cast<size_t>(run_len[k]));
            for (int k = 0; k < segs; ++k)
                std::memcpy(d + seg_to[k], moved + seg_from[k], sizeof(float) * static_cast<size_t>(seg_len[k]));
        } else if (run.len[w] > 0) {
            run.catch_up(w, m);
        }
        run.pos[run.row[w]] = -1;
    }
    return m;
}

void kem::svm_kcache_begin_swaps(const svm_kcache_t* self, swap_space* space, int* buffer, int capacity) {
    if (!self || !space || !buffer || failed(self)) return;
    int n = 0;
    for (int k = self->rnext[-1]; k != -1; k = self->rnext[k]) {
        if (n == capacity) return;  // too many rows: the links, as without
        buffer[n++] = k;
    }
    space->walk_rows = buffer;
    space->walk_count = n;
}

void kem::svm_kcache_end_swaps(swap_space* space) {
    if (!space) return;
    space->walk_rows = nullptr;
    space->walk_count = 0;
}

svm_kcache_t* svm_kcache_create(void) {
    svm_kcache_t* self = static_cast<svm_kcache_t*>(kem_malloc(sizeof(svm_kcache_t)));
    if (!self) {
        KEM_EXCEPTION(kem_err_nomem, "from self = (svm_kcache_t*)malloc(sizeof(svm_kcache_t))");
        return nullptr;
    }
    std::memset(self, 0, sizeof *self);
    self->caller_words[0] = self->caller_words[1] = 0;
    self->maximum_size = 256 * 1024 * 1024;
    self->current_size = static_cast<int>(sizeof(svm_kcache_t));
    self->qprev = static_cast<int*>(kem_malloc(sizeof(int)));
    if (!self->qprev) {
        KEM_EXCEPTION(kem_err_nomem, "from self->qprev = (int*)malloc(sizeof(int))");
        kem_free(self);
        return nullptr;
    }
    self->qnext = static_cast<int*>(kem_malloc(sizeof(int)));
    if (!self->qnext) {
        KEM_EXCEPTION(kem_err_nomem, "from self->qnext = (int*)malloc(sizeof(int))");
        kem_free(self->qprev);
        kem_free(self);
        return nullptr;
    }
    self->rnext = self->qnext + 1;
    self->rprev = self->qprev + 1;
    self->rnext[-1] = self->rprev[-1] = -1;
    return self;
}

void svm_kcache_destroy(svm_kcache_t* self) {
    if (!self) return;
    release_arrays(self);
    kem_free(self);
}

kem_err svm_kcache_set_maximum_size(svm_kcache_t* self, int bytes) {
    KEM_REFUSE_IF(!self, kem_err_invalid_argument);
    KEM_REFUSE_IF(failed(self), kem_err_nomem);
    self->maximum_size = bytes;
    purge(self);
    return kem_success;
}

int* svm_kcache_i2r(svm_kcache_t* self, int n) {
    if (!self) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return nullptr;
    }
    kem_err rc = xminsize(self, n);
    if (rc < 0) {
        KEM_EXCEPTION(rc, "from xminsize(self, n)");
        return nullptr;
    }
    return self->i2r;
}

int* svm_kcache_r2i(svm_kcache_t* self, int n) {
    if (!self) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return nullptr;
    }
    kem_err rc = xminsize(self, n);
    if (rc < 0) {
        KEM_EXCEPTION(rc, "from xminsize(self, n)");
        return nullptr;
    }
    return self->r2i;
}

int svm_kcache_status_row(svm_kcache_t* self, int i) {
    KEM_REFUSE_IF(!self || i < 0, kem_err_invalid_argument);
    KEM_REFUSE_IF(failed(self), kem_err_nomem);
    if (i >= self->slots) return 0;
    return self->rsize[i] < 0 ? 0 : self->rsize[i];
}

namespace {

// Kernels of one row still to compute, in groups of eight.
struct row_fill {
    float* d;
    const svm_vector_t* vi;
    int pend[8];
    const double* pend_v[8];
    int npend = 0;

    // The group: eight at once, or fours topped up by repeating the last
    // (one pass of four is quicker than a single dot product).
    void flush() {
        double k[8];
        if (npend == 8) {
            kem::svm_dot8(vi->data, pend_v, vi->size, k);
        } else {
            for (int q0 = 0; q0 < 8 && q0 < npend; q0 += 4) {
                const int count = npend - q0 < 4 ? npend - q0 : 4;
                const double* b[4];
                for (int q = 0; q < 4; ++q) b[q] = pend_v[q0 + (q < count ? q : count - 1)];
                kem::svm_dot4(vi->data, b, vi->size, k + q0);
            }
        }
        for (int q = 0; q < npend; ++q) d[pend[q]] = static_cast<float>(k[q]);
        npend = 0;
    }
    void add(int p, const double* values) {
        pend[npend] = p;
        pend_v[npend++] = values;
        if (npend == 8) flush();
    }
};

}  // namespace

float* svm_kcache_query_row(svm_kcache_t* self, const svm_sample_list* X, int i, int len) {
    if (!self || !X || i < 0 || len < 1 || i >= X->size || !X->data[i]) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return nullptr;
    }
    if (failed(self)) {
        KEM_EXCEPTION(kem_err_nomem, "");
        return nullptr;
    }
    kem_err rc;
    if (i < self->slots && len <= self->rsize[i]) {
        list_unlink(self, i);
    } else {
        if (i >= self->slots || len >= self->slots) {
            rc = xminsize(self, imax2(1 + i, len));
            if (rc < 0) {
                KEM_EXCEPTION(rc, "from xminsize(self, max(1+i,len))");
                return nullptr;
            }
        }
        const svm_vector_t* vi = X->data[i];
        if (self->rsize[i] < 0) {
            self->rdiag[i] = static_cast<float>(kem::svm_dot(vi, vi, vi->size));
            self->rsize[i] = 0;
        }
        int olen = self->rsize[i];
        if (olen < len) {
            // Every column to fill must name an example of X.
            for (int p = olen; p < len; ++p) {
                int j = self->r2i[p];
                if (j >= X->size || !X->data[j]) {
                    KEM_EXCEPTION(kem_err_invalid_argument, "");
                    return nullptr;
                }
            }
            rc = xextend(self, i, len);
            if (rc < 0) {
                KEM_EXCEPTION(rc, "from xextend(self, i, len)");
                return nullptr;
            }
            float* d = self->rdata[i];
            int ri = self->i2r[i];
            row_fill fill{d, vi, {}, {}};
            // Each column is computed on its own, so the order is free: rows
            // of odd examples walk the columns backwards. The solver fills
            // the rows of new examples one after another, each walking every
            // example's vector; turning round at the end finds the vectors the
            // last walk read most recently still in the nearer caches.
            const bool backwards = (i & 1) != 0;
            for (int q = olen; q < len; ++q) {
                const int p = backwards ? olen + len - 1 - q : q;
                int j = self->r2i[p];
                const svm_vector_t* vj = X->data[j];
                if (j == i) {
                    d[p] = self->rdiag[i];
                } else if (ri < self->rsize[j]) {
                    d[p] = self->rdata[j][ri];
                } else if (vj->size < vi->size) {
                    d[p] = kernel_value(X, i, j);
                } else {
                    fill.add(p, vj->data);
                }
            }
            fill.flush();
        }
        list_unlink(self, i);
        purge(self);
    }
    list_insert_after(self, -1, i);
    return self->rdata[i];
}

kem_err svm_kcache_discard_row(svm_kcache_t* self, int i) {
    KEM_REFUSE_IF(!self, kem_err_invalid_argument);
    KEM_REFUSE_IF(failed(self), kem_err_nomem);
    if (i >= 0 && i < self->slots && self->rsize[i] > 0) {
        list_unlink(self, i);
        list_insert_after(self, self->rprev[-1], i);
    }
    return kem_success;
}

// Its lines are those of svm_kcache_swap_rr, whose swap it is.
kem_err kem::svm_kcache_swap_rr_walking(svm_kcache_t* self, int r1, int r2, const swap_space* space) {
    // INT_MAX is no rank any cache can hold (1 + INT_MAX slots).
    if (!self || r1 < 0 || r2 < 0 || r1 == INT_MAX || r2 == INT_MAX) {
        KEM_EXCEPTION_AS("svm_kcache_swap_rr", kem_err_invalid_argument, "");
        return kem_err_invalid_argument;
    }
    kem_err rc = xminsize(self, 1 + imax2(r1, r2));
    if (rc < 0) {
        KEM_EXCEPTION_AS("svm_kcache_swap_rr", rc, "from xminsize(self, 1+max(r1,r2))");
        return rc;
    }
    rc = xswap(self, self->r2i[r1], self->r2i[r2], r1, r2, space);
    if (rc < 0) {
        KEM_EXCEPTION_AS("svm_kcache_swap_rr", rc, "from xswap(self, self->r2i[r1], self->r2i[r2], r1, r2)");
        return rc;
    }
    return kem_success;
}

kem_err svm_kcache_swap_rr(svm_kcache_t* self, int r1, int r2) {
    return kem::svm_kcache_swap_rr_walking(self, r1, r2, nullptr);
}

kem_err svm_kcache_swap_ri(svm_kcache_t* self, int r1, int i2) {
    KEM_REFUSE_IF(!self || r1 < 0 || i2 < 0 || r1 == INT_MAX || i2 == INT_MAX, kem_err_invalid_argument);
    kem_err rc;
    KEM_TRY(rc, xminsize(self, 1 + imax2(r1, i2)), "from xminsize(self, 1+max(r1,i2))");
    KEM_TRY(rc, xswap(self, self->r2i[r1], i2, r1, self->i2r[i2], nullptr),
            "from xswap(self, self->r2i[r1], i2, r1, self->i2r[i2])");
    return kem_success;
}
