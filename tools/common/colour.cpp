/*
 * Converts between packed RGB and YUV frames by way of a temporary RGBA buffer, the form in which
 * the library's converters take and give colour. The buffer is wrapped in an image record that
 * borrows its memory, and library error codes become a bool with a message. A frame's full_range
 * flag selects the converter on the way back, so it has to match the one that filled the frame.
 */
#include "colour.h"

#include <kem/kem.h>

namespace kemtrack {

namespace {

// A record around memory the caller owns, rows without padding.
kem_image view(uint8_t* data, size_t size, int width, int height, kem_image_format format, int stride) {
    kem_image im;
    im.data = data;
    im.size = static_cast<uint32_t>(size);
    im.width = width;
    im.height = height;
    im.format = format;
    im.stride = stride;
    im.rotation = 0;
    return im;
}

// True means failure, so callers return its negation or stop on it. problem may be null, as yuv_of
// passes it.
bool refused(kem_err rc, const char* what, std::string* problem) {
    if (rc == kem_success) return false;
    if (problem) *problem = std::string("the library refused the ") + what + " conversion: " + kem_err_to_string(rc);
    return true;
}

}  // namespace

bool rgb_to_frame(const uint8_t* rgb, int width, int height, PixelFormat format, Frame* out, std::string* problem) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        // RGB has no alpha, so each pixel is made opaque.
        rgba[4 * i + 3] = 255;
    }
    out->allocate(format, width, height);
    // Set to match the full-range converters called below; frame_to_rgb relies on it to choose the
    // inverse.
    out->full_range = true;
    const kem_image src = view(rgba.data(), rgba.size(), width, height, kem_image_format_rgba32, 4 * width);
    kem_image dst = out->image();
    const kem_err rc = format == PixelFormat::nv12 ? kem_image_rgba_to_nv12_full_range(&src, &dst)
                                                   : kem_image_rgba_to_yuy2_full_range(&src, &dst);
    return !refused(rc, "RGB to YUV", problem);
}

bool frame_to_rgb(const Frame& frame, std::vector<uint8_t>* rgb, std::string* problem) {
    const int w = frame.width, h = frame.height;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> rgba(pixels * 4);
    Frame& source = const_cast<Frame&>(frame);  // the conversions only read it
    const kem_image src = source.image();
    kem_image dst = view(rgba.data(), rgba.size(), w, h, kem_image_format_rgba32, 4 * w);
    kem_err rc;
    if (frame.format == PixelFormat::nv12)
        rc = frame.full_range ? kem_image_nv12_to_rgba_full_range(&src, &dst) : kem_image_nv12_to_rgba(&src, &dst);
    else
        rc = frame.full_range ? kem_image_yuy2_to_rgba_full_range(&src, &dst) : kem_image_yuy2_to_rgba(&src, &dst);
    if (refused(rc, "YUV to RGB", problem)) return false;
    // Resized only after the conversion succeeded, so a refusal leaves the caller's vector as it
    // was.
    rgb->resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        (*rgb)[3 * i] = rgba[4 * i];
        (*rgb)[3 * i + 1] = rgba[4 * i + 1];
        (*rgb)[3 * i + 2] = rgba[4 * i + 2];
    }
    return true;
}

// Runs the colour through the picture converters on a 2 x 2 block, the smallest NV12 frame, so it
// matches converted pictures exactly. If the library refuses, the result is black: luma 0 in full
// range, 16 in studio range.
Yuv yuv_of(uint8_t r, uint8_t g, uint8_t b, bool full_range) {
    const uint8_t c[3] = {r, g, b};
    uint8_t rgb[2 * 2 * 3];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) rgb[3 * i + k] = c[k];
    Frame f;
    if (full_range) {
        if (!rgb_to_frame(rgb, 2, 2, PixelFormat::nv12, &f, nullptr)) return Yuv{0, 128, 128};
    } else {
        uint8_t rgba[16];
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) rgba[4 * i + k] = c[k];
            rgba[4 * i + 3] = 255;
        }
        f.allocate(PixelFormat::nv12, 2, 2);
        const kem_image src = view(rgba, sizeof rgba, 2, 2, kem_image_format_rgba32, 8);
        kem_image dst = f.image();
        if (kem_image_rgba_to_nv12(&src, &dst) != kem_success) return Yuv{16, 128, 128};
    }
    // Bytes 0 to 3 are the luma of the four equal pixels; byte 4 is U and byte 5 is V.
    return Yuv{f.data[0], f.data[4], f.data[5]};
}

}  // namespace kemtrack
