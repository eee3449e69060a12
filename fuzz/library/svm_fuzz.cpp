// libFuzzer entry point for the SVM: solver and kernel-row cache.
#include "svm_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kemfuzz::run_svm_input(data, size);
}
