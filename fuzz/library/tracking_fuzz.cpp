// libFuzzer entry point for the public tracking interface.
#include "tracking_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kemfuzz::run_tracking_input(data, size);
}
