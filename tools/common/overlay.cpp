/*
 * Draws box outlines and small numbers straight into NV12 or YUY2 pixels. Every shape is reduced
 * to filled rectangles, which are clipped to the canvas and then written pixel by pixel, so the
 * format matters only at the lowest step. The canvas owns no memory: it points into a frame or a
 * mapped buffer that has to outlive the drawing.
 */
#include "overlay.h"

#include <algorithm>
#include <string>

#include "colour.h"

namespace kemtrack {

namespace {

// Rows of the digits 0..9, three bits each (left column = 4).
const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                                {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Does no bounds check; fill clips beforehand. Chroma is shared between neighbours, so a single
// pixel also tints the others of its block.
void put_pixel(const Canvas& f, int x, int y, Yuv c) {
    if (f.format == PixelFormat::nv12) {
        f.plane[0][static_cast<size_t>(y) * f.pitch[0] + x] = c.y;
        // Pixel (5, 3) has its U, V pair in chroma row 1 at bytes 4 and 5.
        uint8_t* uv = f.plane[1] + static_cast<size_t>(y / 2) * f.pitch[1] + (x & ~1);
        uv[0] = c.u;
        uv[1] = c.v;
    } else {
        // Two pixels share four bytes, Y U Y V. For x = 5 the group starts at byte 8 and the
        // pixel's luma is byte 10.
        uint8_t* p = f.plane[0] + static_cast<size_t>(y) * f.pitch[0] + (x & ~1) * 2;
        p[(x & 1) * 2] = c.y;
        p[1] = c.u;
        p[3] = c.v;
    }
}

void fill(const Canvas& f, int x0, int y0, int x1, int y1, Yuv c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, f.width);
    y1 = std::min(y1, f.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) put_pixel(f, x, y, c);
}

// Outline with gaps: dashes of 3 t, gaps of 2 t along each side.
void draw_dashed_box(const Canvas& f, int left, int top, int right, int bottom, Yuv c, int t) {
    // With t = 3, dashes of 9 pixels start every 15. Each is a box no thicker than t on one side,
    // so draw_box fills it completely.
    const int dash = 3 * t, period = 5 * t;
    for (int x = left; x < right; x += period) {
        draw_box(f, x, top, std::min(x + dash, right), std::min(top + t, bottom), c, t);
        draw_box(f, x, std::max(bottom - t, top), std::min(x + dash, right), bottom, c, t);
    }
    for (int y = top; y < bottom; y += period) {
        draw_box(f, left, y, std::min(left + t, right), std::min(y + dash, bottom), c, t);
        draw_box(f, std::max(right - t, left), y, right, std::min(y + dash, bottom), c, t);
    }
}

}  // namespace

Canvas canvas_of(Frame* frame) {
    Canvas c;
    c.format = frame->format;
    c.width = frame->width;
    c.height = frame->height;
    c.plane[0] = frame->data.data();
    c.pitch[0] = frame->stride();
    if (frame->format == PixelFormat::nv12) {
        // The chroma offset assumes packed luma rows: at 640x480 it is 307200.
        c.plane[1] = c.plane[0] + static_cast<size_t>(frame->width) * frame->height;
        c.pitch[1] = frame->width;
    }
    return c;
}

// An empty or inverted rectangle draws nothing. The inner min and max keep each side within the
// box when it is thinner than the outline.
void draw_box(const Canvas& canvas, int left, int top, int right, int bottom, Yuv colour, int thickness) {
    if (right <= left || bottom <= top) return;
    const int t = thickness;
    fill(canvas, left, top, right, std::min(top + t, bottom), colour);
    fill(canvas, left, std::max(bottom - t, top), right, bottom, colour);
    fill(canvas, left, top, std::min(left + t, right), bottom, colour);
    fill(canvas, std::max(right - t, left), top, right, bottom, colour);
}

void draw_number(const Canvas& canvas, int number, int x, int y, int scale, Yuv colour) {
    const std::string text = std::to_string(std::max(0, std::min(number, 999)));
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = kDigits[text[i] - '0'];
        // Three columns and a blank one per digit: at scale 2, digits start 8 pixels apart.
        const int gx = x + static_cast<int>(i) * 4 * scale;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (glyph[r] & (4 >> c))
                    draw_box(canvas, gx + c * scale, y + r * scale, gx + (c + 1) * scale, y + (r + 1) * scale,
                             colour, scale);
    }
}

TrackPalette track_palette(bool full_range) {
    return TrackPalette{yuv_of(0, 210, 0, full_range), yuv_of(230, 20, 20, full_range),
                        yuv_of(255, 220, 0, full_range), yuv_of(255, 255, 255, full_range)};
}

int box_thickness(int width) { return width >= 480 ? 3 : 2; }

void draw_track(const Canvas& canvas, const kem_rect& box, bool tracked, int confidence, const TrackPalette& colours) {
    const int t = box_thickness(canvas.width);
    if (tracked)
        draw_box(canvas, box.left, box.top, box.right, box.bottom, colours.tracked, t);
    else
        draw_dashed_box(canvas, box.left, box.top, box.right, box.bottom, colours.lost, t);
    const int scale = canvas.height >= 480 ? 3 : (canvas.height >= 200 ? 2 : 1);
    const int text_h = 5 * scale;
    // With scale 2 the text is 10 high, so a box top of 12 puts it at row 0; a top of 11 moves it
    // inside, below the outline.
    const int ty = box.top - text_h - 2 >= 0 ? box.top - text_h - 2 : box.top + t + 1;
    draw_number(canvas, confidence, box.left, ty, scale, tracked ? colours.ink : colours.lost);
}

}  // namespace kemtrack
