// The per-call memo of candidate histograms (see histogram_memo.h).
#include "histogram_memo.h"

#include <cstring>

#include "frame_guard.h"
#include "kem/kem_memory.h"

namespace {

bool same_rect(const ot_recti& a, const ot_recti& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool memo_reads(const histogram_memo& m, const uint8_t* img, int width, int height) {
    return m.frame && m.frame == img && m.width == width && m.height == height;
}

// The entry built from bb of the current frame by the current builder, or null.
histogram_memo_entry* find(object_tracker* ot, const uint8_t* img, int width, int height, const ot_recti& bb) {
    histogram_memo& m = ot->memo;
    if (!memo_reads(m, img, width, height) || m.builder != ot->make_histogram_i) return nullptr;
    for (histogram_memo_entry& e : m.entries)
        if (e.used && same_rect(e.rect, bb)) return &e;
    return nullptr;
}

bool copy_from(object_tracker* ot, histogram_memo_entry* e, const kernel_t* kernel, histogram_t* hist) {
    if (!e || !kem::tracker::kernel_fits(kernel, &e->rect)) return false;
    if (hist != &e->hist) std::memcpy(hist, &e->hist, sizeof *hist);
    e->used = ++ot->memo.clock;
    return true;
}

// Keeps a fresh build, in place of the entry used longest ago.
void remember(object_tracker* ot, const uint8_t* img, int width, int height, const ot_recti& bb,
              const histogram_t* hist) {
    histogram_memo& m = ot->memo;
    if (!memo_reads(m, img, width, height) || m.builder != ot->make_histogram_i) return;
    histogram_memo_entry* slot = &m.entries[0];
    for (histogram_memo_entry& e : m.entries)
        if (e.used < slot->used) slot = &e;
    slot->rect = bb;
    std::memcpy(&slot->hist, hist, sizeof *hist);
    slot->used = ++m.clock;
}

// Before a build of bb with one of the tracker's own kernels (inside a
// tracking call): a spare of bb's size takes the kernel's place (the kernel
// becomes a spare); without one, the kernel's map is kept as a spare in place
// of the one used longest ago (freed), and the builder makes the new map just
// as it would have after freeing the old one. A map holds the same values and
// sum whichever way it came, so every histogram is the same.
void fit_kernel(object_tracker* ot, kernel_t* kernel, const ot_recti& bb) {
    if (!ot->memo.frame || kem::tracker::kernel_fits(kernel, &bb)) return;
    if (kernel != &ot->kernel && kernel != &ot->kernel_small && kernel != &ot->kernel_large) return;
    const unsigned now = ++ot->spare_clock;
    int oldest = 0;
    for (int i = 0; i < KEM_SPARE_KERNELS; ++i) {
        kernel_t& s = ot->spare_kernels[i];
        if (kem::tracker::kernel_fits(&s, &bb)) {
            const kernel_t k = *kernel;
            *kernel = s;
            s = k;
            ot->spare_used[i] = now;
            return;
        }
        if (ot->spare_used[i] < ot->spare_used[oldest]) oldest = i;
    }
    if (!kernel->map) return;
    kem_free(ot->spare_kernels[oldest].map);
    ot->spare_kernels[oldest] = *kernel;
    ot->spare_used[oldest] = now;
    kernel->map = nullptr;
    kernel->sum = 0.0f;
    kernel->width = -1;
    kernel->height = -1;
}

}  // namespace

void release_spare_kernels(object_tracker* ot) {
    for (int i = 0; i < KEM_SPARE_KERNELS; ++i) {
        kem_free(ot->spare_kernels[i].map);
        ot->spare_kernels[i] = {nullptr, 0.0f, -1, -1};
        ot->spare_used[i] = 0;
    }
}

void histogram_memo_begin(object_tracker* ot, const uint8_t* img, int width, int height) {
    histogram_memo& m = ot->memo;
    m.frame = img;
    m.width = width;
    m.height = height;
    m.builder = ot->make_histogram_i;
    m.clock = 0;
    for (histogram_memo_entry& e : m.entries) e.used = 0;
}

void histogram_memo_end(object_tracker* ot) { histogram_memo_begin(ot, nullptr, 0, 0); }

kem_err memo_histogram_i(object_tracker* ot, const uint8_t* img, int width, int height, const ot_recti* bb,
                         kernel_t* kernel, histogram_t* hist) {
    if (bb && kernel && hist) {
        fit_kernel(ot, kernel, *bb);
        if (copy_from(ot, find(ot, img, width, height, *bb), kernel, hist)) return kem_success;
    }
    const kem_err rc = ot->make_histogram_i(img, width, height, bb, kernel, hist);
    if (rc == kem_success) remember(ot, img, width, height, *bb, hist);
    return rc;
}

kem_err memo_histogram_f(object_tracker* ot, const uint8_t* img, int width, int height, const ot_rectf* bb,
                         kernel_t* kernel, histogram_t* hist) {
    // The rectangle the float builder hands on to the integer one; anything
    // unusual goes to the builder itself, for its codes and reports.
    ot_recti r;
    const bool plain = bb && kernel && hist && memo_reads(ot->memo, img, width, height) &&
                       otrectf_to_otrecti(&r, bb) == kem_success && make_valid_recti(&r, width, height) != kem_err_invalid_argument;
    if (plain) {
        fit_kernel(ot, kernel, r);
        if (copy_from(ot, find(ot, img, width, height, r), kernel, hist)) return kem_success;
    }
    const kem_err rc = ot->make_histogram_f(img, width, height, bb, kernel, hist);
    if (plain && rc == kem_success) remember(ot, img, width, height, r, hist);
    return rc;
}
