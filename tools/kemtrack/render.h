// Rendered output: every frame with the tracker's box (green while tracked,
// red and dashed when lost) and its confidence above it, and the ground truth
// (yellow): a video file (.mp4, .mkv, .webm, ... through libavcodec), a .y4m
// file, or numbered PNG images in a folder.
#ifndef KEMTRACK_RENDER_H
#define KEMTRACK_RENDER_H

#include <memory>
#include <string>
#include <vector>

#include "groundtruth.h"
#include "video_writer.h"
#include "y4m.h"

namespace kemtrack {

struct RenderSettings {
    int rate_num = 25, rate_den = 1;  // frames per second of the source
    bool full_range = true;           // the frames' YUV range
    std::string codec;                // video files: encoder or codec name
};

// A render that is not closed (a failed run) is removed: the video file, the
// .y4m file, or the PNG images written into the folder (and the folder when
// the run created it).
class Renderer {
public:
    enum class Kind { video, y4m, png_folder };

    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // By the path: an extension libavformat writes -> video file; .y4m ->
    // YUV4MPEG2; anything else: a folder that gets 0001.png, 0002.png, ...
    static Kind kind_of(const std::string& path);

    bool open(const std::string& path, int width, int height, PixelFormat format, const RenderSettings& settings,
              std::string* problem);
    bool write(const Frame& frame, const kem_rect& box, bool tracked, int confidence, const Box* truth,
               std::string* problem);
    bool close(std::string* problem);
    Kind kind() const { return kind_; }
    std::string encoder() const { return video_ ? video_->encoder() : std::string(); }

private:
    std::string png_name(long index) const;  // PATH/0001.png, ...

    Kind kind_ = Kind::png_folder;
    std::string path_;
    Y4mWriter writer_;
    std::unique_ptr<VideoWriter> video_;
    long index_ = 0;
    bool made_folder_ = false;
    bool closed_ = false;
    Frame canvas_;
    std::vector<uint8_t> rgb_;
};

bool has_extension(const std::string& path, const std::string& ext);

}  // namespace kemtrack

#endif
