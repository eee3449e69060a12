// Allocation-failure injection for tests. Present only in builds compiled with
// KEM_FAULT_INJECTION (the static test library); the released libkem.so has none.
#ifndef KEM_SUPPORT_ALLOC_FAULT_H
#define KEM_SUPPORT_ALLOC_FAULT_H

#if defined(KEM_FAULT_INJECTION)
namespace kem {
// Make the nth allocation from now (1-based) fail; 0 switches injection off.
void alloc_fault_arm(long nth);
// Allocations seen since the last arm.
long alloc_fault_count();
// True while the armed failure has not happened yet.
bool alloc_fault_pending();
// Return address inside the caller of the allocation that failed (nullptr when
// none did): tells allocation sites apart.
const void* alloc_fault_site();
}  // namespace kem
#endif

#endif
