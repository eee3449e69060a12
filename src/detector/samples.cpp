// Training jobs: labelled windows around the object's rectangle, queued with
// private copies of the frame and of its texture codes.
#include <cstdlib>

#include "detector_record.h"
#include "detector/random_draws.h"
#include "kem/kem_memory.h"
#include "support/report.h"

namespace {

// Smallest window side a feature vector can be computed for (3 x 3 cells).
const int kMinWindowSide = 3;

int jitter() { return static_cast<int>(kem::random_draw() % 3) - 1; }

// Overlap of two w x h windows whose corners lie dx and dy apart, as the
// placement test computes it.
float overlap_at(int64_t dx, int64_t dy, int w, int h) {
    const int64_t ix = w - (dx < 0 ? -dx : dx), iy = h - (dy < 0 ? -dy : dy);
    const int64_t inter = (ix <= 0 || iy <= 0) ? 0 : ix * iy;
    const int64_t uni = 2 * static_cast<int64_t>(w) * h - inter;
    return static_cast<float>(inter) / static_cast<float>(uni);
}

// Whether any corner passes the placement test: cx in 1 .. width - w - 1, cy
// in 1 .. height - h - 1, overlap at most 0.4. The overlap only falls as the
// corner moves away from the rectangle, so the corner of that range farthest
// from it decides.
bool negative_exists(const ot_recti& r, int width, int height) {
    const int64_t cx_max = static_cast<int64_t>(width) - r.width - 1, cy_max = static_cast<int64_t>(height) - r.height - 1;
    if (cx_max < 1 || cy_max < 1) return false;
    const int64_t dx = (r.x - 1 > cx_max - r.x) ? 1 - static_cast<int64_t>(r.x) : cx_max - r.x;
    const int64_t dy = (r.y - 1 > cy_max - r.y) ? 1 - static_cast<int64_t>(r.y) : cy_max - r.y;
    return overlap_at(dx, dy, r.width, r.height) <= 0.4f;
}

// Finds the corner of the next negative window; false when no corner passes
// the placement test. Where one does, the random draws go on until one is
// found, but not for ever: 64 draws per pixel of the frame (against a
// single admissible corner the search then still succeeds but for a chance
// of e^-64).
bool find_negative(const ot_recti& r, int width, int height, bool possible, int* placement, ot_recti* out) {
    const int x = r.x, y = r.y, w = r.width, h = r.height;
    const int64_t max_draws = 64 * static_cast<int64_t>(width) * height;
    for (int64_t draws = 0;;) {
        int cx, cy;
        if (*placement < 4) {
            const int p = (*placement)++;
            cx = (p & 1) ? x + w / 2 : x - w / 2;
            cy = (p & 2) ? y + h / 2 : y - h / 2;
        } else {
            if (!possible || draws >= max_draws) return false;
            ++draws;
            cx = static_cast<int>(kem::random_draw() % width);
            cy = static_cast<int>(kem::random_draw() % height);
        }
        if (overlap_at(static_cast<int64_t>(cx) - x, static_cast<int64_t>(cy) - y, w, h) <= 0.4f && cx > 0 &&
            cy > 0 && static_cast<int64_t>(cx) + w < width && static_cast<int64_t>(cy) + h < height) {
            *out = {cx, cy, w, h};
            return true;
        }
    }
}

bool learnable(const ot_recti& r) { return r.width >= kMinWindowSide && r.height >= kMinWindowSide; }

ot_recti positive_window(const ot_recti& r, int width, int height) {
    ot_recti p;
    p.x = r.x + jitter();
    p.y = r.y + jitter();
    p.width = r.width + jitter();
    p.height = r.height + jitter();
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    if (p.x + p.width > width) p.width = width - p.x;
    if (p.y + p.height > height) p.height = height - p.y;
    return p;
}

kem_err append_candidate(sod_updatejob_t* job, const ot_recti& r, int label) {
    if (job->roi.push_back(r) < 0 || job->features.push_back(nullptr) < 0 || job->labels.push_back(label) < 0)
        return kem_err_nomem;
    return kem_success;
}

}  // namespace

void sod_release_job(sod_updatejob_t* job) {
    if (!job) return;
    for (int i = 0; i < job->features.size; ++i) svm_vector_destroy(job->features[i]);
    job->features.release();
    job->roi.release();
    job->labels.release();
    kem_free(job->color_img);
    kem_free(job->ecslbp_img);
    kem_free(job);
}

extern "C" KEM_API kem_err sod_queue_samples(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                             const ot_recti* roi, int n) {
    if (!sod || !img || !roi || width <= 0 || height <= 0 || n < 1) KEM_REFUSE(kem_err_invalid_argument);
    if (sod->num_jobs >= 2) return kem_success;
    // The overlap arithmetic needs a rectangle no larger than the frame and not
    // empty; a corner more than a frame size outside the frame could make the
    // placement arithmetic overflow (the callers' rectangles overlap the frame).
    if (roi->width < 1 || roi->height < 1 || roi->width > width || roi->height > height)
        KEM_REFUSE(kem_err_invalid_argument);
    if (roi->x < -width || roi->x > 2 * static_cast<int64_t>(width) || roi->y < -height ||
        roi->y > 2 * static_cast<int64_t>(height))
        KEM_REFUSE(kem_err_invalid_argument);
    KEM_REFUSE_IF(!sod->ecslbp, kem_err_invalid_status);  // no prepared frame

    sod_updatejob_t* new_job = static_cast<sod_updatejob_t*>(kem_calloc(1, sizeof(sod_updatejob_t)));
    if (!new_job) {
        KEM_EXCEPTION(kem_err_nomem, "from new_job = new sod_updatejob_t()");
        return kem_err_nomem;
    }
    new_job->cursor = -1;
    new_job->width = width;
    new_job->height = height;
    new_job->next = nullptr;

    uint32_t size;
    if (sod->format == 1) {
        size = (3u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) / 2u;
    } else if (sod->format == 2) {
        size = (4u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) / 2u;
    } else {
        KEM_EXCEPTION(kem_err_invalid_status, "");
        sod_release_job(new_job);
        return kem_err_invalid_status;
    }
    new_job->color_img = static_cast<unsigned char*>(kem_malloc(size));
    if (!new_job->color_img) {
        KEM_EXCEPTION(kem_err_nomem, "from new_job->color_img = (unsigned char*)malloc(size)");
        sod_release_job(new_job);
        return kem_err_nomem;
    }
    kem_memcpy_s(new_job->color_img, size, img, size);
    const uint32_t codes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    new_job->ecslbp_img = static_cast<unsigned char*>(kem_malloc(codes));
    if (new_job->ecslbp_img) kem_memcpy_s(new_job->ecslbp_img, codes, sod->ecslbp, codes);

    // Pairs of a negative and a positive window. When no further negative can
    // be placed the job keeps the pairs found so far. A window too small for a
    // feature vector (an object under 3 pixels, or a positive cut by the frame
    // edge) is drawn as usual but not queued: learning could not use it.
    const bool possible = negative_exists(*roi, width, height);
    int placement = 0;
    for (int i = 0; i < n; ++i) {
        ot_recti neg;
        if (!find_negative(*roi, width, height, possible, &placement, &neg)) break;
        const ot_recti pos = positive_window(*roi, width, height);
        if ((learnable(neg) && append_candidate(new_job, neg, -1) < 0) ||
            (learnable(pos) && append_candidate(new_job, pos, +1) < 0)) {
            KEM_EXCEPTION(kem_err_nomem, "from new_job->roi.push_back(window)");
            sod_release_job(new_job);
            return kem_err_nomem;
        }
    }
    if (new_job->roi.size == 0) {
        sod_release_job(new_job);
        return kem_success;
    }

    sod_updatejob_t** tail = &sod->jobs;
    while (*tail) tail = &(*tail)->next;
    *tail = new_job;
    ++sod->num_jobs;

    if (sod_update_variance_filter(sod, img, width, height, roi) < 0) {
        KEM_EXCEPTION(kem_err_invalid_status, "");
        *tail = nullptr;
        --sod->num_jobs;
        sod_release_job(new_job);
        return kem_err_invalid_status;
    }
    return kem_success;
}

extern "C" KEM_API void sod_shuffle_candidates_in_a_job(sod_job_descriptor_t* job) {
    if (!job) return;
    const int n = job->features.size;
    for (int i = 0; i < n / 2; ++i) {
        const int j = static_cast<int>(kem::random_draw() % n);
        svm_vector_t* f = job->features[i];
        job->features[i] = job->features[j];
        job->features[j] = f;
        const ot_recti r = job->roi[i];
        job->roi[i] = job->roi[j];
        job->roi[j] = r;
        const int l = job->labels[i];
        job->labels[i] = job->labels[j];
        job->labels[j] = l;
    }
}

extern "C" KEM_API void kem_detector_reset_random_draws(void) {
    // The state lrand48 starts from before anything seeds it: all zero in
    // glibc and musl, the historical 0x1234abcd330e in Android's C library.
    // seed48 also restores the default multiplier and addend.
#if defined(__BIONIC__)
    unsigned short start[3] = {0x330e, 0xabcd, 0x1234};
#else
    unsigned short start[3] = {0, 0, 0};
#endif
    seed48(start);
}
