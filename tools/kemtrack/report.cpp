/*
 * Writes one record per frame as CSV or JSON, and turns the totals of a run into a JSON object or
 * a text for people. ResultWriter expects open, then write for the frames, then finish. In JSON,
 * open leaves an object and its "frames" array unclosed, and finish closes both around the
 * summary, so the output is valid JSON only after finish. The CSV output carries no summary.
 */
#include "report.h"

#include <cerrno>
#include <cstring>

#include "printable.h"

namespace kemtrack {

namespace {

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

}  // namespace

std::string json_string(const std::string& text) {
    const std::string s = valid_utf8(text);
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Closes a file left open by a run that ended before finish; finish sets file_ to null, so it is
// not closed twice. Standard output belongs to the process and stays open.
ResultWriter::~ResultWriter() {
    if (file_ && file_ != stdout) std::fclose(file_);
}

bool ResultWriter::open(const std::string& path, bool json, const std::string& input, std::string* problem) {
    json_ = json;
    path_ = path.empty() || path == "-" ? "standard output" : path;
    // An existing file is emptied here, so callers should have made their other checks before.
    file_ = path.empty() || path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file_) {
        *problem = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    if (json_) {
        std::fprintf(file_, "{\n  \"input\": %s,\n  \"frames\": [", json_string(input).c_str());
    } else {
        std::fprintf(file_, "frame,time,tracked,confidence,left,top,right,bottom\n");
    }
    return true;
}

bool ResultWriter::write(const FrameRecord& r) {
    // An unknown time becomes null in JSON and an empty field in CSV, which keeps the number of
    // columns the same.
    const std::string time = r.time >= 0 ? fixed(r.time, 4) : std::string(json_ ? "null" : "");
    if (json_) {
        // The comma goes before a record, not after it, so the last one needs no special case:
        // count_ is 0 for the first record and writes none.
        std::fprintf(file_,
                     "%s\n    {\"frame\": %ld, \"time\": %s, \"tracked\": %d, \"confidence\": %d, \"left\": %d, "
                     "\"top\": %d, \"right\": %d, \"bottom\": %d}",
                     count_ ? "," : "", r.frame, time.c_str(), r.tracked, r.confidence, r.rect.left, r.rect.top,
                     r.rect.right, r.rect.bottom);
    } else {
        std::fprintf(file_, "%ld,%s,%d,%d,%d,%d,%d,%d\n", r.frame, time.c_str(), r.tracked, r.confidence, r.rect.left,
                     r.rect.top, r.rect.right, r.rect.bottom);
    }
    ++count_;
    // The stream's error flag stays set once raised, so a failure in an earlier record or in the
    // header is reported here too.
    return !std::ferror(file_);
}

bool ResultWriter::finish(const Summary& s, std::string* problem) {
    if (json_) std::fprintf(file_, "\n  ],\n  \"summary\": %s\n}\n", summary_json(s).c_str());
    // Output is buffered, so a full disk may show only when the buffer is flushed; without this a
    // short file could pass as a good one.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (file_ != stdout) {
        // fclose stands first in the condition so that the file is closed even when ok is already
        // false.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
    }
    if (!ok) *problem = path_ + ": write error: " + std::strerror(errno);
    return ok;
}

std::string summary_json(const Summary& s) {
    const Evaluation& e = s.evaluation;
    // Without an evaluation the accuracy figures are null, so that a reader cannot take a missing
    // figure for a score of 0.
    auto metric = [&](double v) { return s.evaluated ? fixed(v, 4) : std::string("null"); };
    std::string j = "{\"width\": " + std::to_string(s.width) + ", \"height\": " + std::to_string(s.height) +
                    ", \"format\": \"" + s.format + "\", \"frames\": " + std::to_string(s.frames) +
                    ", \"tracked_frames\": " + std::to_string(s.tracked_frames) +
                    ", \"evaluated_frames\": " + std::to_string(s.evaluated ? e.evaluated : 0) +
                    ", \"auc\": " + metric(e.auc) + ", \"precision20\": " + metric(e.precision20) +
                    ", \"mean_iou\": " + metric(e.mean_iou) + ", \"run_ms_median\": " + fixed(s.timing.median_ms, 4) +
                    ", \"run_ms_mean\": " + fixed(s.timing.mean_ms, 4) + ", \"fps\": " + fixed(s.timing.fps, 1) +
                    ", \"decode_fps\": " + fixed(s.decode_fps, 1);
    // The key appears for the demo only; there null means that the object was not found again.
    if (s.demo) j += ", \"refound_after_frames\": " + (s.refound_after >= 0 ? std::to_string(s.refound_after) : "null");
    return j + "}";
}

std::string summary_text(const Summary& s) {
    std::string t = "kemtrack: " + s.input + ": " + std::to_string(s.frames) + " frames of " + std::to_string(s.width) +
                    "x" + std::to_string(s.height) + " " + s.format + "\n";
    // 45 tracked of 60 frames give 75.0; a run without frames gives 0 instead of dividing by zero.
    const double share = s.frames ? 100.0 * static_cast<double>(s.tracked_frames) / static_cast<double>(s.frames) : 0;
    t += "  tracked         " + std::to_string(s.tracked_frames) + " of " + std::to_string(s.frames) + " frames (" +
         fixed(share, 1) + "%)\n";
    if (s.evaluated) {
        const Evaluation& e = s.evaluation;
        t += "  success AUC     " + fixed(e.auc, 3) + "   (over " + std::to_string(e.evaluated) +
             " frames showing the object)\n";
        t += "  precision@20px  " + fixed(e.precision20, 3) + "\n";
        t += "  mean IoU        " + fixed(e.mean_iou, 3) + "\n";
    } else {
        t += "  no ground truth: no accuracy figures\n";
    }
    if (s.demo) {
        t += "  after occlusion ";
        // Three cases: negative is never, 0 is the very frame in which the object reappears, and 3
        // reads "re-found 3 frames after the object came out".
        t += s.refound_after < 0 ? std::string("not re-found")
                                 : s.refound_after == 0
                                       ? std::string("re-found as soon as the object came out")
                                       : "re-found " + std::to_string(s.refound_after) +
                                             " frames after the object came out";
        t += "\n";
    }
    t += "  speed           median " + fixed(s.timing.median_ms, 2) + " ms, mean " + fixed(s.timing.mean_ms, 2) +
         " ms per frame (" + fixed(s.timing.fps, 1) + " fps, decoding excluded)\n";
    if (s.decode_fps > 0) t += "  reading         " + fixed(s.decode_fps, 1) + " fps (reading and decoding only)\n";
    return t;
}

}  // namespace kemtrack
