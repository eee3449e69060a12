// Two's-complement integer arithmetic that wraps instead of overflowing.
//
// The geometry and warp operations are defined on 32-bit (or 64-bit) integers
// whose products may leave the range for extreme inputs; these helpers give
// the wrapped result without undefined behaviour.
#ifndef KEM_TOOLKIT_WRAP_INT_H
#define KEM_TOOLKIT_WRAP_INT_H

#include <cstdint>

namespace kem {

inline int32_t wadd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wsub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wmul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t wneg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

inline int64_t wadd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t wsub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t wmul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Signed division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN
// instead of trapping. b must not be 0.
inline int32_t wdiv(int32_t a, int32_t b) { return b == -1 ? wneg(a) : a / b; }

}  // namespace kem

#endif
