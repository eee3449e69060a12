/*
 * Redraws one status line on standard error while frames are processed and wipes it at the end.
 * update() limits how often it draws, and finish(), which the destructor also runs, clears the
 * line and turns later calls into no-ops.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace kemtrack {

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Progress::Progress(bool wanted, long total) : active_(wanted && isatty(STDERR_FILENO)), total_(total) {}

Progress::~Progress() { finish(); }

void Progress::update(long done, double track_fps, double decode_fps) {
    if (!active_) return;
    const double t = now_seconds();
    // Redraws are at least 0.1 s apart. last_ starts at -1 so the first call draws, and done ==
    // total_ passes so that the full bar appears.
    if (last_ >= 0 && t - last_ < 0.1 && done != total_) return;
    last_ = t;
    constexpr int kBar = 30;
    if (total_ > 0) {
        // done is capped at total_ to stay inside the bar; 45 of 60 fills 30 * 45 / 60 = 22 cells.
        const int filled = static_cast<int>(kBar * (done > total_ ? total_ : done) / total_);
        char bar[kBar + 1];
        for (int i = 0; i < kBar; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kBar] = '\0';
        std::fprintf(stderr, "\r[%s] %ld/%ld frames  tracking %.1f fps  decoding %.1f fps ", bar, done, total_,
                     track_fps, decode_fps);
    } else {
        std::fprintf(stderr, "\r%ld frames  tracking %.1f fps  decoding %.1f fps ", done, track_fps, decode_fps);
    }
    std::fflush(stderr);
}

void Progress::finish() {
    if (!active_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    active_ = false;
}

}  // namespace kemtrack
