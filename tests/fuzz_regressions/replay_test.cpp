// Replays every stored fuzz finding and every seed input through the drivers
// the fuzzers use. A driver aborts on a broken invariant; under the sanitizer
// build any out-of-bounds access or undefined behaviour fails the run as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "detector_driver.h"
#include "image_driver.h"
#include "svm_driver.h"
#include "tracking_driver.h"

namespace {

namespace fs = std::filesystem;

using Driver = int (*)(const uint8_t*, size_t);

// A harness couples a driver with the name that also serves as its input subdirectory and as the
// suffix of its test case.
struct Harness {
    const char* name;
    Driver run;
};

const Harness kHarnesses[] = {
    {"tracking", kemfuzz::run_tracking_input},
    {"detector", kemfuzz::run_detector_input},
    {"svm", kemfuzz::run_svm_input},
    {"image", kemfuzz::run_image_input},
};

// Lists regular files directly in dir, without descending. A missing directory yields an empty
// list, so a harness may have no stored findings. Directory iteration has no specified order;
// sorting makes every run replay the inputs alike.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened comes back as an empty vector, just like an empty file.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Replay : public ::testing::TestWithParam<Harness> {};

TEST_P(Replay, StoredFindingsAndSeedsRunClean) {
    const Harness& h = GetParam();
    std::vector<fs::path> inputs = files_in(fs::path(KEM_FUZZ_REGRESSION_INPUTS) / h.name);
    const std::vector<fs::path> seeds = files_in(fs::path(KEM_FUZZ_SEED_CORPUS) / h.name);
    // Seeds are mandatory: otherwise a wrong corpus path would leave the loop with nothing to run
    // and the test would pass.
    ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << h.name;
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.string());
        const std::vector<uint8_t> bytes = read_file(p);
        // EXPECT, unlike ASSERT, lets the remaining inputs run after a failure.
        EXPECT_EQ(h.run(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, Replay, ::testing::ValuesIn(kHarnesses),
                         [](const ::testing::TestParamInfo<Harness>& info) { return std::string(info.param.name); });

}  // namespace
