// kem_soak: many frames through one handle and one registration, tracked for
// the whole run, reporting the heap in use and the resident size at intervals.
// The clip plays forward and back (a seamless loop: motion, a full occlusion
// with loss and re-detection, a light change), so the one object is followed
// for as long as the run lasts while its detector keeps training.
//
// Memory must stay flat once the warm-up (the first tenth of the run) is over.
// Flat is judged on the heap bytes in use (what a leak grows), which swing by
// a megabyte or two with what the detector holds: the run fails when their
// floor, the lowest sample, lies more than 256 KiB higher in the second half
// of the run than between the warm-up and the half (a leak lifts the floor
// with every frame), or when a result leaves the image. The resident
// size is shown beside them (it steps with the allocator's peaks); the
// pre-rendered 600-frame clip takes about 276 MiB of it.
//
//   kem_soak [FRAMES] [REPORT_EVERY]      (defaults 1000000 and 50000)
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "kem/kem.h"
#include "scene.h"
#include "scene_kem.h"

namespace {

long status_kib(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof(line), f))
        if (std::strncmp(line, key, n) == 0) v = std::atol(line + n + 1);
    std::fclose(f);
    return v;
}

// Heap bytes in use: small blocks plus mapped large ones.
long heap_kib() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

using kem_scene::as_kem_rect;

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long every = argc > 2 ? std::atol(argv[2]) : 50000;

    // A 600-frame loop: motion, a full occlusion (loss and re-detection), a light change.
    kem_scene::options o;
    o.width = 640;
    o.height = 480;
    o.object = {200, 150, 100, 80};
    o.vx = 2.0f;
    o.vy = 1.2f;
    o.occlusion_first = 200;
    o.occlusion_last = 240;
    o.occlusion_cover = 1.0f;
    o.light_first = 400;
    o.light_frames = 60;
    o.light_gain = 0.75f;
    kem_scene::scene s(o);
    const int loop = 600;
    std::vector<kem_scene::frame> clip;
    for (int i = 0; i < loop; ++i) clip.push_back(s.render(i));

    srand48(1);
    kem_log_disable();
    kem_object_tracking_internal* h = nullptr;
    if (kem_object_tracking_create(nullptr, &h) != kem_success) return 1;
    auto image = [&](int i) { return kem_scene::as_kem_image(clip[i]); };
    kem_image first = image(0);
    kem_rect box = as_kem_rect(clip[0].truth);
    if (kem_object_tracking_add_object(h, &first, &box) != kem_success) return 1;

    const auto t0 = std::chrono::steady_clock::now();
    const long warm_up = frames / 10;
    long lost = 0, outside = 0, first_half_floor = LONG_MAX, second_half_floor = LONG_MAX;
    std::printf("%10s %10s %10s %10s %10s %10s %8s\n", "frames", "seconds", "heap_kib", "rss_kib", "peak_kib", "lost",
                "outside");
    for (long n = 1; n <= frames; ++n) {
        // 0, 1, ..., 599, 598, ..., 1, 0, 1, ...: the object never jumps.
        const long phase = n % (2 * (loop - 1));
        const int i = static_cast<int>(phase < loop ? phase : 2 * (loop - 1) - phase);
        kem_image img = image(i);
        kem_object_tracking_result r[1];
        if (kem_object_tracking_run(h, &img, r, 1) == 1) {
            if (!r[0].is_tracked) ++lost;
            const kem_rect& b = r[0].rect;
            if (b.left < 0 || b.left > b.right || b.right > img.width - 1 || b.top < 0 || b.top > b.bottom ||
                b.bottom > img.height)
                ++outside;
        }
        if (n % every == 0 || n == frames) {
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const long heap = heap_kib();
            long& floor = n > frames / 2 ? second_half_floor : first_half_floor;
            if (n >= warm_up && heap < floor) floor = heap;
            std::printf("%10ld %10.1f %10ld %10ld %10ld %10ld %8ld\n", n, sec, heap, status_kib("VmRSS:"),
                        status_kib("VmHWM:"), lost, outside);
            std::fflush(stdout);
        }
    }
    const long growth = second_half_floor - first_half_floor;
    std::printf("heap floor, second half of the run against the first after warm-up: %+ld KiB; results outside the "
                "image: %ld\n", growth, outside);
    kem_object_tracking_destroy(h);
    return growth > 256 || outside > 0 ? 1 : 0;
}
