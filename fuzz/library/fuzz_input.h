// Helpers shared by the library fuzz drivers: a reader that turns the fuzzer's
// bytes into bounded values, quiet log sinks, honest buffers and a frame
// painter. Header-only, so the regression tests replay inputs through the same
// code with any compiler.
#ifndef KEM_FUZZ_INPUT_H
#define KEM_FUZZ_INPUT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kem/kem_log.h"
#include "support/cpu.h"

namespace kemfuzz {

// Reads values from the front of the input; once it is used up every read
// gives 0, so every input describes a complete, finite run.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    size_t remaining() const { return n_; }

    uint8_t u8() {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    bool flag() { return u8() & 1; }

    // A value in lo ... hi (inclusive).
    int range(int lo, int hi) {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        const uint32_t v = span <= 256 ? u8() : span <= 65536 ? u16() : u32();
        return static_cast<int>(lo + static_cast<int64_t>(v % span));
    }

    // Mostly a small value in lo ... hi, now and then any 32-bit integer.
    int small_or_wild(int lo, int hi) {
        const uint8_t pick = u8();
        if (pick < 240) return range(lo, hi);
        if (pick < 248) return static_cast<int>(u32());
        static const int extremes[] = {0, -1, 1, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, 1 << 16};
        return extremes[pick & 7];
    }

    double real() {
        uint64_t bits = static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // A small fraction in -range ... range, now and then a raw double
    // (infinities and not-a-numbers included).
    double value(double scale) {
        const uint8_t pick = u8();
        if (pick < 250) return (static_cast<int>(u16()) - 32768) * (scale / 32768.0);
        return real();
    }

    void bytes(uint8_t* out, size_t count) {
        const size_t take = count < n_ ? count : n_;
        if (take) std::memcpy(out, p_, take);
        if (count > take) std::memset(out + take, 0, count - take);
        p_ += take;
        n_ -= take;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// A heap block of exactly the bytes asked for, so that the sanitizer sees any
// access past them; a request of 0 bytes still gives a distinct block.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(size_t size) { reset(size); }
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void reset(size_t size) {
        std::free(data_);
        data_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (!data_) std::abort();
        size_ = size;
    }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Log sinks that format the line (so a wrong argument list still shows up
// under the sanitizers) and drop it.
inline void quiet_sink(const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
}

inline void install_quiet_sinks() {
    kem_log_set_external_debug(quiet_sink);
    kem_log_set_external_info(quiet_sink);
    kem_log_set_external_warning(quiet_sink);
    kem_log_set_external_error(quiet_sink);
}

// Caps the SIMD level for one run by the input's last byte (read from the
// back, so the rest of the input keeps its meaning), so that the portable and
// every SIMD path get fuzzed; the previous cap comes back afterwards.
class CpuCap {
public:
    CpuCap(const uint8_t* data, size_t size)
        : previous_(kem::cpu_set_max_level(
              static_cast<kem::cpu_level_t>(size ? data[size - 1] % (kem::cpu_level_avx2 + 1) : kem::cpu_level_avx2))) {}
    ~CpuCap() { kem::cpu_set_max_level(previous_); }
    CpuCap(const CpuCap&) = delete;
    CpuCap& operator=(const CpuCap&) = delete;

private:
    kem::cpu_level_t previous_;
};

// An invariant the library promises; a violation aborts the run so the fuzzer
// keeps the input.
#define KEM_FUZZ_CHECK(cond)                                                                 \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// A frame scene: a textured background and one box of another colour, with
// noise from a seed, so that the tracker and the detector find something to
// work on. Colours are given as Y, U, V.
struct Scene {
    uint32_t seed;
    int box_x, box_y, box_w, box_h;
    uint8_t bg[3];
    uint8_t fg[3];
    int noise;  // 0 ... 63

    static Scene read(Reader& in) {
        Scene s;
        s.seed = in.u32();
        s.box_x = in.range(-20, 400);
        s.box_y = in.range(-20, 300);
        s.box_w = in.range(0, 200);
        s.box_h = in.range(0, 200);
        for (int i = 0; i < 3; ++i) s.bg[i] = in.u8();
        for (int i = 0; i < 3; ++i) s.fg[i] = in.u8();
        s.noise = in.u8() & 63;
        return s;
    }

    // Component c (0 Y, 1 U, 2 V) of pixel (x, y).
    uint8_t at(int x, int y, int c) const {
        const bool inside = x >= box_x && x < box_x + box_w && y >= box_y && y < box_y + box_h;
        int v = inside ? fg[c] : bg[c] + ((x / 8 + y / 8) & 1) * 24;
        if (noise) {
            uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x9e3779b1u) ^ (static_cast<uint32_t>(y) * 0x85ebca77u) ^
                         static_cast<uint32_t>(c) * 0xc2b2ae3du;
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            v += static_cast<int>(h % static_cast<uint32_t>(2 * noise + 1)) - noise;
        }
        return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }

    // Paints an NV12 frame of rows `stride` bytes apart (luma, then the
    // interleaved chroma plane) into buf, touching nothing past its size.
    void paint_nv12(uint8_t* buf, size_t size, int width, int height, int stride) const {
        if (width <= 0 || height <= 0 || stride <= 0) return;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < stride; ++x) {
                const size_t off = static_cast<size_t>(y) * stride + x;
                if (off >= size) return;
                buf[off] = at(x, y, 0);
            }
        const size_t chroma = static_cast<size_t>(stride) * height;
        for (int y = 0; y < (height + 1) / 2; ++y)
            for (int x = 0; x < stride; ++x) {
                const size_t off = chroma + static_cast<size_t>(y) * stride + x;
                if (off >= size) return;
                buf[off] = at(x & ~1, 2 * y, 1 + (x & 1));
            }
    }

    // Paints a YUY2 frame (Y0 U Y1 V per pixel pair) of rows `stride` bytes apart.
    void paint_yuy2(uint8_t* buf, size_t size, int height, int stride) const {
        if (height <= 0 || stride <= 0) return;
        for (int y = 0; y < height; ++y)
            for (int b = 0; b < stride; ++b) {
                const size_t off = static_cast<size_t>(y) * stride + b;
                if (off >= size) return;
                const int x = b / 2;
                buf[off] = (b & 1) ? at(x & ~1, y, (b & 2) ? 2 : 1) : at(x, y, 0);
            }
    }
};

}  // namespace kemfuzz

#endif
