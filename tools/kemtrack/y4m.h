// YUV4MPEG2 streams: the header line, the frame lines, a reader that hands out
// 4:2:0 as NV12 and 4:2:2 as YUY2, and a writer for rendered output.
#ifndef KEMTRACK_Y4M_H
#define KEMTRACK_Y4M_H

#include <cstdio>
#include <string>

#include "source.h"

namespace kemtrack {

struct Y4mHeader {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::nv12;
    int rate_num = 25;
    int rate_den = 1;
};

// Largest width or height accepted; larger values are refused as malformed.
constexpr int kMaxDimension = 16384;

// Parses the stream header line without its newline ("YUV4MPEG2 W352 H288 ...").
// On failure *problem says what is wrong.
bool parse_y4m_header(const std::string& line, Y4mHeader* header, std::string* problem);

// Size of a regular file in bytes, or -1 (pipes, terminals, devices).
long long stream_size(FILE* f);

class Y4mReader : public FrameSource {
public:
    // Takes ownership of file (closed by the reader). name is used in messages.
    bool open(FILE* file, const std::string& name, std::string* problem);
    bool open(const std::string& path, std::string* problem);
    ~Y4mReader() override;

    int width() const override { return header_.width; }
    int height() const override { return header_.height; }
    PixelFormat format() const override { return header_.format; }
    long frame_count() const override { return frames_estimate_; }
    bool count_is_exact() const override { return false; }
    void frame_rate(int* num, int* den) const override {
        *num = header_.rate_num;
        *den = header_.rate_den;
    }
    ReadResult next(Frame* frame, std::string* problem) override;

private:
    FILE* file_ = nullptr;
    std::string name_;
    Y4mHeader header_;
    long long size_ = -1;  // stream size when seekable
    long frames_estimate_ = -1;
    long frames_read_ = 0;
    std::vector<uint8_t> planar_;
};

class Y4mWriter {
public:
    // Removes the file unless close() finished it.
    ~Y4mWriter();
    // The frame rate the header gives (25 unless set before open).
    void set_rate(int num, int den) {
        if (num > 0 && den > 0) rate_num_ = num, rate_den_ = den;
    }
    bool open(const std::string& path, int width, int height, PixelFormat format, std::string* problem);
    bool write(const Frame& frame, std::string* problem);
    bool close(std::string* problem);

private:
    int rate_num_ = 25, rate_den_ = 1;
    FILE* file_ = nullptr;
    std::string path_;
    std::vector<uint8_t> planar_;
};

}  // namespace kemtrack

#endif
