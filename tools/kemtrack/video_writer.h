// Encoded video out through libavcodec / libavformat: the container from the
// file name's extension, H.264 where an H.264 encoder is installed (else
// MPEG-4 Part 2; VP9 for .webm; H.264 for MPEG-TS, which cannot be asked what
// it holds), frames converted by libswscale to the encoder's pixel format and
// shown at their own times (to the millisecond, from the first one), so a
// variable frame rate stays as it was. A file that was not closed is removed,
// so a failed run never leaves a playable but incomplete video behind.
#ifndef KEMTRACK_VIDEO_WRITER_H
#define KEMTRACK_VIDEO_WRITER_H

#include <memory>
#include <string>

#include "frame.h"

namespace kemtrack {

// Whether libavformat writes files with this name's extension (.mp4, .mkv,
// .webm, .mov, .avi, ...); false without FFmpeg.
bool is_video_file_name(const std::string& path);

struct VideoSettings {
    int width = 0, height = 0;
    int rate_num = 25, rate_den = 1;  // frames per second
    bool full_range = false;
    std::string codec;  // encoder or codec name; empty for the default
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    bool open(const std::string& path, const VideoSettings& settings, std::string* problem);
    bool write(const Frame& frame, std::string* problem);
    bool close(std::string* problem);
    // The encoder in use, e.g. "libx264".
    std::string encoder() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace kemtrack

#endif
