// Dense feature vectors and the growable array the detector keeps them in.
#ifndef KEM_SVM_SVM_VECTOR_H
#define KEM_SVM_SVM_VECTOR_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kem/kem_error.h"
#include "kem/kem_memory.h"
#include "kem/kem_svm.h"

// One heap block: the count, then `size` doubles directly behind it (the
// array runs past its declared single element up to size).
struct svm_vector_t {
    int size;
    double data[1];
};

namespace ot15_vector {

// Growable array of trivially copyable elements. A zero-filled record is an
// empty array, so it can live in zero-filled records without construction;
// there is no destructor: release() returns the storage.
template <typename T>
struct Vector {
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved with memcpy");

    int size;
    int capacity;
    T* data;

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + size; }
    const T* begin() const { return data; }
    const T* end() const { return data + size; }
    bool empty() const { return size == 0; }

    // Appends v; when full, grows to 2 * capacity + 10 first. kem_err_nomem
    // (array unchanged) when the larger array cannot be had.
    kem_err push_back(const T& v) {
        const T copy = v;  // v may live in this array's storage, which grow() frees
        if (size >= capacity) {
            const int64_t doubled = 2 * static_cast<int64_t>(capacity) + 10;
            kem_err rc = grow(doubled > INT32_MAX ? INT32_MAX : static_cast<int>(doubled));
            if (rc < 0) return rc;
        }
        data[size++] = copy;
        return kem_success;
    }

    // Makes room for at least n elements without changing size.
    kem_err reserve(int n) { return n > capacity ? grow(n) : kem_success; }

    // Sets the size to n; new elements take the value v.
    kem_err resize(int n, const T& v) {
        if (n < 0) return kem_err_invalid_argument;
        kem_err rc = reserve(n);
        if (rc < 0) return rc;
        for (int i = size; i < n; ++i) data[i] = v;
        size = n;
        return kem_success;
    }

    // Forgets the elements and keeps the storage.
    void clear() { size = 0; }

    // Returns the storage; the array is empty and zero-filled afterwards.
    void release() {
        kem_free(data);
        data = nullptr;
        size = 0;
        capacity = 0;
    }

private:
    kem_err grow(int ncap) {
        if (!data) size = 0;
        // The allocator takes 32-bit sizes: a larger array cannot be had.
        const uint64_t bytes = static_cast<uint64_t>(ncap) * sizeof(T);
        if (ncap <= size || bytes > UINT32_MAX) return kem_err_nomem;
        T* ndata = static_cast<T*>(kem_malloc(static_cast<uint32_t>(bytes)));
        if (!ndata) return kem_err_nomem;
        int keep = size < ncap ? size : ncap;
        if (keep > 0) std::memcpy(ndata, data, static_cast<size_t>(keep) * sizeof(T));
        kem_free(data);
        data = ndata;
        capacity = ncap;
        return kem_success;
    }
};

}  // namespace ot15_vector

#endif
