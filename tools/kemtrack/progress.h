// A one-line progress bar on standard error: frames done of total and the
// tracker's frames per second. Shown only when standard error is a terminal.
#ifndef KEMTRACK_PROGRESS_H
#define KEMTRACK_PROGRESS_H

namespace kemtrack {

class Progress {
public:
    // total < 0: not known in advance.
    Progress(bool wanted, long total);
    ~Progress();
    void update(long done, double fps);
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
