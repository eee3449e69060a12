/* The online SVM engine: dense feature vectors, the kernel-row cache and the
 * incremental two-class solver with a linear kernel.
 *
 * The record types are opaque here; C++ code that needs their layout includes
 * "svm/svm_vector.h" (svm_vector_t, ot15_vector::Vector). The sample list X
 * handed to the cache and the solver is an ot15_vector::Vector of
 * svm_vector_t pointers; element i is the vector of example i. The solver and
 * the cache only read it and never free a vector. */
#ifndef KEM_SVM_H
#define KEM_SVM_H

#include "kem_export.h"
#include "kem_error.h"

typedef struct svm_vector_t svm_vector_t;
typedef struct svm_kcache_t svm_kcache_t;
typedef struct svm_t svm_t;

#ifdef __cplusplus
namespace ot15_vector {
template <typename T>
struct Vector;
}
typedef ot15_vector::Vector<svm_vector_t*> svm_sample_list;
#else
typedef struct svm_sample_list svm_sample_list;
#endif

KEM_BEGIN_DECLS

/* Vectors: count and elements in one heap block; elements uninitialised.
 * Empty result on failure (or for a negative size). Destroy ignores NULL. */
KEM_API svm_vector_t* svm_vector_create(int size);
KEM_API void svm_vector_destroy(svm_vector_t* v);

/* Kernel-row cache. Rows are indexed by example number, columns by rank.
 * The default budget for row data is 256 MiB. */
KEM_API svm_kcache_t* svm_kcache_create(void);
KEM_API void svm_kcache_destroy(svm_kcache_t* self);
/* Stores the byte budget and purges least-recently-used rows down to it. */
KEM_API kem_err svm_kcache_set_maximum_size(svm_kcache_t* self, int bytes);
/* The rank of every example / the example at every rank, with at least n
 * entries; NULL after a failure. */
KEM_API int* svm_kcache_i2r(svm_kcache_t* self, int n);
KEM_API int* svm_kcache_r2i(svm_kcache_t* self, int n);
/* Number of cached columns of example i (0 when unknown); -3 without a cache. */
KEM_API int svm_kcache_status_row(svm_kcache_t* self, int i);
/* Row of example i with at least len columns, or NULL. It becomes the most
 * recently used row and stays valid through the next query. */
KEM_API float* svm_kcache_query_row(svm_kcache_t* self, const svm_sample_list* X, int i, int len);
/* Makes the row of example i the first to be purged; its data stay. */
KEM_API kem_err svm_kcache_discard_row(svm_kcache_t* self, int i);
/* Exchanges the examples at ranks r1 and r2. */
KEM_API kem_err svm_kcache_swap_rr(svm_kcache_t* self, int r1, int r2);
/* Moves example i2 to rank r1 and the example of rank r1 to i2's old rank. */
KEM_API kem_err svm_kcache_swap_ri(svm_kcache_t* self, int r1, int i2);

/* Solver. The cache is used, not owned: destroy it after the solver. */
KEM_API svm_t* svm_create(svm_kcache_t* kernel, int with_bias, double c_pos, double c_neg);
KEM_API void svm_destroy(svm_t* self);
/* Offers example xi with label y (+1 or -1): the new number of examples after
 * an insertion, 0 when rejected, the unchanged number when xi is already in
 * the machine, or a negative code. */
KEM_API int svm_process(const svm_sample_list* X, svm_t* self, int xi, double y);
/* One step on the most violating pair, then eviction; 0 or a negative code. */
KEM_API int svm_reprocess(const svm_sample_list* X, svm_t* self, double epsilon);
/* One finishing pass (shrink, step, unshrink, evict): 1, 0 for an empty
 * machine, or a negative code. Repeat while svm_get_delta() > epsilon. */
KEM_API int svm_finish(const svm_sample_list* X, svm_t* self, double epsilon);
/* Number of examples held; -3 without a machine. */
KEM_API int svm_get_l(svm_t* self);
/* max(0, gmax - gmin); -3.0 without a machine. */
KEM_API double svm_get_delta(svm_t* self);
/* Bias: the score of x is sum_j alpha_j <x_j, x> - b. 0.0 without bias. */
KEM_API double svm_get_b(svm_t* self);
/* Copy the coefficients / example numbers of ranks 0 .. l-1 into out (sized
 * from svm_get_l) and return l; -3 for a missing pointer. */
KEM_API int svm_get_alpha(svm_t* self, double* out);
KEM_API int svm_get_sv(svm_t* self, int* out);

KEM_END_DECLS

#endif
