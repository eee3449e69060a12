// A sequence of frames read from somewhere: a .y4m file, an image folder, a
// raw file, a video file or camera, or the generated demo.
#ifndef KEMTRACK_SOURCE_H
#define KEMTRACK_SOURCE_H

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
    // Whether frame_count() is exact rather than an estimate (from a file
    // size or a container's duration).
    virtual bool count_is_exact() const { return true; }
    // Reads the next frame into *frame. On error, *problem holds a one-line
    // message naming the file and what is wrong with it.
    virtual ReadResult next(Frame* frame, std::string* problem) = 0;
    // After next() returned end: why the stream ended before the end it
    // announced (a cut file), or empty when it ended where it should.
    virtual std::string ended_early() const { return {}; }
    // Frames per second as a fraction; 0/0 when the source does not say.
    virtual void frame_rate(int* num, int* den) const {
        *num = 0;
        *den = 0;
    }
};

}  // namespace kemtrack

#endif
