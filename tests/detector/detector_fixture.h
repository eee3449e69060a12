// Frames and detector records for the detector tests.
#ifndef KEM_TESTS_DETECTOR_FIXTURE_H
#define KEM_TESTS_DETECTOR_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "detector/detector_record.h"
#include "support/cpu.h"

namespace dettest {

// A tightly packed frame: format 1 NV12, 2 YUY2.
struct Frame {
    int width = 0, height = 0, format = 1;
    std::vector<uint8_t> bytes;

    const uint8_t* data() const { return bytes.data(); }
    uint8_t luma(int x, int y) const {
        const size_t i = static_cast<size_t>(y) * width + x;
        return format == 1 ? bytes[i] : bytes[2 * i];
    }
};

using LumaFn = std::function<uint8_t(int x, int y)>;

// Chroma is constant (u, v) unless chroma_fn is given (per pixel, (x, y) -> byte, U at even x).
inline Frame make_frame(int width, int height, int format, const LumaFn& luma, uint8_t u = 128, uint8_t v = 128) {
    Frame f;
    f.width = width;
    f.height = height;
    f.format = format;
    if (format == 1) {
        f.bytes.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) f.bytes[static_cast<size_t>(y) * width + x] = luma(x, y);
        for (size_t i = static_cast<size_t>(width) * height; i + 1 < f.bytes.size(); i += 2) {
            f.bytes[i] = u;
            f.bytes[i + 1] = v;
        }
    } else {
        f.bytes.assign(static_cast<size_t>(width) * height * 2, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = 2 * (static_cast<size_t>(y) * width + x);
                f.bytes[i] = luma(x, y);
                f.bytes[i + 1] = (x % 2 == 0) ? u : v;
            }
    }
    return f;
}

inline Frame random_frame(int width, int height, int format, unsigned seed) {
    std::mt19937 rng(seed);
    Frame f = make_frame(width, height, format, [](int, int) { return uint8_t(0); });
    for (auto& b : f.bytes) b = static_cast<uint8_t>(rng());
    return f;
}

// A zero-filled detector record, as a tracker embeds it; destroyed at the end.
struct Detector {
    svm_online_detector sod;
    Detector() { std::memset(&sod, 0, sizeof(sod)); }
    ~Detector() { sod_destroy(&sod); }
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // Format and operation slots as sod_initialization sets them, without learning.
    void set_format(int format) {
        sod.format = format;
        sod.get_color_histogram = format == 1 ? get_color_histogram_nv12 : get_color_histogram_yuy2;
        sod.calc_integral = format == 1 ? calc_integral_nv12_sse : calc_integral_yuy2_sse;
        sod.image2ecslbp = format == 1 ? image2ecslbp_nv12_sse : image2ecslbp_yuy2_sse;
        sod.bvar = 100000.0f;
    }
    // A model that scores every window as sum_j weight(j) * x_j - bias.
    void give_model(double bias, const std::function<double(int)>& weight) {
        if (!sod.candidate) sod.candidate = static_cast<float*>(kem_calloc(FEATUREVECTOR_SIZE, sizeof(float)));
        if (!sod.ax_precomputed) sod.ax_precomputed = svm_vector_create(FEATUREVECTOR_SIZE);
        for (int j = 0; j < FEATUREVECTOR_SIZE; ++j) sod.ax_precomputed->data[j] = weight(j);
        sod.bias = bias;
    }
    // set_format + sod_set_image.
    kem_err prepare(const Frame& f) {
        set_format(f.format);
        return sod_set_image(&sod, f.data(), f.width, f.height);
    }
};

// Restores the CPU level cap when it goes out of scope.
struct CpuCap {
    kem::cpu_level_t prev;
    explicit CpuCap(kem::cpu_level_t level) : prev(kem::cpu_set_max_level(level)) {}
    ~CpuCap() { kem::cpu_set_max_level(prev); }
};

}  // namespace dettest

#endif
