// libFuzzer entry point for the image toolkit: records, conversions, warps,
// gray kernels, geometry and fixed-point maths.
#include "image_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kemfuzz::run_image_input(data, size);
}
