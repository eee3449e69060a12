/*
 * Holds the size rules of the two pixel formats and moves frame bytes between the packed layouts
 * the library takes, planar YUV and turned copies. The size rules live in size_problem alone:
 * frame_bytes turns a refusal into 0, and Frame::allocate sizes the buffer from that, so an unfit
 * size leaves the data empty. The converters allocate the output first and then write at offsets
 * worked out from width and height, so callers must pass a size that suits the format.
 */
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kemtrack {

const char* format_name(PixelFormat format) { return format == PixelFormat::nv12 ? "nv12" : "yuy2"; }

bool parse_format(const std::string& text, PixelFormat* format) {
    if (text == "nv12") {
        *format = PixelFormat::nv12;
    } else if (text == "yuy2") {
        *format = PixelFormat::yuy2;
    } else {
        return false;
    }
    return true;
}

std::string size_problem(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0) return "the frame size must be positive";
    if (width % 2 != 0) return std::string("width ") + std::to_string(width) + " is odd; " + format_name(format) +
                               " needs an even width";
    // One NV12 chroma row serves two luma rows, while YUY2 carries chroma in every row: 640x481
    // passes as yuy2 and is refused as nv12.
    if (format == PixelFormat::nv12 && height % 2 != 0)
        return "height " + std::to_string(height) + " is odd; nv12 needs an even height";
    return {};
}

std::string pixels_problem(long long width, long long height, long long max_pixels, const std::string& option) {
    // Sizes that are not positive count as no problem here; size_problem is the check that reports
    // them.
    if (width <= 0 || height <= 0 || width * height <= max_pixels) return {};
    std::string limit = std::to_string(max_pixels) + " pixels";
    // The limit is also shown as a square when it is one: 67108864 gives side 8192 and
    // "(8192x8192)", while 2000000 gives 1414, whose square is 1999396, so only the count appears.
    const long long side = std::llround(std::sqrt(static_cast<double>(max_pixels)));
    if (side * side == max_pixels) limit += " (" + std::to_string(side) + "x" + std::to_string(side) + ")";
    return "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", more than the limit of " +
           limit + "; " + option + " raises it";
}

bool parse_max_pixels(const std::string& text, long long* max_pixels) {
    const size_t x = text.find('x');
    auto number = [](const std::string& s, long long* v) {
        // The digit test refuses signs and spaces, which stoll would accept, and at most 12 digits
        // keep stoll from throwing on overflow.
        if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        *v = std::stoll(s);
        return true;
    };
    // b stays 1 for a plain count, so the product below serves both forms.
    long long a = 0, b = 1;
    // Only the first 'x' splits the text; in "10x20x30" the second part is "20x30", which fails
    // the digit test.
    if (x == std::string::npos ? !number(text, &a) : !number(text.substr(0, x), &a) || !number(text.substr(x + 1), &b))
        return false;
    // Each factor is held to 2^28 before the product is formed, so a * b stays within 2^56 and
    // cannot overflow.
    if (a < 1 || b < 1 || a > kLargestMaxPixels || b > kLargestMaxPixels || a * b > kLargestMaxPixels) return false;
    *max_pixels = a * b;
    return true;
}

size_t frame_bytes(PixelFormat format, int width, int height) {
    if (!size_problem(format, width, height).empty()) return 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A 4x2 frame takes 8 * 3 / 2 = 12 bytes as NV12 and 16 as YUY2.
    return format == PixelFormat::nv12 ? pixels * 3 / 2 : pixels * 2;
}

void Frame::allocate(PixelFormat f, int w, int h) {
    format = f;
    width = w;
    height = h;
    // Only the format, size and buffer length change; time and full_range keep their values, so a
    // reused frame needs them set anew.
    data.resize(frame_bytes(f, w, h));
}

kem_image Frame::image() {
    kem_image img;
    img.data = data.data();
    img.size = static_cast<uint32_t>(data.size());
    img.width = width;
    img.height = height;
    img.format = format == PixelFormat::nv12 ? kem_image_format_nv12 : kem_image_format_yuy2;
    img.stride = stride();
    img.rotation = 0;
    return img;
}

// src must hold width * height * 3 / 2 bytes: luma, then all U, then all V. For 4x2 that is 8 luma
// bytes, U at 8..9 and V at 10..11, written out as U V U V from byte 8.
void i420_to_nv12(const uint8_t* src, int width, int height, Frame* out) {
    out->allocate(PixelFormat::nv12, width, height);
    const size_t luma_bytes = static_cast<size_t>(width) * height;
    const size_t chroma_bytes = luma_bytes / 4;
    std::memcpy(out->data.data(), src, luma_bytes);
    const uint8_t* u = src + luma_bytes;
    const uint8_t* v = u + chroma_bytes;
    uint8_t* uv = out->data.data() + luma_bytes;
    for (size_t i = 0; i < chroma_bytes; ++i) {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
    }
}

// Each chroma plane has half as many samples as luma, and each step writes two pixels as Y0 U Y1
// V. For 4x2, U is read from bytes 8..11 and V from 12..15.
void planar422_to_yuy2(const uint8_t* src, int width, int height, Frame* out) {
    out->allocate(PixelFormat::yuy2, width, height);
    const size_t luma_bytes = static_cast<size_t>(width) * height;
    const uint8_t* u = src + luma_bytes;
    const uint8_t* v = u + luma_bytes / 2;
    uint8_t* d = out->data.data();
    for (size_t i = 0; i < luma_bytes / 2; ++i) {
        d[4 * i] = src[2 * i];
        d[4 * i + 1] = u[i];
        d[4 * i + 2] = src[2 * i + 1];
        d[4 * i + 3] = v[i];
    }
}

// The planar form has as many bytes as the frame: NV12 gives 4:2:0 planes and YUY2 gives 4:2:2,
// the layouts the two functions above read.
void frame_to_planar(const Frame& frame, std::vector<uint8_t>* planar) {
    const size_t luma_bytes = static_cast<size_t>(frame.width) * frame.height;
    planar->resize(frame.data.size());
    uint8_t* y = planar->data();
    const uint8_t* s = frame.data.data();
    if (frame.format == PixelFormat::nv12) {
        const size_t chroma_bytes = luma_bytes / 4;
        std::memcpy(y, s, luma_bytes);
        uint8_t* u = y + luma_bytes;
        uint8_t* v = u + chroma_bytes;
        for (size_t i = 0; i < chroma_bytes; ++i) {
            u[i] = s[luma_bytes + 2 * i];
            v[i] = s[luma_bytes + 2 * i + 1];
        }
    } else {
        uint8_t* u = y + luma_bytes;
        uint8_t* v = u + luma_bytes / 2;
        for (size_t i = 0; i < luma_bytes / 2; ++i) {
            y[2 * i] = s[4 * i];
            u[i] = s[4 * i + 1];
            y[2 * i + 1] = s[4 * i + 2];
            v[i] = s[4 * i + 3];
        }
    }
}

// in and out must be different frames, since out is resized and written while in is still being
// read. A refused quarter turn leaves out untouched.
bool rotate_frame(const Frame& in, int degrees, Frame* out) {
    const int w = in.width, h = in.height;
    const bool quarter = degrees == 90 || degrees == 270;
    if (in.format == PixelFormat::yuy2 && quarter) return false;
    out->allocate(in.format, quarter ? h : w, quarter ? w : h);
    out->time = in.time;
    out->full_range = in.full_range;
    if (degrees != 90 && degrees != 180 && degrees != 270) {
        out->data = in.data;
        return true;
    }
    const uint8_t* src = in.data.data();
    uint8_t* dst = out->data.data();
    if (in.format == PixelFormat::yuy2) {  // 180: rows and pixel pairs reversed
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src + static_cast<size_t>(h - 1 - y) * 2 * w;
            uint8_t* d = dst + static_cast<size_t>(y) * 2 * w;
            for (int x = 0; x < w; x += 2) {
                // Takes the mirrored pair: with w = 4, x = 0 reads pixels 2 and 3.
                const uint8_t* p = s + static_cast<size_t>(w - 2 - x) * 2;
                // The two lumas swap inside the pair, but U and V belong to both pixels and keep
                // their places: Y0 U Y1 V becomes Y1 U Y0 V.
                d[2 * x] = p[2];
                d[2 * x + 1] = p[1];
                d[2 * x + 2] = p[0];
                d[2 * x + 3] = p[3];
            }
        }
        return true;
    }
    // One plane of `unit`-byte samples, sw x sh of them, turned into dst.
    auto turn = [degrees](const uint8_t* sp, uint8_t* dp, int sw, int sh, int unit) {
        // Row length of the turned plane; a quarter turn makes the source's rows its columns.
        const int dw = degrees == 180 ? sw : sh;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                int dx, dy;
                if (degrees == 90) {
                    // In a 4x2 plane, (0, 0) goes to (1, 0), the top right of the 2x4 result, and
                    // (3, 1) goes to (0, 3).
                    dx = sh - 1 - y, dy = x;
                } else if (degrees == 180) {
                    dx = sw - 1 - x, dy = sh - 1 - y;
                } else {
                    // The top-left sample ends at the bottom left: (0, 0) of a 4x2 plane goes to
                    // (0, 3).
                    dx = y, dy = sw - 1 - x;
                }
                const uint8_t* a = sp + (static_cast<size_t>(y) * sw + x) * unit;
                uint8_t* b = dp + (static_cast<size_t>(dy) * dw + dx) * unit;
                for (int k = 0; k < unit; ++k) b[k] = a[k];
            }
    };
    const size_t luma = static_cast<size_t>(w) * h;
    turn(src, dst, w, h, 1);
    // Chroma is turned as a half-size plane of two-byte samples, so each U stays next to its V.
    turn(src + luma, dst + luma, w / 2, h / 2, 2);
    return true;
}

}  // namespace kemtrack
