// Helpers for the kemtrack tests: temporary folders, small files, a short
// synthetic sequence on disk, and running the built kemtrack binary.
#ifndef KEMTRACK_TEST_FIXTURES_H
#define KEMTRACK_TEST_FIXTURES_H

#include <string>
#include <vector>

#include "frame.h"
#include "groundtruth.h"

namespace kemtrack_test {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
std::vector<std::string> lines_of(const std::string& text);

struct RunResult {
    int code;
    std::string out;
    std::string err;
};

// Runs the kemtrack binary with args (no shell interpretation of the args)
// in folder cwd, with standard input from stdin_file when one is given. With
// file_size_limit, no file the run writes may grow past that many bytes (a
// write beyond fails, as on a full disk).
RunResult run_kemtrack(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& stdin_file = std::string(), long file_size_limit = 0);

// Writes a kem_scene sequence (moving textured object) of `frames` frames as
// .y4m and returns its ground truth.
std::vector<kemtrack::Box> write_scene_y4m(const std::string& path, int frames, kemtrack::PixelFormat format,
                                           int width = 96, int height = 64);

// A JPEG of w x h (flat at the first pixels, noisy after them, so that its
// compressed data is long); empty when built without libjpeg.
std::string encode_jpeg(int w, int h);

}  // namespace kemtrack_test

#endif
