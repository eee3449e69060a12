// Test videos made with FFmpeg's libraries from the synthetic scene of
// write_scene_y4m (same frames, same ground truth), and reading a video back.
#ifndef KEMTRACK_TEST_VIDEO_FIXTURES_H
#define KEMTRACK_TEST_VIDEO_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "groundtruth.h"

namespace kemtrack_test {

struct VideoRecipe {
    std::string encoder = "libx264";
    std::string pix_fmt = "yuv420p";  // what the encoder is given
    std::string options;              // encoder options, "key=value:key=value"
    std::string muxer;                // empty: chosen by the file name
    int frames = 24;
    int width = 96, height = 64;
    int rate = 25;
    // Presentation times in milliseconds (a variable rate); empty: 1 / rate apart.
    std::vector<int64_t> times_ms;
    bool faststart = false;  // MP4: the index before the data
    // A display matrix of av_display_rotation_set(angle), as phones write; 0: none.
    int display_angle = 0;
};

// Encodes the scene; returns its ground truth, or nothing (with *problem)
// when the installed libraries cannot make this file.
std::vector<kemtrack::Box> write_scene_video(const std::string& path, const VideoRecipe& recipe, std::string* problem);

struct DecodedVideo {
    int width = 0, height = 0;
    long listed_frames = 0;             // the container's own count
    std::string description;            // codec, pixel format and size: "h264 yuv420p 96x64"
    std::vector<kemtrack::Frame> frames;  // NV12
};

// Decodes every frame of a file; false when it cannot.
bool read_video(const std::string& path, DecodedVideo* out, std::string* problem);

}  // namespace kemtrack_test

#endif
