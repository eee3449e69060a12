// Feeds arbitrary bytes to the .y4m reader as if they were a file, and reads
// every frame until the end or the first error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    kemtrack::Y4mReader reader;
    std::string problem;
    if (!reader.open(f, "fuzz.y4m", &problem)) {
        if (problem.compare(0, 9, "fuzz.y4m:") != 0) std::abort();  // every message names the file
        return 0;
    }
    const size_t bytes = kemtrack::frame_bytes(reader.format(), reader.width(), reader.height());
    if (bytes == 0) std::abort();  // an accepted header always describes a usable frame
    kemtrack::Frame frame;
    for (int i = 0; i < 64; ++i) {
        problem.clear();
        kemtrack::ReadResult r = reader.next(&frame, &problem);
        if (r == kemtrack::ReadResult::end) break;
        if (r == kemtrack::ReadResult::error) {
            if (problem.compare(0, 9, "fuzz.y4m:") != 0) std::abort();
            break;
        }
        if (frame.data.size() != bytes || frame.width != reader.width() || frame.height != reader.height())
            std::abort();
    }
    return 0;
}
