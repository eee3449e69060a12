/*
 * Reads headerless frames of one fixed size from a file, one per call of next(). open() must
 * succeed first: it stores the geometry that next() uses to size each read, and checks the file
 * length where that is known.
 */
#include "raw_reader.h"

#include "y4m.h"

#include <cerrno>
#include <cstring>

namespace kemtrack {

RawReader::~RawReader() {
    if (file_) std::fclose(file_);
}

bool RawReader::open(const std::string& path, int width, int height, PixelFormat format, std::string* problem) {
    path_ = path;
    width_ = width;
    height_ = height;
    format_ = format;
    std::string size = size_problem(format, width, height);
    if (!size.empty()) {
        *problem = path + ": " + size;
        return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        *problem = path + ": " + std::strerror(errno);
        return false;
    }
    const long long bytes = stream_size(file_);
    // A negative size skips these checks and leaves frames_ at -1, so a stream of unknown length
    // is still accepted.
    if (bytes >= 0) {
        const long long per_frame = static_cast<long long>(frame_bytes(format, width, height));
        if (bytes == 0) {
            *problem = path + ": empty file";
            return false;
        }
        // Without a header, a remainder is the one sign here that the size or format is wrong.
        if (bytes % per_frame != 0) {
            *problem = path + ": " + std::to_string(bytes) + " bytes is not a whole number of " +
                       std::to_string(width) + "x" + std::to_string(height) + " " + format_name(format) +
                       " frames (" + std::to_string(per_frame) + " bytes each); check --size and --format";
            return false;
        }
        frames_ = static_cast<long>(bytes / per_frame);
    }
    return true;
}

ReadResult RawReader::next(Frame* frame, std::string* problem) {
    frame->allocate(format_, width_, height_);
    size_t got = std::fread(frame->data.data(), 1, frame->data.size(), file_);
    // The input ends properly only on a frame boundary, with no bytes read and end of file set.
    // Other short reads, a read error included, are reported as truncated, numbered from 1 as
    // read_ + 1.
    if (got == 0 && std::feof(file_)) return ReadResult::end;
    if (got != frame->data.size()) {
        *problem = path_ + ": frame " + std::to_string(read_ + 1) + ": truncated (" + std::to_string(got) + " of " +
                   std::to_string(frame->data.size()) + " bytes)";
        return ReadResult::error;
    }
    ++read_;
    return ReadResult::frame;
}

}  // namespace kemtrack
