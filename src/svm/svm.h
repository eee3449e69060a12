// Online SVM solver record.
//
// The arrays are indexed by rank; the cache maps ranks to example numbers.
// Ranks 0 .. s-1 are active, s .. l-1 are shrunk (only inside svm_finish).
// An example's label is encoded by its bounds: cmax > 0 for a positive
// example, cmin < 0 for a negative one.
#ifndef KEM_SVM_SVM_H
#define KEM_SVM_SVM_H

#include "kem/kem_svm.h"

typedef double real_t;

struct svm_t {
    svm_kcache_t* kernel;  // not owned
    int with_bias;
    real_t c_pos;
    real_t c_neg;
    int maxl;  // capacity of the four arrays
    int s;
    int l;
    real_t* alpha;
    real_t* cmin;
    real_t* cmax;
    real_t* g;  // label - sum_j alpha[j] K(i, j)
    real_t gmin;  // smallest gradient among ranks whose alpha can decrease
    real_t gmax;  // largest gradient among ranks whose alpha can increase
    int imin;
    int imax;
    int minmax_valid;
};

#endif
