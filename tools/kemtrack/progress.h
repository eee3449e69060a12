// A one-line progress bar on standard error: frames done of total (known from
// the file size or the container's duration, when there is one), and frames
// per second of tracking and of reading / decoding apart. Shown only when
// standard error is a terminal.
#ifndef KEMTRACK_PROGRESS_H
#define KEMTRACK_PROGRESS_H

namespace kemtrack {

class Progress {
public:
    // total < 0: not known in advance.
    Progress(bool wanted, long total);
    ~Progress();
    void update(long done, double track_fps, double decode_fps);
    void finish();

private:
    bool active_;
    long total_;
    double last_ = -1;
};

// Seconds on a monotonic clock.
double now_seconds();

}  // namespace kemtrack

#endif
