// Image conversion throughput at 1280 x 720 (items = pixels), at the
// dispatched SIMD level and with the portable kernels.
#include <benchmark/benchmark.h>

#include <random>

#include "kem/kem_image.h"
#include "kem/kem_image_convert.h"
#include "support/cpu.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Owns one source image of the requested format, filled with repeatable random bytes. The fill
// runs over im.size, so one loop serves planar and packed formats alike.
struct Frame {
    kem_image im{};
    explicit Frame(kem_image_format f) {
        kem_image_create(&im, kWidth, kHeight, 0, f, 0);
        std::mt19937 rng(7);
        for (uint32_t i = 0; i < im.size; ++i) im.data[i] = static_cast<uint8_t>(rng());
    }
    ~Frame() { kem_image_destroy(&im); }
};

void run(benchmark::State& state, kem_image_format from, kem_image_format to, bool has_simd = false) {
    // The former cap is kept and put back after the loop, as the setting would otherwise carry
    // over to the next benchmark.
    const kem::cpu_level_t prev =
        state.range(0) ? kem::cpu_set_max_level(kem::cpu_level_avx2) : kem::cpu_set_max_level(kem::cpu_level_c);
    // NV12 / NV21 rows have SSE2 kernels; the other conversions are portable loops.
    state.SetLabel(has_simd && state.range(0) && kem::cpu_level() >= kem::cpu_level_sse2 ? "sse2" : "c");
    Frame src(from);
    // Starts without a buffer and stays alive across the iterations; whatever the conversions
    // leave in it is released once, after the loop.
    kem_image dst{};
    for (auto _ : state) {
        if (kem_image_convert(&src.im, &dst, to) != kem_success) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(dst.data);
        // Makes the compiler treat the pixels behind dst.data as observed, so the writes can't be
        // dropped.
        benchmark::ClobberMemory();
    }
    kem_image_destroy(&dst);
    kem::cpu_set_max_level(prev);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The has_simd argument changes the label alone; the level comes from the benchmark argument.
void BM_Nv12ToRgba(benchmark::State& s) { run(s, kem_image_format_nv12, kem_image_format_rgba32, true); }
void BM_RgbaToNv12(benchmark::State& s) { run(s, kem_image_format_rgba32, kem_image_format_nv12, true); }
void BM_Yuy2ToRgba(benchmark::State& s) { run(s, kem_image_format_yuy2, kem_image_format_rgba32); }
void BM_RgbaToGray(benchmark::State& s) { run(s, kem_image_format_rgba32, kem_image_format_gray); }

}  // namespace

// Argument 1: the dispatched kernels; 0: the portable ones.
BENCHMARK(BM_Nv12ToRgba)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RgbaToNv12)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
// Registered once, as a second argument would time the same portable loop again.
BENCHMARK(BM_Yuy2ToRgba)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RgbaToGray)->Arg(1)->Unit(benchmark::kMicrosecond);
