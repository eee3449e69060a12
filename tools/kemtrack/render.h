// Rendered output: every frame with the tracker's box (green while tracked,
// red when lost) and the ground truth (yellow), as a .y4m file or as numbered
// PNG images in a folder.
#ifndef KEMTRACK_RENDER_H
#define KEMTRACK_RENDER_H

#include <string>
#include <vector>

#include "groundtruth.h"
#include "y4m.h"

namespace kemtrack {

class Renderer {
public:
    // path ending in .y4m: one video file; anything else: a folder that gets
    // 0001.png, 0002.png, ...
    bool open(const std::string& path, int width, int height, PixelFormat format, std::string* problem);
    bool write(const Frame& frame, const kem_rect& box, bool tracked, const Box* truth, std::string* problem);
    bool close(std::string* problem);

private:
    bool y4m_ = false;
    std::string path_;
    Y4mWriter writer_;
    long index_ = 0;
    Frame canvas_;
    std::vector<uint8_t> rgb_;
};

bool has_extension(const std::string& path, const std::string& ext);

}  // namespace kemtrack

#endif
