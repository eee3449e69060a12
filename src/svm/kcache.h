// Kernel-row cache of the online SVM: record layout and the helpers the
// solver shares with it.
//
// Rows are indexed by example number, columns by rank: column p of the row of
// example i holds the kernel of i and the example at rank p (r2i[p]). The rows
// that hold data form a circular doubly linked recency list through the
// sentinel index -1 (rnext[-1] = head = most recently used, rprev[-1] = tail);
// a row outside the list links to itself.
#ifndef KEM_SVM_KCACHE_H
#define KEM_SVM_KCACHE_H

#include <cstddef>
#include <cstdint>

#include "kem/kem_svm.h"

struct svm_kcache_t {
    int caller_words[2];  // stored at creation, never read
    int maximum_size;     // byte budget for row data
    int current_size;     // sizeof(svm_kcache_t) + 4 bytes per cached row element
    int slots;            // entries of every per-example array
    int* i2r;             // rank of each example
    int* r2i;             // example at each rank
    int* rsize;           // -1 nothing known, 0 diagonal only, n > 0 columns cached
    float* rdiag;         // kernel of the example with itself (rsize >= 0)
    float** rdata;        // the rows
    int* rnext;           // qnext + 1, so that index -1 is the sentinel
    int* rprev;           // qprev + 1
    int* qnext;           // 1 + slots entries
    int* qprev;           // 1 + slots entries
};

namespace kem {

// Grows (or first allocates) a block through the kem heap; logs and returns
// NULL on failure, leaving ptr untouched.
void* xrealloc(void* ptr, uint64_t n);

// Dot product of n doubles, summed in a fixed order: eight lanes (element k
// goes to lane k % 8 for the first n - n % 8 elements), combined as
// ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)), then the remaining
// elements in order.
double svm_dot(const double* a, const double* b, int n);
// The same over floats, each widened to double (exactly): the sum of the
// widened doubles. For two vectors, over their first n values.
double svm_dot(const float* a, const float* b, int n);
double svm_dot(const svm_vector_t* a, const svm_vector_t* b, int n);

// Four dot products of a with b[0..3], each exactly svm_dot(a, b[k], n).
// svm_dot4_c is the portable reference (the single dot product four times);
// svm_dot4_avx2 and svm_dot4_neon run the four side by side so that their
// additions overlap;
// svm_dot4 picks one from kem::cpu_level().
void svm_dot4_c(const double* a, const double* const b[4], int n, double out[4]);
void svm_dot4_avx2(const double* a, const double* const b[4], int n, double out[4]);
void svm_dot4_neon(const double* a, const double* const b[4], int n, double out[4]);  // 64-bit ARM
void svm_dot4(const double* a, const double* const b[4], int n, double out[4]);
// Eight at once, each exactly svm_dot(a, b[k], n): svm_dot8_avx512 in 512-bit
// registers, for x86_64 machines with AVX-512F (svm_dot8_has_avx512; there
// the AVX2 level takes it, as it takes fused multiply-adds for floats);
// svm_dot8 picks it, or two svm_dot4.
bool svm_dot8_has_avx512();
void svm_dot8_avx512(const double* a, const double* const b[8], int n, double out[8]);
void svm_dot8(const double* a, const double* const b[8], int n, double out[8]);
// The same over floats: each exactly svm_dot(a, b[k], n) of the floats.
void svm_dot4_c(const float* a, const float* const b[4], int n, double out[4]);
void svm_dot4_avx2(const float* a, const float* const b[4], int n, double out[4]);
void svm_dot4_neon(const float* a, const float* const b[4], int n, double out[4]);  // 64-bit ARM
void svm_dot4(const float* a, const float* const b[4], int n, double out[4]);
// The AVX2 float path with fused multiply-adds (the same bits), for machines
// that have them (svm_dot4_has_fma); svm_dot4 takes it there.
bool svm_dot4_has_fma();
void svm_dot4_fma(const float* a, const float* const b[4], int n, double out[4]);

// Work space of a caller's runs of rank swaps (the solver keeps one): kept
// between runs, released by swap_space_release. A zero-filled record is an
// empty one.
struct swap_space {
    int* work;        // 7 * work_slots ints for svm_kcache_swap_batch
    int work_slots;   // the cache's slot count it was made for
    const int* walk_rows;  // between svm_kcache_begin_swaps and _end_swaps: the
    int walk_count;        // rows of the recency list, in its order
};
void swap_space_release(swap_space* space);

// Rank swaps r1[j] <-> r2[j], j = 0 .. count-1 in order, ending the cache
// exactly as that many calls of svm_kcache_swap_rr do, but each row takes the
// pairs as a whole instead of one walk over every row for each pair. A row
// that holds one rank of a pair and not the other is filled in that pair's
// turn, as the one-by-one swaps do, from its diagonal or another row, or cut
// back to the rank it holds. Takes the pairs up to the first whose ranks lie
// beyond the arrays and returns how many it took (0 as well when the work
// space cannot be had: the pairs are then left to svm_kcache_swap_rr).
// Nothing here allocates a row or reports.
int svm_kcache_swap_batch(svm_kcache_t* self, const int* r1, const int* r2, int count, swap_space* space);

// For a run of swaps (svm_kcache_swap_rr_walking, svm_kcache_swap_batch) with no other
// cache call in between: the recency list is copied once into the caller's
// buffer and the swaps walk that array, in the list's order, instead of
// following the links for every pair (one load after another). A swap only
// ever takes a row out of the list (a row cut back to no columns), and such a
// row has no column a later swap could touch, so the copy holds until
// svm_kcache_end_swaps. With more rows than `capacity` the swaps follow the
// list as before.
void svm_kcache_begin_swaps(const svm_kcache_t* self, swap_space* space, int* buffer, int capacity);
void svm_kcache_end_swaps(swap_space* space);
// svm_kcache_swap_rr, walking the copy of svm_kcache_begin_swaps when there is one.
kem_err svm_kcache_swap_rr_walking(svm_kcache_t* self, int r1, int r2, const swap_space* space);

}  // namespace kem

#endif
