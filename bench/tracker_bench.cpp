// Colour tracker costs: one histogram build, one localisation, and a whole
// frame of kem_object_tracking_run on a 640 x 480 NV12 stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "kem/kem.h"
#include "scene.h"
#include "tracker/histogram.h"
#include "tracker/tracker_record.h"

namespace {

// Only format, size and object are set here; every other scene option keeps its default. The scene
// is a temporary, so callers own just the returned frame.
kem_scene::frame scene_frame(kem_scene::format fmt, int index, kem_scene::rect object, int width = 320,
                             int height = 240) {
    kem_scene::options o;
    o.fmt = fmt;
    o.width = width;
    o.height = height;
    o.object = object;
    return kem_scene::scene(o).render(index);
}

void BM_HistogramBuild(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const auto fmt = state.range(1) == 1 ? kem_scene::format::nv12 : kem_scene::format::yuy2;
    const auto f = scene_frame(fmt, 0, {100, 80, static_cast<float>(side), static_cast<float>(side)});
    // One kernel serves every build in the loop. It starts without a map, and whatever map it
    // holds at the end is released with kem_free.
    kernel_t kernel = {nullptr, 0.0f, -1, -1};
    histogram_t h;
    const ot_recti r = {100, 80, side, side};
    // The second argument picks the format: 1 means NV12, anything else YUY2. Choosing the
    // function here keeps that branch out of the timed loop.
    const auto build = state.range(1) == 1 ? make_histogram_i_nv12 : make_histogram_i_yuy2;
    for (auto _ : state) {
        build(f.data.data(), f.width, f.height, &r, &kernel, &h);
        benchmark::DoNotOptimize(h.bins[0]);
    }
    kem_free(kernel.map);
    state.SetLabel(state.range(1) == 1 ? "nv12" : "yuy2");
}
BENCHMARK(BM_HistogramBuild)->Args({40, 1})->Args({48, 1})->Args({40, 2})->Args({48, 2});

void BM_Bhattacharyya(benchmark::State& state) {
    const auto f = scene_frame(kem_scene::format::nv12, 0, {100, 80, 40, 40});
    kernel_t kernel = {nullptr, 0.0f, -1, -1};
    histogram_t a, b;
    // The second window is shifted by 4 and 3 pixels, so the two share 36 x 37 = 1332 of their
    // 1600 pixels and the histograms come from overlapping but different areas.
    const ot_recti ra = {100, 80, 40, 40}, rb = {104, 83, 40, 40};
    make_histogram_i_nv12(f.data.data(), f.width, f.height, &ra, &kernel, &a);
    make_histogram_i_nv12(f.data.data(), f.width, f.height, &rb, &kernel, &b);
    for (auto _ : state) benchmark::DoNotOptimize(get_bhattacharyya_coeff(&a, &b));
    kem_free(kernel.map);
}
BENCHMARK(BM_Bhattacharyya);

// Search from 6 pixels off the object, the typical start of a frame.
void BM_LocalizeTarget(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const auto fmt = state.range(1) == 1 ? kem_scene::format::nv12 : kem_scene::format::yuy2;
    const kem_scene::rect obj = {100, 80, static_cast<float>(side), static_cast<float>(side)};
    const auto f0 = scene_frame(fmt, 0, obj);
    object_tracker* ot = nullptr;
    object_tracker_create(&ot);
    // Must run before the loop, because localize_target is handed the model and kernel held in
    // this tracker.
    object_tracker_init(ot, f0.data.data(), f0.width, f0.height, state.range(1) == 1 ? 1 : 2, 100, 80, side, side,
                        1);
    // 94 = 100 - 6 and 76 = 80 - 4. The result goes to a separate rectangle, so every iteration
    // searches from this same start instead of from the last answer.
    const ot_rectf start = {94, 76, static_cast<float>(side), static_cast<float>(side)};
    ot_rectf out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(localize_target(ot, f0.data.data(), f0.width, f0.height, &ot->model.data[0],
                                                 &ot->kernel, &start, &out));
    }
    object_tracker_destroy(&ot);
    state.SetLabel(state.range(1) == 1 ? "nv12" : "yuy2");
}
BENCHMARK(BM_LocalizeTarget)->Args({40, 1})->Args({48, 1})->Args({40, 2})->Args({48, 2});

// Whole frames through the public interface: 640 x 480 NV12, 100 x 80 object,
// 100 pre-rendered frames played in a loop (colour tracker only).
void BM_TrackingRunPerFrame(benchmark::State& state) {
    // The format is left at its default, while the images below are labelled NV12, so the two must
    // agree.
    kem_scene::options o;
    o.width = 640;
    o.height = 480;
    o.object = {200, 150, 100, 80};
    o.vx = 2.0f;
    o.vy = 1.5f;
    const kem_scene::scene s(o);
    std::vector<kem_scene::frame> frames;
    // Rendering ahead keeps scene drawing out of the timing, at the price of memory: 640 x 480 x
    // 1.5 = 460,800 bytes a frame without padding, about 46 MB in all.
    for (int i = 0; i < 100; ++i) frames.push_back(s.render(i));
    // The image only points into the frame's pixels, so the frames vector must stay alive and
    // unchanged while images are in use.
    auto image = [](kem_scene::frame& f) {
        return kem_image{f.data.data(), static_cast<uint32_t>(f.data.size()), f.width, f.height,
                         kem_image_format_nv12, f.stride, 0};
    };
    kem_object_tracking_internal* h = nullptr;
    kem_object_tracking_create(nullptr, &h);
    kem_image img = image(frames[0]);
    // Corners rather than a size: 200 + 100 = 300 and 150 + 80 = 230, matching the object in frame
    // 0.
    const kem_rect box = {200, 150, 300, 230};
    kem_object_tracking_add_object(h, &img, &box);
    size_t i = 1;
    kem_object_tracking_result res;
    for (auto _ : state) {
        img = image(frames[i]);
        benchmark::DoNotOptimize(kem_object_tracking_run(h, &img, &res, 1));
        // Frame 0 is used for registration only, so a pass times frames 1 to 99. Wrapping without
        // registering again would make the object jump back to its starting place.
        if (++i == frames.size()) {
            // Start the loop again from a fresh registration on frame 0.
            state.PauseTiming();
            kem_object_tracking_reset(h);
            img = image(frames[0]);
            kem_object_tracking_add_object(h, &img, &box);
            i = 1;
            state.ResumeTiming();
        }
    }
    kem_object_tracking_destroy(h);
}
BENCHMARK(BM_TrackingRunPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
