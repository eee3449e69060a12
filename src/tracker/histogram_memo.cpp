// The per-call memo of candidate histograms (see histogram_memo.h).
#include "histogram_memo.h"

#include <cstring>

#include "frame_guard.h"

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

}  // namespace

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
    if (bb && kernel && hist && copy_from(ot, find(ot, img, width, height, *bb), kernel, hist)) return kem_success;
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
    if (plain && copy_from(ot, find(ot, img, width, height, r), kernel, hist)) return kem_success;
    const kem_err rc = ot->make_histogram_f(img, width, height, bb, kernel, hist);
    if (plain && rc == kem_success) remember(ot, img, width, height, r, hist);
    return rc;
}
