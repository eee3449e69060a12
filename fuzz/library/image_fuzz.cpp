// libFuzzer entry point for the image toolkit: records, conversions, warps,
// gray kernels, geometry and fixed-point maths.
#include "image_driver.h"

// Allocations the sanitizer's allocator cannot serve (above 3 GiB on 32-bit
// x86) fail with an empty pointer, as they do on the device, instead of
// stopping the run: the library's out-of-memory paths get exercised.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kemfuzz::run_image_input(data, size);
}
