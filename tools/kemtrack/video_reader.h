// Video files, streams and cameras through FFmpeg's libraries: demuxed by
// libavformat (libavdevice for cameras), decoded by libavcodec with frame
// threads, and handed out as NV12 (4:2:0 pictures, re-plated) or YUY2 (4:2:2
// pictures, re-packed); every other pixel format goes through libswscale.
#ifndef KEMTRACK_VIDEO_READER_H
#define KEMTRACK_VIDEO_READER_H

#include <memory>
#include <string>

#include "source.h"

namespace kemtrack {

// Whether kemtrack was built with FFmpeg.
bool have_video();

// "/dev/video0" and the like: a V4L2 camera.
bool is_camera_path(const std::string& path);

struct VideoRequest {
    std::string url;           // a path, a URL, or "-" for standard input
    std::string input_format;  // an FFmpeg input format name ("v4l2"), or empty to probe
    bool have_format = false;  // convert to `format` rather than the picture's own layout
    PixelFormat format = PixelFormat::nv12;
    bool verbose = false;      // FFmpeg's own log lines on standard error
    // Larger pictures are refused, from the container's header when it gives
    // the size, else by the decoder (FFmpeg's own max_pixels).
    long long max_pixels = kDefaultMaxPixels;
};

class VideoSource : public FrameSource {
public:
    VideoSource();
    ~VideoSource() override;
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    bool open(const VideoRequest& request, std::string* problem);

    int width() const override;
    int height() const override;
    PixelFormat format() const override;
    long frame_count() const override;
    bool count_is_exact() const override { return false; }
    ReadResult next(Frame* frame, std::string* problem) override;
    std::string ended_early() const override;

    // Frames per second of the stream (its average, else its base rate) as
    // a fraction; 0/0 when the container gives neither.
    void frame_rate(int* num, int* den) const override;
    // Codec, pixel format and size, e.g. "h264 yuv420p 1920x1080".
    std::string description() const;
    // Set when the picture's odd width or height lost its last column or row.
    bool cropped() const;
    // Degrees (0, 90, 180, 270) by which the stored pictures are turned
    // clockwise to be shown upright (a phone's display matrix); width() and
    // height() and the frames are those of the turned picture.
    int rotation() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace kemtrack

#endif
