// Drives the detector from fuzzer bytes: initialisation on a frame of random
// size and format with a random first rectangle, then frame preparation,
// scans, sample queueing, learning steps, classification and re-initialisation
// in any order.
//
// Frames are tightly packed, as the detector expects (NV12 (3 * w * h) / 2
// bytes, YUY2 2 * w * h), each in a block of exactly that size. Scans, queues
// and classifications get the frame of the last successful preparation, as
// the detector's callers guarantee.
#ifndef KEM_FUZZ_DETECTOR_DRIVER_H
#define KEM_FUZZ_DETECTOR_DRIVER_H

#include <cstdlib>
#include <memory>

#include "detector/detector_record.h"
#include "fuzz_input.h"
#include "kem/kem_detector.h"

namespace kemfuzz {

namespace detector {

const int64_t kMaxPixels = 160 * 1024;

struct Frame {
    int format = 0;  // the frame's layout: 1 NV12, 2 YUY2 (other codes are painted as NV12)
    int width = 0;
    int height = 0;
    Buffer buffer;
};

// Size and layout of the next frame; false when it would be too large.
inline bool read_frame(Reader& in, int format, bool keep_size, const Frame* previous, Frame* f) {
    f->format = format;
    if (keep_size && previous) {
        f->width = previous->width;
        f->height = previous->height;
    } else {
        f->width = in.small_or_wild(1, 200);
        f->height = in.small_or_wild(1, 160);
    }
    if (f->width < 1 || f->height < 1 || static_cast<int64_t>(f->width) * f->height > kMaxPixels) return false;
    const uint32_t w = static_cast<uint32_t>(f->width), h = static_cast<uint32_t>(f->height);
    const uint32_t bytes = format == 2 ? 2u * w * h : (3u * w * h) / 2u;
    f->buffer.reset(bytes);
    const Scene scene = Scene::read(in);
    if (format == 2)
        scene.paint_yuy2(f->buffer.data(), bytes, f->height, 2 * f->width);
    else
        scene.paint_nv12(f->buffer.data(), bytes, f->width, f->height, f->width);
    return true;
}

inline ot_recti read_window(Reader& in, const Frame& f) {
    ot_recti r;
    if (in.u8() < 224) {  // inside the frame, mostly
        r.x = in.range(0, f.width);
        r.y = in.range(0, f.height);
        r.width = in.range(0, f.width - r.x + 2);
        r.height = in.range(0, f.height - r.y + 2);
    } else {
        r.x = in.small_or_wild(-4, f.width + 4);
        r.y = in.small_or_wild(-4, f.height + 4);
        r.width = in.small_or_wild(-4, f.width + 4);
        r.height = in.small_or_wild(-4, f.height + 4);
    }
    return r;
}

inline float read_scale(Reader& in) {
    static const float scales[] = {1.0f, 0.8f, 1.2f, 1.0f};
    const uint8_t pick = in.u8();
    if (pick < 240) return scales[pick & 3];
    return static_cast<float>(in.value(4.0));
}

struct DetectorDeleter {
    void operator()(svm_online_detector* sod) const {
        sod_destroy(sod);
        std::free(sod);
    }
};

}  // namespace detector

inline int run_detector_input(const uint8_t* data, size_t size) {
    CpuCap cap(data, size);
    using namespace detector;
    Reader in(data, size);
    srand48(static_cast<long>(in.u32()));
    install_quiet_sinks();

    // A zero-filled record is the detector of a freshly created tracker.
    std::unique_ptr<svm_online_detector, DetectorDeleter> holder(
        static_cast<svm_online_detector*>(std::calloc(1, sizeof(svm_online_detector))));
    svm_online_detector* sod = holder.get();
    std::unique_ptr<Frame> prepared;  // frame of the last successful preparation

    auto initialise = [&]() {
        const uint8_t pick = in.u8();
        const int format = pick < 240 ? 1 + (pick & 1) : in.range(-1, 5);
        std::unique_ptr<Frame> f(new Frame);
        if (!read_frame(in, format, false, nullptr, f.get())) return;
        const ot_recti roi = read_window(in, *f);
        const kem_err rc = sod_initialization(sod, f->buffer.data(), f->width, f->height, format, &roi);
        if (rc == kem_success) {
            KEM_FUZZ_CHECK(format == 1 || format == 2);
            // The first model exists unless no training window could be placed.
            KEM_FUZZ_CHECK(sod->integral && sod->ecslbp);
            KEM_FUZZ_CHECK(sod->ax_precomputed || sod->num_samples == 0);
            prepared = std::move(f);
        } else {
            // A failed initialisation leaves a destroyed detector behind.
            KEM_FUZZ_CHECK(!sod->jobs && sod->num_jobs == 0 && !sod->ax_precomputed && !sod->integral);
            prepared.reset();
        }
    };
    initialise();

    for (int step = 0; step < 500 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 12;
        if (op < 2) {  // prepare a new frame, usually of the same size
            std::unique_ptr<Frame> f(new Frame);
            const int format = sod->format == 2 ? 2 : 1;
            if (!read_frame(in, format, in.u8() < 200, prepared.get(), f.get())) continue;
            if (sod_set_image(sod, f->buffer.data(), f->width, f->height) == kem_success) {
                KEM_FUZZ_CHECK(sod->integral && sod->integral_sqrd && sod->ecslbp);
                prepared = std::move(f);
            } else if (sod->integral == nullptr) {
                prepared.reset();
            }
        } else if (op < 4) {
            if (!prepared) continue;
            const float bw = in.u8() < 240 ? static_cast<float>(in.range(0, prepared->width)) : static_cast<float>(in.value(500.0));
            const float bh = in.u8() < 240 ? static_cast<float>(in.range(0, prepared->height)) : static_cast<float>(in.value(500.0));
            const float scale = read_scale(in);
            double confidence = -1.0;
            ot_recti rect = {-7, -7, -7, -7};
            const unsigned selector = static_cast<unsigned>(in.u8() < 240 ? in.range(0, 5) : in.small_or_wild(0, 9));
            const kem_err rc = sod_detection(sod, prepared->buffer.data(), prepared->width, prepared->height, bw, bh,
                                             scale, &confidence, &rect, selector);
            if (rc == kem_success) {
                KEM_FUZZ_CHECK(selector <= 4);
                KEM_FUZZ_CHECK(confidence >= 1.1754943508222875e-38);
                if (rect.x != -7) {  // a window was found: it lies inside the frame
                    KEM_FUZZ_CHECK(rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= prepared->width &&
                                   rect.y + rect.height <= prepared->height);
                }
            }
        } else if (op < 6) {
            if (!prepared) continue;
            const ot_recti roi = read_window(in, *prepared);
            // A count is honoured pair by pair: wild counts are folded back to a
            // few hundred, so that what the hundreds of jobs of a long input
            // learn stays within the harness's memory limit.
            int n = in.u8() < 240 ? in.range(1, 100) : in.small_or_wild(-2, 200);
            if (n > 400) n %= 400;
            const int jobs_before = sod->num_jobs;
            const kem_err rc = sod_queue_samples(sod, prepared->buffer.data(), prepared->width, prepared->height,
                                                 &roi, n);
            KEM_FUZZ_CHECK(sod->num_jobs <= 2);
            if (rc != kem_success) KEM_FUZZ_CHECK(sod->num_jobs == jobs_before);
        } else if (op < 8) {
            const int budget = in.u8() < 240 ? in.range(-2, 60) : in.small_or_wild(0, 400);
            const int finish = in.range(0, 2);
            sod_online_update(sod, budget, finish);
            KEM_FUZZ_CHECK(sod->samples.size == sod->labels.size);
            // sod_destroy leaves the count behind; the next job's start resets it.
            if (sod->svm) KEM_FUZZ_CHECK(sod->num_samples == sod->samples.size);
            KEM_FUZZ_CHECK(sod->support_vectors.size == sod->sv_coef.size);
        } else if (op == 8) {
            sod_update_sv(sod);
            KEM_FUZZ_CHECK(sod->support_vectors.size == sod->sv_coef.size);
        } else if (op == 9) {
            if (!prepared || !sod->ecslbp) continue;
            const ot_recti window = read_window(in, *prepared);
            double score = 0.0;
            const kem_err rc = sod_classification(sod, prepared->buffer.data(), prepared->width, prepared->height,
                                                  sod->ecslbp, &window, &score);
            KEM_FUZZ_CHECK(rc == 1 || rc == -1 || rc == kem_err_invalid_argument || rc == kem_err_invalid_status);
        } else if (op == 10) {
            if (!prepared) continue;
            // The histogram walks leave the window check to their callers:
            // they get windows inside the frame.
            ot_recti window = read_window(in, *prepared);
            if (window.x < 0 || window.y < 0 || window.x >= prepared->width || window.y >= prepared->height) continue;
            if (window.width > prepared->width - window.x) window.width = prepared->width - window.x;
            if (window.height > prepared->height - window.y) window.height = prepared->height - window.y;
            float color[CHISTO_SIZE];
            float texture[TEXTUREHISTO_SIZE];
            std::memset(color, 0, sizeof color);
            std::memset(texture, 0, sizeof texture);
            const uint8_t* img = prepared->buffer.data();
            if (prepared->format == 2)
                get_color_histogram_yuy2(img, prepared->width, prepared->height, &window, color);
            else
                get_color_histogram_nv12(img, prepared->width, prepared->height, &window, color);
            if (sod->ecslbp) get_ecslbp_histogram(sod->ecslbp, prepared->width, prepared->height, &window, texture);
            sod_update_variance_filter(sod, img, prepared->width, prepared->height, &window);
        } else {  // tear down and start over
            sod_destroy(sod);
            KEM_FUZZ_CHECK(!sod->jobs && !sod->ax_precomputed && !sod->integral && sod->support_vectors.size == 0);
            prepared.reset();
            initialise();
        }
    }
    return 0;
}

}  // namespace kemfuzz

#endif
