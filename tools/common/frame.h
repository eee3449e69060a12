// Frames as the library takes them (NV12 or YUY2, rows without padding), the
// re-plating of planar YUV the readers and writers need, and box drawing.
#ifndef KEMTRACK_FRAME_H
#define KEMTRACK_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <kem/kem.h>

namespace kemtrack {

enum class PixelFormat { nv12, yuy2 };

const char* format_name(PixelFormat format);
bool parse_format(const std::string& text, PixelFormat* format);

// Bytes of one frame; 0 when the size does not fit the format (NV12 needs an
// even width and height, YUY2 an even width) or is not positive.
size_t frame_bytes(PixelFormat format, int width, int height);

// Why a size does not fit a format, or empty when it does.
std::string size_problem(PixelFormat format, int width, int height);

// The readers refuse pictures of more pixels than a limit, so that a small
// file whose header claims a huge picture cannot take gigabytes: by default
// 8192 x 8192 (8K video fits). A tracking handle needs about 19 bytes per
// pixel of the frames it tracks, so this default allows some 1.2 GiB. The
// largest limit one can set is 16384 x 16384.
constexpr long long kDefaultMaxPixels = 8192LL * 8192LL;
constexpr long long kLargestMaxPixels = 16384LL * 16384LL;

// Empty when width x height lies within max_pixels; else why not, naming the
// option (e.g. "--max-pixels") that raises the limit.
std::string pixels_problem(long long width, long long height, long long max_pixels, const std::string& option);

// Reads a limit given as a count ("67108864") or a size ("8192x8192"), 1 ...
// kLargestMaxPixels.
bool parse_max_pixels(const std::string& text, long long* max_pixels);

struct Frame {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::nv12;
    std::vector<uint8_t> data;
    // Presentation time in seconds; negative when the source has no timing.
    double time = -1;
    // Full-range YUV (Y 0..255, as still images) rather than studio range.
    bool full_range = true;

    void allocate(PixelFormat f, int w, int h);
    int stride() const { return format == PixelFormat::nv12 ? width : 2 * width; }
    // The library's view of this frame; valid while the frame is neither
    // resized nor destroyed.
    kem_image image();
};

struct Yuv {
    uint8_t y, u, v;
};

// Planar 4:2:0 (I420) to NV12 and planar 4:2:2 to YUY2, and back.
void i420_to_nv12(const uint8_t* src, int width, int height, Frame* out);
void planar422_to_yuy2(const uint8_t* src, int width, int height, Frame* out);
void frame_to_planar(const Frame& frame, std::vector<uint8_t>* planar);

// The frame turned clockwise by 90, 180 or 270 degrees (any other value
// copies it). Pixels move, values stay; NV12 chroma pairs move with their
// 2x2 blocks. YUY2 turns by 180 only (a quarter turn would need new chroma
// sampling); false for a quarter turn of YUY2.
bool rotate_frame(const Frame& in, int degrees, Frame* out);

}  // namespace kemtrack

#endif
