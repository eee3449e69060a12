// kem_track_sequences: tracks every sequence of a directory in the common
// benchmark layout (NAME/img/*.jpg, NAME/groundtruth_rect.txt) through one
// handle each and times every kem_object_tracking_run call.
//
//   kem_track_sequences [options] [DIR]
//     --format nv12|yuy2   frame format handed to the library (default nv12)
//     --only A,B,...       only these sequences
//     --cache DIR          keep the converted frames there (raw); later runs, and
//                          builds without a JPEG decoder, read them from there
//     --rounds N           track each sequence N times; a frame's time is its
//                          fastest round (default 1)
//     --levels             repeat the whole run at every CPU level of this machine
//     --baseline PROGRAM   another build of this program (e.g. of an older commit):
//                          run it on the same sequences, sequence by sequence in
//                          turn with this one, check that both give the same
//                          results and print the ratios of the figures
//     --synthetic          also a generated 640 x 480 stream (memory figure)
//     --machine            per-frame lines for --baseline instead of tables
//     --peers              also OpenCV's MOSSE, KCF and CSRT on the same frames, in
//                          this process (builds with OpenCV only), and the ratios
//                          of this build's figures to theirs
//     --mode classic|accurate  the handle's tracking mode (default classic); the
//                          accurate mode is also compared with the classic one
//     --plots DIR          write DIR/confidence_pr.svg: precision and recall of
//                          "tracked with confidence >= c" against IoU >= 0.5, over
//                          every frame of the real sequences
// Real sequences also get accuracy figures: success AUC (IoU thresholds 0,
// 0.05, ..., 1, frame 0 included), the share of frames reported tracked whose
// IoU is below 0.1 ("wrong"), and the frames reported tracked with IoU >= 0.5
// ("correct").
// Without DIR (and without KEM_SEQUENCES in the environment) nothing is measured
// and the program exits 0.
//
// Decoding and conversion happen before the timing, a whole sequence at a time.
// Each frame is classed by what its detector step did, counted through linker
// wraps of the detector entry points: "scan" ran a re-detection scan, "training"
// queued training windows or taught the SVM from a queued job, "confident" did
// neither (colour tracking only, possibly with a training call on an empty
// queue or a scan skipped by the scale gates). Memory is what the library holds
// through its allocation functions, from handle creation to destruction.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "detector/detector_record.h"
#include "groundtruth.h"
#include "image_folder.h"
#include "kem/kem.h"
#include "peers.h"
#include "scene.h"
#include "session.h"
#include "metrics.h"
#include "support/cpu.h"
#include "svg_plot.h"

// ---------------------------------------------------------------------------
// Counters behind the linker wraps (-Wl,--wrap=...).

namespace {
// Neither this nor g_training is ever reset. track_once copies both before a run call and compares
// them afterwards, so a change during the call, and not the value itself, decides a frame's class.
long g_scans = 0;
long g_training = 0;
bool g_counting = false;  // allocation accounting on (inside library calls)
// Signed, because a block allocated before counting began and freed during it is subtracted
// without ever having been added.
long long g_live = 0;
long long g_peak = 0;
long g_allocs = 0;
}  // namespace

extern "C" {
// With the linker's --wrap, calls to sod_detection arrive at __wrap_sod_detection, and the __real_
// names reach the wrapped functions. C linkage carries no parameter types, so these declarations
// must be kept equal to the real signatures by hand: a mismatch would still link and pass wrong
// arguments.
kem_err __real_sod_detection(svm_online_detector*, const uint8_t*, int, int, float, float, float, double*, ot_recti*,
                             unsigned int);
kem_err __real_sod_online_update(svm_online_detector*, int, int);
kem_err __real_sod_queue_samples(svm_online_detector*, const uint8_t*, int, int, const ot_recti*, int);
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);

kem_err __wrap_sod_detection(svm_online_detector* sod, const uint8_t* img, int width, int height, float bw, float bh,
                             float scale, double* confidence, ot_recti* rect, unsigned int selector) {
    // Counted before the call, so a scan that returns an error still makes its frame a scan frame.
    ++g_scans;
    return __real_sod_detection(sod, img, width, height, bw, bh, scale, confidence, rect, selector);
}

kem_err __wrap_sod_online_update(svm_online_detector* sod, int budget, int finish) {
    // The queue is looked at before the real call, so what counts is whether the step began with a
    // job. A call that finds jobs null leaves the counter alone, and the frame can still be
    // classed confident.
    if (sod && sod->jobs) ++g_training;
    return __real_sod_online_update(sod, budget, finish);
}

kem_err __wrap_sod_queue_samples(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                 const ot_recti* roi, int n) {
    ++g_training;
    return __real_sod_queue_samples(sod, img, width, height, roi, n);
}

// Adds the usable size and not the requested one, since account_free can ask the allocator for the
// same figure later and the two then cancel exactly. A failed allocation (null) is not counted at
// all.
static void account_alloc(void* p) {
    if (!p || !g_counting) return;
    ++g_allocs;
    g_live += static_cast<long long>(malloc_usable_size(p));
    if (g_live > g_peak) g_peak = g_live;
}

// Must run before the block is released, because malloc_usable_size may not be asked about a freed
// pointer.
static void account_free(void* p) {
    if (p && g_counting) g_live -= static_cast<long long>(malloc_usable_size(p));
}

void* __wrap_malloc(size_t n) {
    void* p = __real_malloc(n);
    account_alloc(p);
    return p;
}

void* __wrap_calloc(size_t n, size_t s) {
    void* p = __real_calloc(n, s);
    account_alloc(p);
    return p;
}

void* __wrap_realloc(void* old, size_t n) {
    // The old block's size has to be taken off first, as realloc may free it. Growing a block from
    // 100 to 300 usable bytes thus moves g_live by -100 and +300, a net 200, and counts as one
    // allocation. The moment when both blocks may exist during the copy does not enter the peak.
    account_free(old);
    void* p = __real_realloc(old, n);
    // A null result has two meanings. With n above 0 the call failed and the old block is still
    // owned by the caller, so its size goes back into g_live; with n equal to 0 glibc has freed
    // the block and the subtraction stands.
    if (p) {
        account_alloc(p);
    } else if (old && n) {
        if (g_counting) g_live += static_cast<long long>(malloc_usable_size(old));  // old block kept
    }
    return p;
}

void __wrap_free(void* p) {
    account_free(p);
    __real_free(p);
}
}

namespace {

// ---------------------------------------------------------------------------
// Sequences, converted up front.

enum frame_class { kConfident = 0, kTraining = 1, kScan = 2, kClasses = 3 };
const char* const kClassNames[kClasses] = {"confident", "training", "scan"};

// One sequence held entirely in memory, so that no decoding or file access falls into the timed
// loops. Frames lie back to back without row padding, and frame(i) is plain pointer arithmetic: i
// must be in 0 ... frame_count-1, and the pointer is good until the frames vector is resized or
// destroyed.
struct sequence {
    std::string name;
    int width = 0, height = 0;
    // Set this before calling read_cache, which compares it with the format number stored in the
    // file.
    kemtrack::PixelFormat format = kemtrack::PixelFormat::nv12;
    size_t frame_size = 0;
    std::vector<uint8_t> frames;  // frame_count frames of frame_size bytes
    long frame_count = 0;
    kem_rect start = {0, 0, 0, 0};
    std::vector<kemtrack::Box> truth;  // frame_count boxes for a real sequence, else empty
    const uint8_t* frame(long i) const { return frames.data() + static_cast<size_t>(i) * frame_size; }
};

// What one frame gave. Creating it as frame_record() also zeroes result, which has no initializer
// of its own; track_once and track_peer fill their vectors that way.
struct frame_record {
    double ms = 0;
    // Used as an index into the per-class arrays of summarise. It also travels as a plain number
    // in the --machine output, so renumbering frame_class would mix up the classes of a baseline
    // program built with the old order.
    int cls = kConfident;
    long allocs = 0;
    kem_object_tracking_result result;
};

// The result of tracking one sequence. Entry i of frames belongs to stream frame i + 1, a shift
// that the comparisons, the error messages and the ground-truth lookups all have to apply.
struct run_record {
    std::vector<frame_record> frames;  // frames 1 ... n-1 (frame 0 registers)
    long long peak_bytes = 0;
    double add_ms = 0;
};

// stat follows symbolic links, so a linked folder counts as a directory. A path that does not
// exist gives false.
bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds the sequences below dir. A directory that cannot be opened gives an empty list, the same
// as one without sequences, and main reports both with one message.
std::vector<std::string> sequence_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // Skips the "." and ".." entries along with hidden folders.
        if (n[0] == '.') continue;
        const std::string p = dir + "/" + n;
        struct stat st;
        // Both the image folder and the box file must be there, so other files and folders in the
        // directory are passed over without a message.
        if (is_dir(p + "/img") && stat((p + "/groundtruth_rect.txt").c_str(), &st) == 0) names.push_back(n);
    }
    closedir(d);
    // readdir returns entries in no fixed order; sorting keeps the order of runs and table rows
    // the same from one run to the next.
    std::sort(names.begin(), names.end());
    return names;
}

// Cache file: "KEMSEQ1 width height format frames left top right bottom\n" and the frames.
std::string cache_path(const std::string& cache, const std::string& name, kemtrack::PixelFormat f) {
    // The format is part of the file name, so the NV12 and YUY2 conversions of one sequence can
    // lie in the same cache directory.
    return cache + "/" + name + "." + kemtrack::format_name(f) + ".raw";
}

// Fills s from a cache file. On false some fields of s may already be overwritten; load_sequence
// can go on regardless, because its decoding path sets the sizes, the frame count, the frames and
// the starting box again.
bool read_cache(const std::string& path, sequence* s) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int fmt = 0;
    char header[160];
    // The header line on its own: the frame bytes after it may look like white space.
    bool ok = std::fgets(header, sizeof header, f) &&
              std::sscanf(header, "KEMSEQ1 %d %d %d %ld %d %d %d %d", &s->width, &s->height, &fmt, &s->frame_count,
                          &s->start.left, &s->start.top, &s->start.right, &s->start.bottom) == 8 &&
              fmt == static_cast<int>(s->format);
    if (ok) {
        s->frame_size = kemtrack::frame_bytes(s->format, s->width, s->height);
        s->frames.resize(s->frame_size * static_cast<size_t>(s->frame_count));
        // A file shorter than its header promises is rejected here, and load_sequence then
        // converts the images anew and writes the file again.
        ok = std::fread(s->frames.data(), 1, s->frames.size(), f) == s->frames.size();
    }
    std::fclose(f);
    return ok;
}

// A cache file that cannot be opened is no error: the sequence is already in memory and this run
// does not need the file. The fields must be written in the order in which read_cache scans them.
void write_cache(const std::string& path, const sequence& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "KEMSEQ1 %d %d %d %ld %d %d %d %d\n", s.width, s.height, static_cast<int>(s.format), s.frame_count,
                 s.start.left, s.start.top, s.start.right, s.start.bottom);
    std::fwrite(s.frames.data(), 1, s.frames.size(), f);
    std::fclose(f);
}

// Loads one sequence from the cache if possible and from its images otherwise. The ground truth is
// read from the dataset folder in both cases, so a cached sequence still needs its
// groundtruth_rect.txt but not its images.
bool load_sequence(const std::string& dir, const std::string& name, kemtrack::PixelFormat format,
                   const std::string& cache, sequence* s, std::string* problem) {
    s->name = name;
    s->format = format;
    const std::string folder = dir + "/" + name;
    std::vector<kemtrack::Box> truth;
    if (!kemtrack::load_groundtruth(folder + "/groundtruth_rect.txt", &truth, problem)) return false;
    if (!cache.empty() && read_cache(cache_path(cache, name, format), s)) {
        // Drops the boxes beyond the cached frames, so that truth[i] still belongs to frame i:
        // with 500 lines and 450 cached frames, 450 boxes stay.
        truth.resize(static_cast<size_t>(std::min(s->frame_count, static_cast<long>(truth.size()))));
        s->truth = truth;
        return true;
    }
    kemtrack::ImageFolderSource src;
    if (!src.open(folder, format, problem)) return false;
    // Ground-truth line k belongs to the k-th image; evaluate on the shorter count.
    const long n = std::min(src.frame_count(), static_cast<long>(truth.size()));
    // Frame 0 registers the object and is not timed by the run loop, so a second frame is needed
    // to have anything to measure. The check also keeps the vectors of frame_count - 1 records
    // from being empty.
    if (n < 2) {
        *problem = name + ": fewer than two frames with a box";
        return false;
    }
    s->width = src.width();
    s->height = src.height();
    s->frame_size = kemtrack::frame_bytes(format, s->width, s->height);
    s->frame_count = n;
    s->truth.assign(truth.begin(), truth.begin() + n);
    s->frames.resize(s->frame_size * static_cast<size_t>(n));
    kemtrack::Frame fr;
    for (long i = 0; i < n; ++i) {
        // n does not exceed the source's own frame count, so an early end of input is treated as a
        // failure just like a decoding error.
        if (src.next(&fr, problem) != kemtrack::ReadResult::frame) return false;
        std::memcpy(s->frames.data() + static_cast<size_t>(i) * s->frame_size, fr.data.data(), s->frame_size);
    }
    // The starting box has to be known before the cache is written, since the cache header stores
    // it and read_cache restores it without calling start_rect.
    if (!kemtrack::start_rect(truth[0], s->width, s->height, &s->start, problem)) {
        *problem = name + ": " + *problem;
        return false;
    }
    if (!cache.empty()) write_cache(cache_path(cache, name, format), *s);
    return true;
}

// A generated 640 x 480 stream with motion, a full occlusion and a light change.
void synthetic_sequence(kemtrack::PixelFormat format, sequence* s) {
    kem_scene::options o;
    o.fmt = format == kemtrack::PixelFormat::nv12 ? kem_scene::format::nv12 : kem_scene::format::yuy2;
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
    o.light_gain = 0.7f;
    o.seed = 7;
    kem_scene::scene sc(o);
    // This name is for display. truth stays empty for this stream, so main leaves it out of the
    // accuracy figures, the baseline check and the peer runs, and it knows the stream by its empty
    // entry in names.
    s->name = "synthetic-640x480";
    s->format = format;
    s->width = 640;
    s->height = 480;
    s->frame_size = kemtrack::frame_bytes(format, 640, 480);
    s->frame_count = 600;
    // NV12 takes 1.5 bytes per pixel, so a frame has 460800 bytes and 600 of them take 276480000,
    // about 264 MiB. YUY2 takes 2 bytes per pixel and a third more memory.
    s->frames.resize(s->frame_size * 600);
    kem_scene::frame f;
    for (long i = 0; i < 600; ++i) {
        sc.render_into(static_cast<int>(i), f);
        std::memcpy(s->frames.data() + static_cast<size_t>(i) * s->frame_size, f.data.data(), s->frame_size);
        if (i == 0)
            s->start = {static_cast<int>(f.truth.x), static_cast<int>(f.truth.y),
                        static_cast<int>(f.truth.x + f.truth.width), static_cast<int>(f.truth.y + f.truth.height)};
    }
}

// The image borrows the sequence's memory and copies nothing, so s must stay alive and unchanged
// for as long as the image is in use. The const_cast is there to fill the data field from a const
// sequence.
kem_image image_of(const sequence& s, long i) {
    kem_image img;
    img.data = const_cast<uint8_t*>(s.frame(i));
    img.size = static_cast<uint32_t>(s.frame_size);
    img.width = s.width;
    img.height = s.height;
    img.format = s.format == kemtrack::PixelFormat::nv12 ? kem_image_format_nv12 : kem_image_format_yuy2;
    // Bytes per packed row. An NV12 row has one byte per pixel, and its interleaved chroma rows
    // are just as long; YUY2 has two bytes per pixel. A width of 640 gives 640 and 1280.
    img.stride = s.format == kemtrack::PixelFormat::nv12 ? s.width : 2 * s.width;
    img.rotation = 0;
    return img;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int g_mode = kem_tracking_mode_classic;  // the mode of the handles this run makes

// One complete life of a handle over the sequence: create, set the mode, register on frame 0, run
// on every later frame, destroy. Allocation counting covers all of it, and every way out must
// switch g_counting off again, or the program's own vectors would be counted as well.
bool track_once(const sequence& s, run_record* out) {
    // Allocated before counting starts, so that the records do not show up in the library's memory
    // figure. Nothing in the frame loop below may allocate on the harness's side for the same
    // reason.
    out->frames.assign(static_cast<size_t>(s.frame_count - 1), frame_record());
    // track demands equal results from each round, so a handle has to start from the same random
    // state every time.
    srand48(1234);  // the detector's draws: the same every run
    g_live = g_peak = 0;
    g_counting = true;
    kem_object_tracking_internal* h = nullptr;
    if (kem_object_tracking_create(nullptr, &h) != kem_success) {
        g_counting = false;
        return false;
    }
    if (kem_object_tracking_set_mode(h, g_mode) != kem_success) {
        kem_object_tracking_destroy(h);
        g_counting = false;
        return false;
    }
    kem_image img = image_of(s, 0);
    const double t_add = now_ms();
    const kem_err rc = kem_object_tracking_add_object(h, &img, &s.start);
    out->add_ms = now_ms() - t_add;
    if (rc != kem_success) {
        kem_object_tracking_destroy(h);
        g_counting = false;
        return false;
    }
    for (long i = 1; i < s.frame_count; ++i) {
        img = image_of(s, i);
        frame_record& fr = out->frames[static_cast<size_t>(i - 1)];
        // These copies are taken outside the timed section, and only the run call lies between the
        // two clock readings.
        const long scans = g_scans, training = g_training, allocs = g_allocs;
        const auto t0 = std::chrono::steady_clock::now();
        kem_object_tracking_run(h, &img, &fr.result, 1);
        const auto t1 = std::chrono::steady_clock::now();
        fr.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        // A scan takes precedence: a frame that both scanned and queued training windows is
        // classed as a scan, so each frame falls into exactly one class.
        fr.cls = g_scans != scans ? kScan : (g_training != training ? kTraining : kConfident);
        fr.allocs = g_allocs - allocs;
    }
    kem_object_tracking_destroy(h);
    g_counting = false;
    // Reading this after the handle is gone makes no difference, since g_peak is a high-water mark
    // that frees do not lower. It is relative to the zero set just before creation.
    out->peak_bytes = g_peak;
    return true;
}

// Compares the tracked flag and the box. Confidence is left out and may differ unnoticed; the
// lines exchanged with a baseline program do not carry it either.
bool same_result(const kem_object_tracking_result& a, const kem_object_tracking_result& b) {
    return a.is_tracked == b.is_tracked && a.rect.left == b.rect.left && a.rect.top == b.rect.top &&
           a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom;
}

// Tracks `rounds` times and keeps every frame's fastest time; results must agree.
bool track(const sequence& s, int rounds, run_record* out) {
    // The first round fills out, and the later rounds can only lower its times or raise its peak.
    // Frame classes and allocation counts therefore stay those of the first round.
    if (!track_once(s, out)) return false;
    for (int r = 1; r < rounds; ++r) {
        run_record again;
        if (!track_once(s, &again)) return false;
        for (size_t i = 0; i < out->frames.size(); ++i) {
            if (!same_result(out->frames[i].result, again.frames[i].result)) {
                std::fprintf(stderr, "%s: round %d differs at frame %zu\n", s.name.c_str(), r, i + 1);
                return false;
            }
            // The minimum is taken frame by frame and not by picking the best round: times of
            // 1.30, 1.10 and 1.25 ms for one frame give 1.10, whichever round was fastest overall.
            out->frames[i].ms = std::min(out->frames[i].ms, again.frames[i].ms);
        }
        out->peak_bytes = std::max(out->peak_bytes, again.peak_bytes);
        out->add_ms = std::min(out->add_ms, again.add_ms);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Figures.

struct figures {
    long n = 0;
    double median = 0, p90 = 0, p99 = 0, max = 0, total = 0;
};

// Nearest-rank percentiles.
figures figures_of(std::vector<double> t) {
    figures f;
    f.n = static_cast<long>(t.size());
    if (t.empty()) return f;
    std::sort(t.begin(), t.end());
    // For 10 sorted times, q = 0.5 gives ceil(5) - 1 = 4, the fifth smallest, with no averaging of
    // the middle pair. q = 0.99 gives ceil(9.9) - 1 = 9, the largest, so with few frames p99 and
    // max are the same number. The clamp keeps the index inside the list.
    auto rank = [&](double q) {
        long k = static_cast<long>(std::ceil(q * static_cast<double>(t.size()))) - 1;
        return t[static_cast<size_t>(std::max(0L, std::min(k, f.n - 1)))];
    };
    f.median = rank(0.5);
    f.p90 = rank(0.9);
    f.p99 = rank(0.99);
    f.max = t.back();
    for (double v : t) f.total += v;
    return f;
}

struct summary {
    figures all;
    figures cls[kClasses];
    long long peak_bytes = 0;
    double allocs_per_frame = 0;
    long steady_alloc_frames = 0;  // confident frames that allocated
};

// Pools the frames of all given runs before taking percentiles, so the ALL row is computed over
// frames and is not an average of the rows above it. Passing a single run gives that sequence's
// row.
summary summarise(const std::vector<const run_record*>& runs) {
    std::vector<double> all, per[kClasses];
    summary s;
    long allocs = 0, frames = 0;
    for (const run_record* r : runs) {
        for (const frame_record& f : r->frames) {
            all.push_back(f.ms);
            per[f.cls].push_back(f.ms);
            allocs += f.allocs;
            ++frames;
            if (f.cls == kConfident && f.allocs > 0) ++s.steady_alloc_frames;
        }
        // The largest peak and not the sum, because each run has a handle of its own and the runs
        // follow one another.
        s.peak_bytes = std::max(s.peak_bytes, r->peak_bytes);
    }
    s.all = figures_of(all);
    for (int c = 0; c < kClasses; ++c) s.cls[c] = figures_of(per[c]);
    s.allocs_per_frame = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
    return s;
}

void print_header() {
    std::printf("%-18s %9s %6s %8s %8s %8s %8s %8s  %-23s %-23s %-23s %7s %7s\n", "sequence", "size", "frames",
                "median", "p90", "p99", "max", "fps", "confident n/med/p99", "training n/med/p99", "scan n/med/p99",
                "peakKiB", "alloc/f");
}

void print_row(const char* name, const char* size, const summary& s) {
    // Each cell is 5 + 1 + 7 + 1 + 8 = 22 characters wide and goes into a 23-character column. A
    // change of these widths has to be made in print_header as well, or the headings no longer
    // stand above their figures.
    char cls[kClasses][64];
    for (int c = 0; c < kClasses; ++c)
        std::snprintf(cls[c], sizeof cls[c], "%5ld %7.4f %8.4f", s.cls[c].n, s.cls[c].median, s.cls[c].p99);
    // The rate of the timed calls alone, without loading or conversion: 600 frames that took 300
    // ms together give 2000 fps.
    const double fps = s.all.total > 0 ? 1000.0 * static_cast<double>(s.all.n) / s.all.total : 0.0;
    std::printf("%-18s %9s %6ld %8.4f %8.4f %8.4f %8.4f %8.0f  %-23s %-23s %-23s %7lld %7.2f\n", name, size, s.all.n,
                s.all.median, s.all.p90, s.all.p99, s.all.max, fps, cls[0], cls[1], cls[2], s.peak_bytes / 1024,
                s.allocs_per_frame);
}

// Each figure of now divided by the same figure of base. The fps column reads the other way round
// from the times: there a value above 1 means that this build is faster.
void print_ratio_row(const char* name, const summary& now, const summary& base) {
    // A class without frames has a median of 0 on the base side. The ratio is then printed as
    // 0.000, which means "not available" and not "infinitely faster".
    auto q = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    // Frames per millisecond here; the factor 1000 of print_row would cancel in the ratio.
    const double fps_now = now.all.total > 0 ? now.all.n / now.all.total : 0;
    const double fps_base = base.all.total > 0 ? base.all.n / base.all.total : 0;
    std::printf("%-18s %8.3f %8.3f %8.3f %8.3f %8.3f   %8.3f %8.3f %8.3f %8.3f\n", name, q(now.all.median, base.all.median),
                q(now.all.p90, base.all.p90), q(now.all.p99, base.all.p99), q(now.all.max, base.all.max),
                q(fps_now, fps_base), q(now.cls[0].median, base.cls[0].median),
                q(now.cls[1].median, base.cls[1].median), q(now.cls[2].median, base.cls[2].median),
                q(static_cast<double>(now.peak_bytes), static_cast<double>(base.peak_bytes)));
}

// ---------------------------------------------------------------------------
// The baseline program, run as a child in --machine mode.

bool run_child(const std::string& program, const std::string& args, run_record* out) {
    const std::string cmd = program + " --machine " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256];
    out->frames.clear();
    while (std::fgets(line, sizeof line, p)) {
        frame_record f;
        long long peak = 0;
        // Only a line with all eight fields counts as a frame, and lines that match neither
        // pattern are skipped. The order must follow print_machine. The confidence is not part of
        // the line, so it must not be used from a record read here.
        if (std::sscanf(line, "F %lf %d %ld %d %d %d %d %d", &f.ms, &f.cls, &f.allocs, &f.result.is_tracked,
                        &f.result.rect.left, &f.result.rect.top, &f.result.rect.right, &f.result.rect.bottom) == 8) {
            out->frames.push_back(f);
        } else if (std::sscanf(line, "P %lld", &peak) == 1) {
            out->peak_bytes = peak;
        }
    }
    // The exit status alone is not enough: a child that finds nothing to measure also exits with
    // 0, and the empty frame list is what gives it away.
    return pclose(p) == 0 && !out->frames.empty();
}

// This is the text that run_child parses in the calling program, which may be a different build.
// Changing the line format therefore breaks comparisons with programs built before the change. Six
// decimals of a millisecond keep whole nanoseconds.
void print_machine(const run_record& r) {
    for (const frame_record& f : r.frames)
        std::printf("F %.6f %d %ld %d %d %d %d %d\n", f.ms, f.cls, f.allocs, f.result.is_tracked, f.result.rect.left,
                    f.result.rect.top, f.result.rect.right, f.result.rect.bottom);
    std::printf("P %lld\n", r.peak_bytes);
}

// A peer tracker `rounds` times on the sequence; each frame's fastest time.
bool track_peer(peers::kind k, const sequence& s, int rounds, run_record* out) {
    peers::frames f;
    f.data = s.frames.data();
    f.frame_size = s.frame_size;
    f.count = s.frame_count;
    f.width = s.width;
    f.height = s.height;
    f.yuy2 = s.format == kemtrack::PixelFormat::yuy2;
    f.left = s.start.left;
    f.top = s.start.top;
    f.right = s.start.right;
    f.bottom = s.start.bottom;
    // Class, allocation count and peak keep their defaults for a peer, so its rows show every
    // frame under "confident" and zero memory. Only the times, the answers and the boxes are
    // measured.
    out->frames.assign(static_cast<size_t>(s.frame_count - 1), frame_record());
    for (int r = 0; r < rounds; ++r) {
        peers::run pr;
        if (!peers::track(k, f, &pr)) return false;
        for (size_t i = 0; i < out->frames.size(); ++i) {
            // The first round has to assign, because the record starts at 0 ms and a minimum with
            // it would stay 0.
            out->frames[i].ms = r == 0 ? pr.ms[i] : std::min(out->frames[i].ms, pr.ms[i]);
            const peers::box& b = pr.boxes[i];
            kem_object_tracking_result& res = out->frames[i].result;
            res.is_tracked = pr.found[i] ? 1 : 0;
            // The peers give a yes or no and no graded score, so the two ends of the scale stand
            // in for a confidence.
            res.confidence = pr.found[i] ? 100 : 0;
            // The far edges are added up first and cut to integers afterwards: x = 10.6 with w =
            // 5.6 gives left 10 and right 16, not 10 + 5 = 15.
            res.rect = {static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.x + b.w),
                        static_cast<int>(b.y + b.h)};
        }
        out->add_ms = r == 0 ? pr.init_ms : std::min(out->add_ms, pr.init_ms);
    }
    return true;
}

// peer points to an array of peers::kinds summaries in the order of the kind enum, which is also
// the order in which main prints the headings.
void print_peer_ratios(const char* name, const summary& now, const summary* peer) {
    auto q = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-18s", name);
    for (int p = 0; p < peers::kinds; ++p)
        std::printf(" %8.3f %8.3f %8.3f  ", q(now.all.median, peer[p].all.median), q(now.all.p99, peer[p].all.p99),
                    q(now.all.max, peer[p].all.max));
    std::printf("\n");
}

// ---------------------------------------------------------------------------
// Accuracy against the ground truth.

struct accuracy {
    long frames = 0;   // frames 0 ... n-1
    long wrong = 0;    // reported tracked, IoU < 0.1
    long correct = 0;  // reported tracked, IoU >= 0.5
    double auc = 0;
};

// Frame 0 is the starting box, reported tracked.
std::vector<double> overlaps(const sequence& s, const run_record& r) {
    // One value for each frame of the sequence. A frame without a ground-truth box keeps the 0 set
    // here and so counts as not overlapping.
    std::vector<double> iou(static_cast<size_t>(s.frame_count), 0.0);
    iou[0] = 1.0;
    for (size_t i = 0; i < r.frames.size() && i + 1 < s.truth.size(); ++i)
        iou[i + 1] = kemtrack::iou(kemtrack::box_of(r.frames[i].result.rect), s.truth[i + 1]);
    return iou;
}

accuracy accuracy_of(const sequence& s, const run_record& r) {
    accuracy a;
    std::vector<kemtrack::Box> tracked(1, kemtrack::box_of(s.start));
    for (const frame_record& f : r.frames) tracked.push_back(kemtrack::box_of(f.result.rect));
    // The AUC judges the box of every frame whether or not it was reported tracked, unlike the two
    // counts below, which skip untracked frames.
    a.auc = kemtrack::evaluate(tracked, s.truth).auc;
    const std::vector<double> iou = overlaps(s, r);
    a.frames = s.frame_count;
    // Frame 0 counts as correct from the start, in line with being included in frames and in the
    // AUC.
    a.correct = 1;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        if (!r.frames[i].result.is_tracked) continue;
        // A tracked frame with an IoU from 0.1 up to 0.5 enters neither count, so wrong and
        // correct do not add up to the number of tracked frames.
        if (iou[i + 1] < 0.1) ++a.wrong;
        if (iou[i + 1] >= 0.5) ++a.correct;
    }
    return a;
}

// Every frame of the real sequences: confidence (0 when not tracked) and
// whether the box is right (IoU >= 0.5).
struct scored_frame {
    int confidence;
    bool right;
};

// Appends one sequence's frames to the pool for the confidence curve. Frame 0 is left out, unlike
// in accuracy_of: its box was given, and it has no confidence.
void add_scored(const sequence& s, const run_record& r, std::vector<scored_frame>* out) {
    const std::vector<double> iou = overlaps(s, r);
    for (size_t i = 0; i < r.frames.size(); ++i)
        out->push_back({r.frames[i].result.is_tracked ? r.frames[i].result.confidence : 0, iou[i + 1] >= 0.5});
}

// Precision and recall of "tracked with confidence >= c" for c = 100 ... 1.
bool write_pr_plot(const std::string& dir, const char* mode, const std::vector<scored_frame>& frames) {
    // Counts each right box, including those on frames reported as not tracked. Such frames have
    // confidence 0 and pass no threshold, so recall can stay below 1 even at c = 1.
    long positives = 0;
    for (const scored_frame& f : frames) positives += f.right ? 1 : 0;
    std::vector<double> recall, precision;
    std::printf("\nconfidence threshold: precision / recall of IoU >= 0.5 over %zu frames\n", frames.size());
    // Going down from 100 lets more frames in at each step, so recall cannot fall from one point
    // to the next and the curve is stored from left to right.
    for (int c = 100; c >= 1; --c) {
        long taken = 0, hits = 0;
        for (const scored_frame& f : frames) {
            if (f.confidence < c) continue;
            ++taken;
            hits += f.right ? 1 : 0;
        }
        // Without a frame at this confidence the precision would be 0 / 0, so the threshold adds
        // no point to the curve.
        if (taken == 0) continue;
        recall.push_back(positives ? static_cast<double>(hits) / static_cast<double>(positives) : 0.0);
        // With 80 right boxes overall, a threshold that takes 60 frames of which 57 are right
        // gives a precision of 57 / 60 = 0.95 and a recall of 57 / 80 = 0.7125.
        precision.push_back(static_cast<double>(hits) / static_cast<double>(taken));
        if (c % 10 == 0 || c == 1)
            std::printf("  >= %3d  %6.3f %6.3f  (%ld frames)\n", c, precision.back(), recall.back(), taken);
    }
    std::printf("calibration: share of frames with IoU >= 0.5 per confidence band\n");
    // The bands are 0 ... 9, 10 ... 19 and so on up to 90 ... 99, and 100 stands alone. Untracked
    // frames fall into the first band. Empty bands are not printed.
    for (int lo = 0; lo <= 100; lo += 10) {
        const int hi = lo == 100 ? 100 : lo + 9;
        long n = 0, hits = 0;
        for (const scored_frame& f : frames) {
            if (f.confidence < lo || f.confidence > hi) continue;
            ++n;
            hits += f.right ? 1 : 0;
        }
        if (n) std::printf("  %3d ... %3d  %6.3f  (%ld frames)\n", lo, hi, static_cast<double>(hits) / n, n);
    }
    std::string problem;
    // The tables are already printed at this point, so a directory that cannot be made costs the
    // picture but not the figures.
    if (!kemtrack::make_dirs(dir, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return false;
    }
    const std::string svg = kemtrack::curve_svg(std::string("Confidence, ") + mode + " mode: precision vs recall",
                                                "Recall (IoU >= 0.5)", "Precision", recall, precision,
                                                "thresholds 100 ... 1");
    // The file name is fixed and the file is replaced each time, so with --levels the plot of the
    // last level is the one that remains.
    FILE* f = std::fopen((dir + "/confidence_pr.svg").c_str(), "wb");
    if (!f) return false;
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);
    std::printf("  written: %s/confidence_pr.svg\n", dir.c_str());
    return true;
}

struct options {
    std::string dir;
    std::string cache;
    std::string baseline;
    std::vector<std::string> only;
    kemtrack::PixelFormat format = kemtrack::PixelFormat::nv12;
    int rounds = 1;
    bool levels = false;
    bool machine = false;
    bool synthetic = false;
    bool peers = false;
    int mode = kem_tracking_mode_classic;
    std::string plots;
};

int usage() {
    std::fprintf(stderr,
                 "usage: kem_track_sequences [--format nv12|yuy2] [--only A,B] [--cache DIR] [--rounds N] [--levels]\n"
                 "                           [--baseline PROGRAM] [--synthetic] [--machine] [--peers]\n"
                 "                           [--mode classic|accurate] [--plots DIR] [DIR]\n");
    return 2;
}

// Fills o from the command line. An unknown option, a missing or unaccepted value, or a second
// directory makes it return false, and main then prints the usage text.
bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own i through the capture, so the value is not looked at again as an
        // option. Whatever follows is taken, even text that begins with a dash.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--format") {
            if (!value(&v) || !kemtrack::parse_format(v, &o->format)) return false;
        } else if (a == "--only") {
            if (!value(&v)) return false;
            // Splits at commas and drops empty parts. For "A,,B" p takes the values 0, 2 and 3:
            // "A" is stored, the empty part is skipped, "B" is stored, and p = 5 ends the loop.
            // The min turns "no further comma" into the end of the text.
            for (size_t p = 0; p <= v.size();) {
                const size_t c = std::min(v.find(',', p), v.size());
                if (c > p) o->only.push_back(v.substr(p, c - p));
                p = c + 1;
            }
        } else if (a == "--cache") {
            if (!value(&o->cache)) return false;
        } else if (a == "--baseline") {
            if (!value(&o->baseline)) return false;
        } else if (a == "--rounds") {
            if (!value(&v)) return false;
            // atoi gives 0 for text that is not a number, and the max turns that into one round.
            o->rounds = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--levels") {
            o->levels = true;
        } else if (a == "--machine") {
            o->machine = true;
        } else if (a == "--synthetic") {
            o->synthetic = true;
        } else if (a == "--peers") {
            o->peers = true;
        } else if (a == "--mode") {
            if (!value(&v)) return false;
            if (v == "classic") {
                o->mode = kem_tracking_mode_classic;
            } else if (v == "accurate") {
                o->mode = kem_tracking_mode_accurate;
            } else {
                return false;
            }
        } else if (a == "--plots") {
            if (!value(&o->plots)) return false;
        } else if (!a.empty() && a[0] != '-' && o->dir.empty()) {
            o->dir = a;
        } else {
            return false;
        }
    }
    return true;
}

std::string size_text(const sequence& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) return usage();
    // A directory on the command line takes precedence over the environment variable.
    if (o.dir.empty() && std::getenv("KEM_SEQUENCES")) o.dir = std::getenv("KEM_SEQUENCES");
    if (o.dir.empty() && !o.synthetic) {
        if (!o.machine) std::printf("kem_track_sequences: no sequence directory given, nothing measured\n");
        return 0;
    }

    std::vector<std::string> names;
    if (!o.dir.empty()) {
        // Names given with --only keep their order and are not checked here; one that does not
        // exist fails in load_sequence and ends the program with status 1.
        names = o.only.empty() ? sequence_names(o.dir) : o.only;
        if (names.empty()) {
            std::fprintf(stderr, "%s: no sequences (NAME/img/ with NAME/groundtruth_rect.txt)\n", o.dir.c_str());
            return 1;
        }
    }
    // The marker cannot clash with a real sequence, since neither parse nor sequence_names yields
    // an empty name.
    if (o.synthetic) names.push_back("");  // marker for the generated stream
    if (o.peers && !peers::available()) {
        std::fprintf(stderr, "kem_track_sequences: built without OpenCV, --peers is not available\n");
        return 2;
    }
    // In machine mode the output is reserved for the F and P lines, so no peer is run and no table
    // is printed.
    const bool with_peers = o.peers && !o.machine;
    g_mode = o.mode;
    const char* const mode_name = o.mode == kem_tracking_mode_accurate ? "accurate" : "classic";

    std::vector<kem::cpu_level_t> levels;
    if (o.levels) {
        // Walks the levels as consecutive integers from plain C up to what this CPU offers, so the
        // enum values must stay ordered and without gaps.
        for (int l = kem::cpu_level_c; l <= kem::cpu_detected_level(); ++l) levels.push_back(static_cast<kem::cpu_level_t>(l));
    } else {
        levels.push_back(kem::cpu_level());
    }

    // Options for the baseline program, which must see the same frames, rounds and mode for its
    // figures to be comparable. --mode is passed only when it is not classic, so a baseline build
    // that does not know the option can still be compared in classic mode.
    const std::string common = std::string("--format ") + kemtrack::format_name(o.format) + " --rounds " +
                               std::to_string(o.rounds) +
                               (o.mode == kem_tracking_mode_classic ? "" : std::string(" --mode ") + mode_name) +
                               (o.cache.empty() ? "" : " --cache " + o.cache);
    for (kem::cpu_level_t level : levels) {
        // The returned value is handed back at the end of the pass, on both the machine path and
        // the normal one, so that one pass's limit does not carry over into the next.
        const kem::cpu_level_t saved = kem::cpu_set_max_level(level);
        if (!o.machine)
            std::printf("\n== %s, %s, level %s, %d round(s)%s ==\n", o.dir.empty() ? "generated" : o.dir.c_str(),
                        kemtrack::format_name(o.format), kem::cpu_level_name(kem::cpu_level()), o.rounds,
                        o.baseline.empty() ? "" : ", against the baseline program");
        if (!o.machine) print_header();
        // Sized once for all sequences. all_mine and all_base keep pointers to these elements, as
        // all_peer does for peer_runs, so none of these vectors may grow or shrink during the
        // pass.
        std::vector<run_record> mine(names.size()), base(names.size());
        std::vector<run_record> peer_runs[peers::kinds];
        std::vector<const run_record*> all_peer[peers::kinds];
        for (auto& v : peer_runs) v.resize(names.size());
        std::vector<accuracy> acc_mine(names.size()), acc_classic(names.size()), acc_peer[peers::kinds];
        for (auto& v : acc_peer) v.resize(names.size());
        std::vector<scored_frame> scored;
        std::vector<std::string> labels(names.size());
        bool real_seen = false;
        std::vector<const run_record*> all_mine, all_base;
        for (size_t k = 0; k < names.size(); ++k) {
            // Local to the iteration, so the pixels of one sequence are freed before the next is
            // loaded. Whatever the tables need later is copied into labels, the run records and
            // the accuracy entries.
            sequence s;
            std::string problem;
            if (names[k].empty()) {
                synthetic_sequence(o.format, &s);
            } else if (!load_sequence(o.dir, names[k], o.format, o.cache, &s, &problem)) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                return 1;
            }
            labels[k] = s.name;
            if (!o.baseline.empty() && !names[k].empty()) {
                const std::string args = common + " --only " + names[k] + " " + o.dir;
                // popen hands the command to a shell, which is what makes an assignment in front
                // of the program name work. It passes the name of this pass's CPU level to the
                // child.
                const std::string prog = std::string("KEM_CPU_MAX=") + kem::cpu_level_name(kem::cpu_level()) + " " +
                                         o.baseline;
                if (!run_child(prog, args, &base[k])) {
                    std::fprintf(stderr, "%s: the baseline program failed\n", s.name.c_str());
                    return 1;
                }
            }
            if (!track(s, o.rounds, &mine[k])) {
                std::fprintf(stderr, "%s: tracking failed\n", s.name.c_str());
                return 1;
            }
            if (o.machine) {
                print_machine(mine[k]);
                continue;
            }
            if (with_peers && !names[k].empty()) {
                for (int p = 0; p < peers::kinds; ++p) {
                    if (!track_peer(static_cast<peers::kind>(p), s, o.rounds, &peer_runs[p][k])) {
                        std::fprintf(stderr, "%s: a peer tracker failed\n", s.name.c_str());
                        return 1;
                    }
                    all_peer[p].push_back(&peer_runs[p][k]);
                    acc_peer[p][k] = accuracy_of(s, peer_runs[p][k]);
                }
            }
            if (!names[k].empty()) {
                acc_mine[k] = accuracy_of(s, mine[k]);
                add_scored(s, mine[k], &scored);
                // In another mode the sequence is tracked once more in classic mode. A single
                // round is enough, because only the accuracy of that run is used and not its
                // times.
                if (o.mode != kem_tracking_mode_classic) {
                    run_record classic;
                    g_mode = kem_tracking_mode_classic;
                    const bool ok = track_once(s, &classic);
                    // Restored before the result is looked at, since the next sequence's track
                    // call reads g_mode again.
                    g_mode = o.mode;
                    if (!ok) {
                        std::fprintf(stderr, "%s: tracking failed (classic mode)\n", s.name.c_str());
                        return 1;
                    }
                    acc_classic[k] = accuracy_of(s, classic);
                }
            }
            if (!o.baseline.empty() && !names[k].empty()) {
                // The counts are compared first because the loop below indexes both lists with the
                // same i.
                if (base[k].frames.size() != mine[k].frames.size()) {
                    std::fprintf(stderr, "%s: the baseline tracked %zu frames, this build %zu\n", s.name.c_str(),
                                 base[k].frames.size(), mine[k].frames.size());
                    return 1;
                }
                for (size_t i = 0; i < mine[k].frames.size(); ++i) {
                    // The first differing frame ends the program with status 1: times of two
                    // builds that follow different boxes would not measure the same work.
                    if (!same_result(mine[k].frames[i].result, base[k].frames[i].result)) {
                        std::fprintf(stderr, "%s: RESULT DIFFERS from the baseline at frame %zu\n", s.name.c_str(),
                                     i + 1);
                        return 1;
                    }
                }
                all_base.push_back(&base[k]);
            }
            // The generated stream gets its own row but stays out of ALL, which sums up real
            // sequences only.
            if (!names[k].empty()) {
                all_mine.push_back(&mine[k]);
                real_seen = true;
            }
            print_row(s.name.c_str(), size_text(s).c_str(), summarise({&mine[k]}));
            std::fflush(stdout);
        }
        if (o.machine) {
            // The continue skips the restore at the end of the loop body, so it is done here as
            // well.
            kem::cpu_set_max_level(saved);
            continue;
        }
        if (real_seen) print_row("ALL", "", summarise(all_mine));
        if (!all_base.empty()) {
            std::printf("\nbaseline program, same run:\n");
            print_header();
            for (size_t k = 0; k < names.size(); ++k)
                if (!names[k].empty()) print_row(labels[k].c_str(), "", summarise({&base[k]}));
            print_row("ALL", "", summarise(all_base));
            std::printf("\nratios this / baseline (below 1: faster):\n%-18s %8s %8s %8s %8s %8s   %8s %8s %8s %8s\n",
                        "sequence", "median", "p90", "p99", "max", "fps", "conf.med", "train.med", "scan.med", "peak");
            for (size_t k = 0; k < names.size(); ++k)
                if (!names[k].empty())
                    print_ratio_row(labels[k].c_str(), summarise({&mine[k]}), summarise({&base[k]}));
            print_ratio_row("ALL", summarise(all_mine), summarise(all_base));
            std::printf("results: identical to the baseline on every frame\n");
        }
        if (with_peers && !all_peer[0].empty()) {
            for (int p = 0; p < peers::kinds; ++p) {
                std::printf("\nOpenCV %s %s, same run, same frames (converted to BGR before timing):\n", peers::version(),
                            peers::name(static_cast<peers::kind>(p)));
                print_header();
                for (size_t k = 0; k < names.size(); ++k)
                    if (!names[k].empty()) print_row(labels[k].c_str(), "", summarise({&peer_runs[p][k]}));
                print_row("ALL", "", summarise(all_peer[p]));
            }
            std::printf("\nratios this / peer (below 1: faster):\n%-18s", "sequence");
            for (int p = 0; p < peers::kinds; ++p)
                std::printf(" %8s %8s %8s  ", (std::string(peers::name(static_cast<peers::kind>(p))) + ".med").c_str(),
                            "p99", "max");
            std::printf("\n");
            for (size_t k = 0; k < names.size(); ++k) {
                if (names[k].empty()) continue;
                summary per[peers::kinds];
                for (int p = 0; p < peers::kinds; ++p) per[p] = summarise({&peer_runs[p][k]});
                print_peer_ratios(labels[k].c_str(), summarise({&mine[k]}), per);
            }
            summary per[peers::kinds];
            for (int p = 0; p < peers::kinds; ++p) per[p] = summarise(all_peer[p]);
            print_peer_ratios("ALL", summarise(all_mine), per);
        }
        if (real_seen) {
            const bool compare = o.mode != kem_tracking_mode_classic;
            std::printf("\naccuracy, %s mode: success AUC, frames reported tracked with IoU < 0.1 (wrong) and >= 0.5 "
                        "(correct)\n%-18s %7s %7s %8s %8s",
                        mode_name, "sequence", "frames", "AUC", "wrong%", "correct");
            if (compare) std::printf("  %9s %8s %8s", "classic", "wrong%", "correct");
            if (with_peers)
                for (int p = 0; p < peers::kinds; ++p) std::printf(" %7s", peers::name(static_cast<peers::kind>(p)));
            std::printf("\n");
            // Sums over the sequences: tm for the mode being measured, tc for the classic run. In
            // classic mode acc_classic is never filled, so tc stays zero, and compare keeps it out
            // of every division.
            accuracy tm, tc;
            double auc_sum = 0, auc_classic_sum = 0, peer_auc_sum[peers::kinds] = {0, 0, 0};
            int above = 0, counted = 0;
            for (size_t k = 0; k < names.size(); ++k) {
                if (names[k].empty()) continue;
                const accuracy& a = acc_mine[k];
                const accuracy& c = acc_classic[k];
                std::printf("%-18s %7ld %7.3f %8.2f %8ld", labels[k].c_str(), a.frames, a.auc,
                            100.0 * a.wrong / a.frames, a.correct);
                if (compare)
                    std::printf("  %9.3f %8.2f %8ld", c.auc, 100.0 * c.wrong / c.frames, c.correct);
                if (with_peers)
                    for (int p = 0; p < peers::kinds; ++p) {
                        std::printf(" %7.3f", acc_peer[p][k].auc);
                        // Weighted with this build's frame count, which is the peer's too because
                        // both tracked the same sequence. That is why the ALL line can divide by
                        // tm.frames.
                        peer_auc_sum[p] += acc_peer[p][k].auc * a.frames;
                    }
                std::printf("\n");
                tm.frames += a.frames;
                tm.wrong += a.wrong;
                tm.correct += a.correct;
                tc.frames += c.frames;
                tc.wrong += c.wrong;
                tc.correct += c.correct;
                // For example, 100 frames with an AUC of 0.6 and 300 frames with 0.8 add 60 and
                // 240, and dividing by 400 frames gives 0.75, where a plain mean over the
                // sequences would give 0.70.
                auc_sum += a.auc * a.frames;
                auc_classic_sum += c.auc * c.frames;
                // Strictly greater, so a sequence on which both modes reach the same AUC does not
                // count as above.
                above += a.auc > c.auc ? 1 : 0;
                ++counted;
            }
            // AUC over all frames: each sequence weighted by its frame count.
            std::printf("%-18s %7ld %7.3f %8.2f %8ld", "ALL", tm.frames, auc_sum / tm.frames, 100.0 * tm.wrong / tm.frames,
                        tm.correct);
            if (compare)
                std::printf("  %9.3f %8.2f %8ld", auc_classic_sum / tc.frames, 100.0 * tc.wrong / tc.frames, tc.correct);
            if (with_peers)
                for (int p = 0; p < peers::kinds; ++p) std::printf(" %7.3f", peer_auc_sum[p] / tm.frames);
            std::printf("\n");
            if (compare)
                std::printf("above classic on %d of %d sequences; correct frames kept: %.1f %% of classic's\n", above,
                            counted, tc.correct ? 100.0 * tm.correct / tc.correct : 0.0);
            if (!o.plots.empty() && !write_pr_plot(o.plots, mode_name, scored)) return 1;
        }
        kem::cpu_set_max_level(saved);
    }
    return 0;
}
