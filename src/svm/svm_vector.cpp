// Dense feature vectors: the count and the elements in one heap block.
#include "svm/svm_vector.h"

#include <cstddef>

#include "support/report.h"

svm_vector_t* svm_vector_create(int size) {
    if (size < 0) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return nullptr;
    }
    // The record already holds one element.
    size_t bytes = sizeof(svm_vector_t) + (size > 0 ? static_cast<size_t>(size - 1) : 0) * sizeof(double);
    svm_vector_t* v = bytes <= UINT32_MAX ? static_cast<svm_vector_t*>(kem_malloc(static_cast<uint32_t>(bytes)))
                                          : nullptr;
    if (!v) {
        KEM_EXCEPTION(kem_err_nomem, "from v = (svm_vector_t*)malloc(sizeof(svm_vector_t) + (size-1)*sizeof(double))");
        return nullptr;
    }
    v->size = size;
    return v;
}

void svm_vector_destroy(svm_vector_t* v) {
    if (!v) return;
    v->size = 0;
    kem_free(v);
}
