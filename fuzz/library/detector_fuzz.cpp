// libFuzzer entry point for the detector: frame preparation, scan, samples, learning.
#include "detector_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kemfuzz::run_detector_input(data, size);
}
