// A sequence of frames read from somewhere: a .y4m file, an image folder, a
// raw file or the generated demo.
#ifndef KEMTRACK_SOURCE_H
#define KEMTRACK_SOURCE_H

#include <memory>
#include <string>

#include "frame.h"

namespace kemtrack {

enum class ReadResult { frame, end, error };

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat format() const = 0;
    // Number of frames, or -1 when it is not known in advance.
    virtual long frame_count() const = 0;
    // Reads the next frame into *frame. On error, *problem holds a one-line
    // message naming the file and what is wrong with it.
    virtual ReadResult next(Frame* frame, std::string* problem) = 0;
};

// Size of a regular file in bytes, or -1 (pipes, terminals, devices).
long long stream_size(FILE* f);

}  // namespace kemtrack

#endif
