// kem_soak: many frames through one handle, with periodic loss and
// re-registration, reporting resident memory at intervals. Memory must not grow
// once the first minute is over. The pre-rendered 600-frame clip itself takes
// about 276 MiB of the resident figure; what matters is that it stays flat.
//
//   kem_soak [FRAMES] [REPORT_EVERY]      (defaults 1000000 and 50000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    kem_object_tracking_add_object(h, &first, &box);

    const auto t0 = std::chrono::steady_clock::now();
    long lost = 0, reregistered = 0;
    std::printf("%10s %10s %10s %10s %10s %8s\n", "frames", "seconds", "rss_kib", "peak_kib", "lost", "rereg");
    for (long n = 1; n <= frames; ++n) {
        const int i = static_cast<int>(n % loop);
        kem_image img = image(i);
        if (i == 0) {  // each loop starts with a fresh registration
            kem_object_tracking_remove_object(h, 1);
            box = as_kem_rect(clip[0].truth);
            kem_object_tracking_add_object(h, &img, &box);
            ++reregistered;
        } else {
            kem_object_tracking_result r[1];
            if (kem_object_tracking_run(h, &img, r, 1) == 1 && !r[0].is_tracked) ++lost;
        }
        if (n % every == 0 || n == frames) {
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%10ld %10.1f %10ld %10ld %10ld %8ld\n", n, sec, status_kib("VmRSS:"), status_kib("VmHWM:"),
                        lost, reregistered);
            std::fflush(stdout);
        }
    }
    kem_object_tracking_destroy(h);
    return 0;
}
