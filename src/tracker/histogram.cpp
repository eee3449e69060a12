// Kernel-weighted colour histograms: the Epanechnikov kernel, the per-format
// builders and the Bhattacharyya coefficient.
#include "histogram.h"

#include <cmath>
#include <cstring>

#include "frame_guard.h"
#include "kem/kem_memory.h"
#include "support/cpu.h"
#include "support/report.h"

using kem::tracker::colour_bin;

kem_err make_kernel(const ot_recti* bb, kernel_t* kernel) {
    const int bb_w = bb->width;
    const int bb_h = bb->height;
    if (kernel->map && kernel->width == bb_w && kernel->height == bb_h) return kem_success;

    kem_free(kernel->map);
    const uint64_t bytes = static_cast<uint64_t>(bb_w) * static_cast<uint64_t>(bb_h) * sizeof(float);
    kernel->map = bytes <= 0xffffffffu ? static_cast<float*>(kem_malloc(static_cast<uint32_t>(bytes))) : nullptr;
    if (!kernel->map) {
        KEM_EXCEPTION(kem_err_nomem, "from kernel->map = (float*) malloc(bb_w * bb_h * sizeof(float))");
        kernel->sum = 0.0f;
        kernel->width = -1;
        kernel->height = -1;
        return kem_err_nomem;
    }

    // Centre at (hw, hh): column 0 and row 0 always weigh 0. dx * dx depends on
    // the column only and is taken from a table; zero weights leave the running
    // sum as it is, so only the others are added (in row-major order).
    const int hw = bb_w / 2;
    const int hh = bb_h / 2;
    float dx2_stack[512];
    float* dx2 = bb_w <= 512 ? dx2_stack : nullptr;
    float sum = 0.0f;
    float* m = kernel->map;
    if (dx2) {
        for (int c = 0; c < bb_w; ++c) {
            const float dx = static_cast<float>(c - hw) / static_cast<float>(hw);
            dx2[c] = dx * dx;
        }
        for (int r = 0; r < bb_h; ++r) {
            const float dy = static_cast<float>(r - hh) / static_cast<float>(hh);
            const float dy2 = dy * dy;
            for (int c = 0; c < bb_w; ++c) {
                const float d = dx2[c] + dy2;
                if (d < 1.0f) {
                    const float weight = 1.0f - d;
                    m[c] = weight;
                    sum += weight;
                } else {
                    m[c] = 0.0f;
                }
            }
            m += bb_w;
        }
    } else {  // wider than the table: the same values, computed per element
        for (int r = 0; r < bb_h; ++r) {
            const float dy = static_cast<float>(r - hh) / static_cast<float>(hh);
            const float dy2 = dy * dy;
            for (int c = 0; c < bb_w; ++c) {
                const float dx = static_cast<float>(c - hw) / static_cast<float>(hw);
                const float d = dx * dx + dy2;
                const float weight = d < 1.0f ? 1.0f - d : 0.0f;
                *m++ = weight;
                sum += weight;
            }
        }
    }
    kernel->sum = sum;
    kernel->width = bb_w;
    kernel->height = bb_h;
    return kem_success;
}

namespace {

// Every bin divided by the kernel's sum. With a positive sum an empty bin stays
// +0, so groups of eight empty bins are passed over.
void normalise(float* bins, float sum) {
    if (!(sum > 0.0f)) {
        for (int i = 0; i < 4096; ++i) bins[i] /= sum;
        return;
    }
    for (int i = 0; i < 4096; i += 8) {
        uint64_t w[4];
        std::memcpy(w, bins + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) == 0) continue;
        for (int k = 0; k < 8; ++k) bins[i + k] /= sum;
    }
}

// Rows (block rows) ahead whose bytes are asked for; a hint, nothing is read.
constexpr int kAhead = 2;

inline void prefetch_span(const uint8_t* first, unsigned bytes) {
    for (unsigned o = 0; o < bytes; o += 64) __builtin_prefetch(first + o);
    __builtin_prefetch(first + bytes - 1);
}

// 2 x 2 blocks; each block takes the chroma pair at the block's own corner.
void walk_nv12(const uint8_t* img, int width, int height, const ot_recti* bb, const float* kmap, float* bins) {
    const uint8_t* chroma = img + static_cast<size_t>(width) * static_cast<size_t>(height);
    const int w = bb->width;
    const int bw = w / 2;
    const int bh = bb->height / 2;
    for (int j = 0; j < bh; ++j) {
        const uint8_t* y0 = img + static_cast<size_t>(bb->y + 2 * j) * width + bb->x;
        const uint8_t* y1 = y0 + width;
        const uint8_t* uv = chroma + static_cast<size_t>(bb->y / 2 + j) * width + 2 * (bb->x / 2);
        if (j + kAhead < bh) {  // a frame the tracker reads first is cold: ask for the rows ahead
            const size_t ahead = static_cast<size_t>(kAhead) * width;
            prefetch_span(y0 + 2 * ahead, static_cast<unsigned>(w));
            prefetch_span(y1 + 2 * ahead, static_cast<unsigned>(w));
            prefetch_span(uv + ahead, static_cast<unsigned>(w));
        }
        const float* k0 = kmap + static_cast<size_t>(2 * j) * w;
        const float* k1 = k0 + w;
        for (int i = 0; i < bw; ++i) {
            const unsigned base = colour_bin(0, uv[2 * i], uv[2 * i + 1]);
            bins[base | (y0[2 * i] >> 4)] += k0[2 * i];
            bins[base | (y0[2 * i + 1] >> 4)] += k0[2 * i + 1];
            bins[base | (y1[2 * i] >> 4)] += k1[2 * i];
            bins[base | (y1[2 * i + 1] >> 4)] += k1[2 * i + 1];
        }
    }
}

// Y0 U Y1 V groups from x rounded down to even; an odd width's last pair counts
// Y0 only. The last column's group of an odd-width frame's last row has no V
// byte in the buffer: it takes the V of the group before.
void walk_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb, const float* kmap, float* bins) {
    const int w = bb->width;
    const int full = w / 2;
    for (int r = 0; r < bb->height; ++r) {
        const uint8_t* g = kem::tracker::yuy2_row(img, width, bb->y + r, bb->x);
        if (r + 2 * kAhead < bb->height)  // a frame the tracker reads first is cold: ask for the rows ahead
            prefetch_span(g + static_cast<size_t>(2 * kAhead) * 2 * width, 2 * static_cast<unsigned>(full + 1));
        const float* k = kmap + static_cast<size_t>(r) * w;
        for (int i = 0; i < full; ++i, g += 4) {
            const unsigned base = colour_bin(0, g[1], g[3]);
            bins[base | (g[0] >> 4)] += k[2 * i];
            bins[base | (g[2] >> 4)] += k[2 * i + 1];
        }
        if (w & 1) {
            const bool cut = kem::tracker::yuy2_group_cut(width, height, bb->y + r, (bb->x & ~1) + 2 * full);
            bins[colour_bin(g[0], g[1], cut ? g[-1] : g[3])] += k[2 * full];
        }
    }
}

}  // namespace

extern "C" KEM_API kem_err make_histogram_i_nv12(const uint8_t* img, int width, int height, const ot_recti* bb,
                                                 kernel_t* kernel, histogram_t* hist) {
    KEM_REFUSE_IF(!img || !bb || !kernel || !hist || width < 0 || height < 0, kem_err_invalid_argument);
    KEM_REFUSE_IF(!kem::tracker::nv12_rect_readable(bb, width, height), kem_err_invalid_argument);
    kem_err rc;
    KEM_TRY(rc, make_kernel(bb, kernel), "from make_kernel(bb, kernel)");
    std::memset(hist->bins, 0, sizeof(hist->bins));
    walk_nv12(img, width, height, bb, kernel->map, hist->bins);
    normalise(hist->bins, kernel->sum);
    return kem_success;
}

extern "C" KEM_API kem_err make_histogram_i_yuy2(const uint8_t* img, int width, int height, const ot_recti* bb,
                                                 kernel_t* kernel, histogram_t* hist) {
    KEM_REFUSE_IF(!img || !bb || !kernel || !hist || width < 0 || height < 0, kem_err_invalid_argument);
    KEM_REFUSE_IF(!kem::tracker::yuy2_rect_readable(bb, width, height), kem_err_invalid_argument);
    kem_err rc;
    KEM_TRY(rc, make_kernel(bb, kernel), "from make_kernel(bb, kernel)");
    std::memset(hist->bins, 0, sizeof(hist->bins));
    walk_yuy2(img, width, height, bb, kernel->map, hist->bins);
    normalise(hist->bins, kernel->sum);
    return kem_success;
}

// The float builders round the rectangle, move it into the frame and leave the
// rest (and its report lines) to the integer builder of their format.
#define KEM_FLOAT_BUILDER(name, integer_builder)                                                             \
    extern "C" KEM_API kem_err name(const uint8_t* img, int width, int height, const ot_rectf* bb,          \
                                    kernel_t* kernel, histogram_t* hist) {                                  \
        KEM_REFUSE_IF(!img || !bb || !kernel || !hist || width < 0 || height < 0, kem_err_invalid_argument); \
        ot_recti tmp_rect;                                                                                  \
        kem_err rc;                                                                                         \
        KEM_TRY(rc, otrectf_to_otrecti(&tmp_rect, bb), "from otrectf_to_otrecti(&tmp_rect, bb)");           \
        if (make_valid_recti(&tmp_rect, width, height) == kem_err_invalid_argument) {                       \
            KEM_ASSERT_FAILED("make_valid_recti(&tmp_rect, width, height) != kem_err_invalid_argument");    \
            return kem_err_general;                                                                         \
        }                                                                                                   \
        return integer_builder(img, width, height, &tmp_rect, kernel, hist);                                \
    }

KEM_FLOAT_BUILDER(make_histogram_f_nv12, make_histogram_i_nv12)
KEM_FLOAT_BUILDER(make_histogram_f_yuy2, make_histogram_i_yuy2)

#undef KEM_FLOAT_BUILDER

namespace kem {
namespace tracker {

float bhattacharyya_c(const float* p, const float* q) {
    float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4096; i += 8) {
        bool p_zero = true, q_zero = true;
        for (int k = 0; k < 8; ++k) {
            p_zero = p_zero && p[i + k] == 0.0f;
            q_zero = q_zero && q[i + k] == 0.0f;
        }
        if (p_zero || q_zero) continue;
        for (int k = 0; k < 8; ++k) {
            const float a = p[i + k];
            const float b = q[i + k];
            lane[k] += (a != 0.0f && b != 0.0f) ? std::sqrt(a * b) : 0.0f;
        }
    }
    return ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

}  // namespace tracker
}  // namespace kem

extern "C" KEM_API float get_bhattacharyya_coeff(const histogram_t* p, const histogram_t* q) {
    if (!p || !q) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return static_cast<float>(kem_err_invalid_argument);
    }
#if defined(__i386__) || defined(__x86_64__)
    const kem::cpu_level_t level = kem::cpu_level();
    if (level >= kem::cpu_level_avx2) return kem::tracker::bhattacharyya_avx2(p->bins, q->bins);
    if (level >= kem::cpu_level_sse2) return kem::tracker::bhattacharyya_sse2(p->bins, q->bins);
#elif defined(__aarch64__)
    if (kem::cpu_level() >= kem::cpu_level_neon) return kem::tracker::bhattacharyya_neon(p->bins, q->bins);
#endif
    return kem::tracker::bhattacharyya_c(p->bins, q->bins);
}
