// libFuzzer entry point for the SVM: solver and kernel-row cache.
#include "svm_driver.h"

// Allocations the sanitizer's allocator cannot serve (above 3 GiB on 32-bit
// x86) fail with an empty pointer, as they do on the device, instead of
// stopping the run: the library's out-of-memory paths get exercised.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kemfuzz::run_svm_input(data, size);
}
