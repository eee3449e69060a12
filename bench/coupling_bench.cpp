// The full tracker (colour tracker and detector) per frame through
// kem_object_tracking_run, on 640 x 480 and 1280 x 720 NV12 streams with a
// 100 x 80 object that moves, is covered for 30 frames, jumps meanwhile and
// comes back.
//
// Each run plays the stream once, in order, and times every frame. Frames are
// sorted into the detector's three bands after the fact from what the frame did
// to the detector:
//   confident (similarity above 0.95): frame prepared and samples learned;
//   training (0.75 ... 0.95): frame not prepared;
//   scan (below 0.75): frame prepared, nothing learned.
// A frame preparation is seen through a marker put into the first texture code
// before the frame (preparing a frame clears that code; nothing reads the old
// codes before they are replaced).
//
// The generated streams stay above 0.95 nearly all the time while the object is
// visible, so a second stream (variant 1) holds the training band: before each
// frame (untimed) every appearance model is rescaled to a total of 0.81, which
// scales every similarity by 0.9, and when the detector has no job left a job
// of 100 pairs is queued at the object, as the confident frames of a real
// stream would have done. Its frames thus cost the pipeline plus a learning
// step with a budget of 40.
//
// Counters: median frame and the median of each band (ms), the number of frames
// in each band, and the largest heap the handle held between frames (KiB,
// glibc's in-use plus mapped bytes, less the level before creating it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kem/kem.h"
#include "kem/kem_detector.h"
#include "object_tracking/handle.h"
#include "scene.h"
#include "tracker/tracker_record.h"

namespace {

constexpr int kStreamFrames = 240;

double heap_bytes() {
#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 33)
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
#endif
#endif
    return 0.0;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

kem_scene::options stream(int width, int height, int variant) {
    kem_scene::options o;
    o.fmt = kem_scene::format::nv12;
    o.width = width;
    o.height = height;
    o.object = {width * 0.3f, height * 0.3f, 100.0f, 80.0f};
    o.vx = 2.0f;
    o.vy = 1.5f;
    o.occlusion_first = 120;
    o.occlusion_last = 149;
    o.occlusion_cover = 1.0f;
    o.jump_at = 135;
    o.jump_dx = -width * 0.25f;
    o.jump_dy = height * 0.2f;
    o.seed = 5;
    if (variant == 1) {
        o.occlusion_first = -1;  // the training stream: no occlusion
        o.jump_at = -1;
    }
    return o;
}

// Rescales every model to a total of 0.81 and queues a job when none is left.
void hold_in_training_band(object_tracker* ot, const kem_scene::frame& f) {
    for (int m = 0; m < ot->model.size; ++m) {
        double total = 0;
        for (float b : ot->model.data[m].bins) total += b;
        if (total <= 0) continue;
        const float k = static_cast<float>(0.81 / total);
        for (float& b : ot->model.data[m].bins) b *= k;
    }
    if (ot->sod.num_jobs > 0) return;
    const uint8_t* work = f.data.data();
    int ww = f.width, wh = f.height;
    ot_rectf r = ot->bounding_box_cur;
    float rate = 1.0f;
    if (resize_input(ot, &work, &ww, &wh, &r, &rate) != kem_success) return;
    ot_recti ri;
    otrectf_to_otrecti(&ri, &r);
    make_valid_recti(&ri, ww, wh);
    if (sod_set_image(&ot->sod, work, ww, wh) == kem_success) sod_queue_samples(&ot->sod, work, ww, wh, &ri, 100);
    if (work != f.data.data()) kem_free(const_cast<uint8_t*>(work));
}

void BM_TrackerRunPerFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const kem_scene::scene s(stream(width, height, static_cast<int>(state.range(2))));
    kem_scene::frame f;
    s.render_into(0, f);
    srand48(1);

    const double heap_before = heap_bytes();
    double heap_peak = heap_before;
    kem_object_tracking_internal* h = nullptr;
    kem_object_tracking_create(nullptr, &h);
    auto image = [&f] {
        return kem_image{f.data.data(), static_cast<uint32_t>(f.data.size()), f.width, f.height,
                         kem_image_format_nv12, f.stride, 0};
    };
    kem_image img = image();
    const kem_rect box = {static_cast<int>(f.truth.x), static_cast<int>(f.truth.y),
                          static_cast<int>(f.truth.x + f.truth.width), static_cast<int>(f.truth.y + f.truth.height)};
    kem_object_tracking_add_object(h, &img, &box);
    const svm_online_detector& sod = h->trackers[0]->sod;

    std::vector<double> all, confident, training, scan;
    int index = 1, redetected_at = -1;
    kem_object_tracking_result res;
    const bool training_stream = state.range(2) == 1;
    for (auto _ : state) {
        s.render_into(index, f);
        img = image();
        if (training_stream) hold_in_training_band(h->trackers[0], f);
        if (sod.ecslbp) sod.ecslbp[0] = 0xa5;
        const int samples_before = sod.num_samples;
        const int redetections_before = h->trackers[0]->num_redetection;

        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kem_object_tracking_run(h, &img, &res, 1));
        const auto t1 = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);

        const double ms = seconds * 1e3;
        all.push_back(ms);
        const bool prepared = sod.ecslbp && sod.ecslbp[0] != 0xa5;
        if (!prepared) {
            training.push_back(ms);
        } else if (sod.num_samples != samples_before) {
            confident.push_back(ms);
        } else {
            scan.push_back(ms);
        }
        if (redetected_at < 0 && h->trackers[0]->num_redetection != redetections_before) redetected_at = index;
        heap_peak = std::max(heap_peak, heap_bytes());
        ++index;
    }
    kem_object_tracking_destroy(h);

    state.counters["median_ms"] = median(all);
    state.counters["confident_ms"] = median(confident);
    state.counters["training_ms"] = median(training);
    state.counters["scan_ms"] = median(scan);
    state.counters["n_confident"] = static_cast<double>(confident.size());
    state.counters["n_training"] = static_cast<double>(training.size());
    state.counters["n_scan"] = static_cast<double>(scan.size());
    state.counters["redetected_at"] = redetected_at;
    state.counters["handle_peak_KiB"] = (heap_peak - heap_before) / 1024.0;
}
BENCHMARK(BM_TrackerRunPerFrame)
    ->Args({640, 480, 0})
    ->Args({1280, 720, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 1})
    ->Iterations(kStreamFrames - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
