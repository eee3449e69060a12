// Per-frame results as CSV or JSON, and the summary of a run.
#ifndef KEMTRACK_REPORT_H
#define KEMTRACK_REPORT_H

#include <cstdio>
#include <string>

#include <kem/kem.h>

#include "metrics.h"

namespace kemtrack {

struct FrameRecord {
    long frame;   // 1-based
    double time;  // seconds; negative when unknown
    int tracked;
    int confidence;
    kem_rect rect;
};

struct Summary {
    std::string input;
    int width = 0, height = 0;
    const char* format = "nv12";
    long frames = 0;
    long tracked_frames = 0;
    Timing timing;
    double decode_fps = 0;  // frames read per second of reading and decoding
    bool evaluated = false;  // ground truth known and showing the object somewhere
    Evaluation evaluation;
    bool demo = false;
    long refound_after = -1;  // demo: frames from reappearance to the first frame with IoU >= 0.5; -1 never
};

// Writes records to standard output (path empty or "-") or to a file.
class ResultWriter {
public:
    ~ResultWriter();
    bool open(const std::string& path, bool json, const std::string& input, std::string* problem);
    bool write(const FrameRecord& r);
    bool finish(const Summary& s, std::string* problem);
    bool to_stdout() const { return file_ == stdout; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    bool json_ = false;
    long count_ = 0;
};

std::string summary_json(const Summary& s);
std::string summary_text(const Summary& s);
std::string json_string(const std::string& s);

}  // namespace kemtrack

#endif
