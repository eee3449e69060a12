// Online detector: frame preparation, one feature vector, one sub-area scan
// and one learning step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "detector/detector_record.h"
#include "support/cpu.h"

namespace {

// NV12 frame: smooth noisy background with a checkered object at (ox, oy).
std::vector<uint8_t> scene_nv12(int w, int h, int ox, int oy, int size) {
    // The generator restarts from seed 1 on every call and draws one value per pixel, object or
    // not. Two scenes of the same size therefore carry identical noise and differ just where the
    // object lies, which makes the first and moved frames comparable.
    std::mt19937 rng(1);
    // Luma takes w * h bytes and the interleaved chroma half as many: 76800 + 38400 = 115200 bytes
    // at 320 x 240. The loop below writes luma alone, so chroma keeps the neutral 128.
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= ox && x < ox + size && y >= oy && y < oy + size;
            // Gives -4 to 4.
            const int noise = static_cast<int>(rng() % 9) - 4;
            // The object is a checkerboard of 4-pixel cells. No value leaves the byte range at the
            // sizes used: cells span 41 to 219, and the background peaks at 70 + 79 + 29 + 4 = 182
            // for 640 x 480.
            f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(
                (inside ? ((((x - ox) / 4 + (y - oy) / 4) % 2) ? 215 : 45) : 70 + x / 8 + y / 16) + noise);
        }
    return f;
}

struct Detector {
    svm_online_detector sod;
    // Benchmarks that skip sod_initialization depend on this zeroed record and set the function
    // pointers they need themselves.
    Detector() { std::memset(&sod, 0, sizeof(sod)); }
    ~Detector() { sod_destroy(&sod); }
};

struct CpuCap {
    kem::cpu_level_t prev;
    // The setter hands back the former cap, which the destructor reinstates, so a portable run
    // doesn't slow the benchmarks after it.
    explicit CpuCap(kem::cpu_level_t l) : prev(kem::cpu_set_max_level(l)) {}
    ~CpuCap() { kem::cpu_set_max_level(prev); }
};

const int kW = 320, kH = 240, kObj = 40;

// Args: width, height, SIMD (1) or portable (0).
void BM_SetImage(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    CpuCap cap(state.range(2) ? kem::cpu_level_avx2 : kem::cpu_level_c);
    const std::vector<uint8_t> frame = scene_nv12(w, h, w / 4, h / 4, kObj);
    Detector d;
    // Both arms install the same pointers; the cap above is what separates the SIMD run from the
    // portable one.
    d.sod.calc_integral = calc_integral_nv12_sse;
    d.sod.image2ecslbp = image2ecslbp_nv12_sse;
    for (auto _ : state) benchmark::DoNotOptimize(sod_set_image(&d.sod, frame.data(), w, h));
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_SetImage)->Args({320, 240, 1})->Args({320, 240, 0})->Args({640, 480, 1})->Args({640, 480, 0});

void BM_CalcSodFeature48(benchmark::State& state) {
    const std::vector<uint8_t> frame = scene_nv12(kW, kH, 100, 80, 48);
    Detector d;
    d.sod.get_color_histogram = get_color_histogram_nv12;
    d.sod.calc_integral = calc_integral_nv12_sse;
    d.sod.image2ecslbp = image2ecslbp_nv12_sse;
    // Must precede the loop: the record starts zeroed, and calc_sod_feature is handed the codes in
    // d.sod.ecslbp.
    sod_set_image(&d.sod, frame.data(), kW, kH);
    std::vector<float> v(FEATUREVECTOR_SIZE);
    const ot_recti window = {100, 80, 48, 48};
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc_sod_feature(&d.sod, frame.data(), kW, kH, d.sod.ecslbp, &window, v.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcSodFeature48);

// One scan of the centre sub-area at scale 1.0 with the first model.
void BM_DetectionSubArea(benchmark::State& state) {
    const std::vector<uint8_t> first = scene_nv12(kW, kH, 60, 50, kObj);
    const std::vector<uint8_t> moved = scene_nv12(kW, kH, 150, 110, kObj);
    Detector d;
    const ot_recti roi = {60, 50, kObj, kObj};
    srand48(1);
    if (sod_initialization(&d.sod, first.data(), kW, kH, 1, &roi) < 0) {
        state.SkipWithError("initialisation failed");
        return;
    }
    // Prepared once, untimed, so the loop measures the scan alone. The object has moved from (60,
    // 50), where it was learned, to (150, 110).
    sod_set_image(&d.sod, moved.data(), kW, kH);
    double confidence;
    ot_recti rect;
    for (auto _ : state)
        benchmark::DoNotOptimize(sod_detection(&d.sod, moved.data(), kW, kH, kObj, kObj, 1.0f, &confidence, &rect, 3));
}
BENCHMARK(BM_DetectionSubArea)->Unit(benchmark::kMicrosecond);

// Budget 40 on the started first job (38 candidates learnt at initialisation).
void BM_OnlineUpdate40(benchmark::State& state) {
    const std::vector<uint8_t> frame = scene_nv12(kW, kH, 60, 50, kObj);
    const ot_recti roi = {60, 50, kObj, kObj};
    for (auto _ : state) {
        // A learning step changes the detector, so each iteration builds and reseeds a new one off
        // the clock and times the same step from the same state.
        state.PauseTiming();
        Detector d;
        srand48(1);
        sod_initialization(&d.sod, frame.data(), kW, kH, 1, &roi);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sod_online_update(&d.sod, 40, 0));
        state.PauseTiming();
        // Released while the clock is stopped; the Detector destructor runs after timing has
        // resumed.
        sod_destroy(&d.sod);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnlineUpdate40)->Unit(benchmark::kMicrosecond);

}  // namespace
