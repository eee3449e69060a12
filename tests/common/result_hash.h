// FNV-1a over 32-bit values: hashes a stream of tracking results so that tests
// can pin it and compare it across builds and CPU levels.
#ifndef KEM_TESTS_RESULT_HASH_H
#define KEM_TESTS_RESULT_HASH_H

#include <cstdint>

#include "kem/kem_object_tracking.h"

namespace kemtest {

constexpr uint64_t kFnvBasis = 1469598103934665603ull;

inline uint64_t fnv1a(uint64_t h, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= static_cast<uint8_t>(v >> (8 * i));
        h *= 1099511628211ull;
    }
    return h;
}

// Folds one result record (is_tracked and the rectangle) into h.
inline uint64_t hash_result(uint64_t h, const kem_object_tracking_result& r) {
    h = fnv1a(h, r.is_tracked);
    h = fnv1a(h, r.rect.left);
    h = fnv1a(h, r.rect.top);
    h = fnv1a(h, r.rect.right);
    return fnv1a(h, r.rect.bottom);
}

}  // namespace kemtest

#endif
