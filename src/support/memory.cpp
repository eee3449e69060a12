// Heap wrappers and aligned allocation.
//
// An aligned block: [underlying allocation][gap of 3 .. A+2 bytes][aligned address ...].
// The 16-bit word just below the aligned address holds d, so that the underlying
// allocation starts at aligned - d - 2.
//
// Test builds (KEM_FAULT_INJECTION) can make the Nth allocation fail; see
// alloc_fault.h. Release builds carry none of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kem/kem_memory.h"
#include "alloc_fault.h"

#if defined(KEM_FAULT_INJECTION)
#include <atomic>

namespace {
// Atomic so that handles on several threads may allocate in test builds too.
std::atomic<long> fault_countdown{0};  // 0: off; n > 0: the nth allocation from now fails
std::atomic<long> fault_counter{0};    // allocations seen since the last arm
std::atomic<const void*> fault_site{nullptr};  // caller of the allocation that failed

bool allocation_fails(const void* caller) {
    fault_counter.fetch_add(1, std::memory_order_relaxed);
    if (fault_countdown.load(std::memory_order_relaxed) <= 0) return false;
    if (fault_countdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    fault_site.store(caller, std::memory_order_relaxed);
    return true;
}
}  // namespace

namespace kem {
void alloc_fault_arm(long nth) {
    fault_countdown = nth;
    fault_counter = 0;
    fault_site = nullptr;
}
long alloc_fault_count() { return fault_counter; }
bool alloc_fault_pending() { return fault_countdown > 0; }
const void* alloc_fault_site() { return fault_site; }
}  // namespace kem
#define KEM_ALLOC_FAILS() allocation_fails(__builtin_return_address(0))
#else
#define KEM_ALLOC_FAILS() false
#endif

namespace {

bool valid_alignment(uint32_t a) { return a >= 1 && a <= 32768 && (a & (a - 1)) == 0; }

void* align_block(void* raw, uint32_t alignment) {
    uintptr_t p = reinterpret_cast<uintptr_t>(raw) + 2 + alignment;
    uint16_t o = static_cast<uint16_t>(p & (alignment - 1));
    uint8_t* aligned = reinterpret_cast<uint8_t*>(p - o);
    uint16_t d = static_cast<uint16_t>(alignment - o);
    std::memcpy(aligned - 2, &d, sizeof(d));
    return aligned;
}

}  // namespace

extern "C" KEM_API void* kem_malloc(uint32_t size) {
    if (KEM_ALLOC_FAILS()) return nullptr;
    return std::malloc(size);
}

extern "C" KEM_API void* kem_realloc(void* ptr, uint32_t size) {
    if (KEM_ALLOC_FAILS()) return nullptr;
    return std::realloc(ptr, size);
}

extern "C" KEM_API void* kem_calloc(uint32_t count, uint32_t size) {
    if (KEM_ALLOC_FAILS()) return nullptr;
    return std::calloc(count, size);
}

extern "C" KEM_API void kem_free(void* ptr) { std::free(ptr); }

extern "C" KEM_API void* kem_malloc_aligned(uint32_t size, uint32_t alignment) {
    if (!valid_alignment(alignment)) return nullptr;
    uint64_t total = static_cast<uint64_t>(size) + alignment + 2;
    if (total > SIZE_MAX) return nullptr;
    if (KEM_ALLOC_FAILS()) return nullptr;
    void* raw = std::malloc(static_cast<size_t>(total));
    if (!raw) return nullptr;
    return align_block(raw, alignment);
}

extern "C" KEM_API void* kem_calloc_aligned(uint32_t count, uint32_t size, uint32_t alignment) {
    if (!valid_alignment(alignment)) return nullptr;
    uint64_t block = static_cast<uint64_t>(size) + alignment + 2;
    uint64_t blocks = count == 0 ? 1 : count;
    if (block > SIZE_MAX || blocks > SIZE_MAX / block) return nullptr;
    if (KEM_ALLOC_FAILS()) return nullptr;
    // count blocks of size + A + 2 bytes from the zeroing allocator; the aligned
    // region (count * size bytes) lies inside them.
    void* raw = std::calloc(static_cast<size_t>(blocks), static_cast<size_t>(block));
    if (!raw) return nullptr;
    return align_block(raw, alignment);
}

extern "C" KEM_API void kem_free_aligned(void* ptr) {
    if (!ptr) return;
    uint8_t* q = static_cast<uint8_t*>(ptr);
    uint16_t d;
    std::memcpy(&d, q - 2, sizeof(d));
    std::free(q - d - 2);
}
