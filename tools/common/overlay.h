// Drawing into frames where their pixels lie (NV12 or YUY2 planes at any row
// pitch, in place): box outlines, small numbers, and the tracker's box as
// kemtrack renders it (green while tracked, red and dashed when lost, the
// confidence above it).
#ifndef KEMTRACK_OVERLAY_H
#define KEMTRACK_OVERLAY_H

#include <cstdint>

#include <kem/kem.h>

#include "frame.h"

namespace kemtrack {

// A frame's planes: NV12 has its luma plane in plane[0] and the interleaved
// U,V plane in plane[1], each with its own pitch; YUY2 has plane[0] only.
struct Canvas {
    PixelFormat format = PixelFormat::nv12;
    int width = 0, height = 0;
    uint8_t* plane[2] = {nullptr, nullptr};
    int pitch[2] = {0, 0};
};

// The canvas of a packed frame (valid while the frame is neither resized nor destroyed).
Canvas canvas_of(Frame* frame);

// Outline of the rectangle [left, right) x [top, bottom), clipped to the canvas.
void draw_box(const Canvas& canvas, int left, int top, int right, int bottom, Yuv colour, int thickness);

// Draws a number (0..999) with a 3x5 pixel font, scaled by `scale`, its
// top-left corner at (x, y), clipped to the canvas.
void draw_number(const Canvas& canvas, int number, int x, int y, int scale, Yuv colour);

// The colours of the rendered boxes in the frames' YUV range.
struct TrackPalette {
    Yuv tracked, lost, truth, ink;
};
TrackPalette track_palette(bool full_range);

// Thickness of the box outlines on a frame of this width.
int box_thickness(int width);

// The tracker's box: a green outline while tracked, red and dashed when lost,
// and the confidence above it (inside it when the box touches the top).
void draw_track(const Canvas& canvas, const kem_rect& box, bool tracked, int confidence, const TrackPalette& colours);

}  // namespace kemtrack

#endif
