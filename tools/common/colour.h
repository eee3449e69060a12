// RGB pictures to and from frames, through the library's own converters:
// full-range BT.601 for frames marked full range (still images), studio range
// for the others (video).
#ifndef KEMTRACK_COLOUR_H
#define KEMTRACK_COLOUR_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"

namespace kemtrack {

// Packed 8-bit RGB of width x height to a full-range frame of the given format
// (the size must suit the format). False with *problem on a library refusal.
bool rgb_to_frame(const uint8_t* rgb, int width, int height, PixelFormat format, Frame* out, std::string* problem);

// The frame as packed 8-bit RGB.
bool frame_to_rgb(const Frame& frame, std::vector<uint8_t>* rgb, std::string* problem);

// The YUV of one RGB colour in full or studio range.
Yuv yuv_of(uint8_t r, uint8_t g, uint8_t b, bool full_range);

}  // namespace kemtrack

#endif
