// Gray-image kernels and the two-point warp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kem/kem_imgproc.h"
#include "kem/kem_warp.h"
#include "support/cpu.h"

namespace {

// The same n gives the same bytes on every call, since the generator is seeded with a constant;
// timings of data-dependent code can thus be compared between runs.
std::vector<uint8_t> noise(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    // Keeps the low eight bits of each 32-bit draw.
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Runs at the level given by the benchmark argument (0 = portable only).
struct cpu_cap {
    kem::cpu_level_t prev;
    // A non-zero argument caps the level at the portable code and 0 allows up to AVX2, which
    // agrees with the c_only argument name used below.
    explicit cpu_cap(int64_t portable) : prev(kem::cpu_set_max_level(portable ? kem::cpu_level_c : kem::cpu_level_avx2)) {}
    ~cpu_cap() { kem::cpu_set_max_level(prev); }
};

void BM_resize_grayimage_bi_720p_to_360p(benchmark::State& state) {
    const auto src = noise(1280 * 720);
    std::vector<uint8_t> dst(640 * 360);
    for (auto _ : state) {
        // Halves both sides, so each destination pixel stands for a 2 x 2 block of the source.
        resize_grayimage_bi(dst.data(), 640, 360, 640, src.data(), 1280, 720, 1280);
        benchmark::DoNotOptimize(dst.data());
    }
    // Items are destination pixels, 230400 per iteration, not the 921600 source pixels.
    state.SetItemsProcessed(state.iterations() * 640 * 360);
}
BENCHMARK(BM_resize_grayimage_bi_720p_to_360p)->Unit(benchmark::kMicrosecond);

// A face-sized patch of a 640 x 480 luma plane, rotated by about 14 degrees
// and brought to 256 x 256 (destination points 80 apart: the 32-bit path).
void BM_kem_image_warp_by_2points_256(benchmark::State& state) {
    auto src = noise(640 * 480);
    std::vector<uint8_t> dst(256 * 256);
    // Both descriptors borrow the vectors' storage, so the vectors must outlive them and must not
    // be resized while the loop runs.
    kem_image s{src.data(), static_cast<uint32_t>(src.size()), 640, 480, kem_image_format_gray, 640, 0};
    kem_image d{dst.data(), static_cast<uint32_t>(dst.size()), 256, 256, kem_image_format_gray, 256, 0};
    // The source points differ by (80, 20), a length of about 82.5 at atan(20 / 80), about 14
    // degrees. The destination points differ by (80, 0), so the warp turns the patch level and
    // changes its scale by just 3 percent.
    const kem_point p1{280, 200}, p2{360, 220}, q1{88, 100}, q2{168, 100};
    for (auto _ : state) {
        kem_image_warp_by_2points(&s, p1, p2, &d, q1, q2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_kem_image_warp_by_2points_256)->Unit(benchmark::kMicrosecond);

// A similar warp with destination points 1600 apart (the 64-bit path).
void BM_kem_image_warp_by_2points_256_wide(benchmark::State& state) {
    auto src = noise(640 * 480);
    std::vector<uint8_t> dst(256 * 256);
    kem_image s{src.data(), static_cast<uint32_t>(src.size()), 640, 480, kem_image_format_gray, 640, 0};
    kem_image d{dst.data(), static_cast<uint32_t>(dst.size()), 256, 256, kem_image_format_gray, 256, 0};
    // The destination points lie outside the 256-pixel image on purpose, to get the 1600 distance.
    // Their midpoint is still its centre, (128, 128), which corresponds to the source midpoint
    // (320, 180), so the sampled area stays around the middle of the source.
    const kem_point p1{0, 100}, p2{640, 260}, q1{-672, 128}, q2{928, 128};
    for (auto _ : state) {
        kem_image_warp_by_2points(&s, p1, p2, &d, q1, q2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_kem_image_warp_by_2points_256_wide)->Unit(benchmark::kMicrosecond);

void BM_image2mct_640x480(benchmark::State& state) {
    // Lives until the function returns, so it covers the whole loop and then restores the former
    // cap.
    const cpu_cap cap(state.range(0));
    const auto src = noise(640 * 480);
    // One 16-bit code per source pixel, hence the full 640 x 480 elements.
    std::vector<uint16_t> dst(640 * 480);
    for (auto _ : state) {
        image2mct(src.data(), 640, 480, dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_image2mct_640x480)->ArgName("c_only")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_sample_image_by_n_step2_640x480(benchmark::State& state) {
    const cpu_cap cap(state.range(0));
    const auto src = noise(640 * 480);
    std::vector<uint8_t> dst(320 * 240);
    for (auto _ : state) {
        // A step of 2 in both directions keeps 320 x 240 samples, exactly the size of dst.
        sample_image_by_n(dst.data(), 0, src.data(), 640, 480, 0, 2, 2);
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts the samples written, a quarter of the pixels in the source.
    state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_sample_image_by_n_step2_640x480)->ArgName("c_only")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
