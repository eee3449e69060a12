// Raw NV12 or YUY2 frames back to back, with the size given by the caller.
#ifndef KEMTRACK_RAW_READER_H
#define KEMTRACK_RAW_READER_H

#include <cstdio>
#include <string>

#include "source.h"

namespace kemtrack {

class RawReader : public FrameSource {
public:
    ~RawReader() override;
    bool open(const std::string& path, int width, int height, PixelFormat format, std::string* problem);

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    long frame_count() const override { return frames_; }
    ReadResult next(Frame* frame, std::string* problem) override;

private:
    FILE* file_ = nullptr;
    std::string path_;
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::nv12;
    long frames_ = -1;
    long read_ = 0;
};

}  // namespace kemtrack

#endif
