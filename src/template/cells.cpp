// Working patch, gradient cells and colour likelihood (see cells.h).
#include "cells.h"

#include <cmath>
#include <cstring>

#include "tracker/histogram.h"

namespace kem {
namespace tmpl {

namespace {

// With lo <= hi the result lies in lo ... hi, both included; with hi below lo it could lie
// outside, so callers need a range of at least one value.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Pixel access per frame format. Chroma comes from the pair at the even
// column at or left of x; an odd row length's last column has no whole pair
// and takes the one before (a frame one pixel wide keeps its U and takes a
// neutral V), so that nothing past the row is read.
struct nv12_access {
    // The cast to size_t comes before the multiplication, so the row offset is not computed in
    // int.
    static uint8_t luma(const frame_view& f, int x, int y) { return f.img[static_cast<size_t>(y) * f.width + x]; }
    static uint16_t bin(const frame_view& f, int x, int y) {
        // Chroma has half as many rows as luma, rounded down. At height 5 there are 2, and luma
        // row 4 asks for row 2 and gets row 1. A frame one row high has none and keeps the neutral
        // 128, 128.
        const int rows = f.height / 2;
        const int cy = rows > 0 ? clampi(y / 2, 0, rows - 1) : -1;
        int u = 128, v = 128;
        if (cy >= 0) {
            // At width 5, x = 4 gives px = 4, whose V would lie in the next row, so px steps back
            // to 2.
            int px = x & ~1;
            if (px + 1 >= f.width && px >= 2) px -= 2;
            const uint8_t* uv = f.img + static_cast<size_t>(f.width) * f.height + static_cast<size_t>(cy) * f.width + px;
            u = uv[0];
            if (px + 1 < f.width) v = uv[1];
        }
        return static_cast<uint16_t>(kem::tracker::colour_bin(luma(f, x, y), u, v));
    }
};

struct yuy2_access {
    // Two pixels share four bytes in the order Y U Y V, so luma sits at the even bytes, U at byte
    // 1 of the pair and V at byte 3.
    static uint8_t luma(const frame_view& f, int x, int y) { return f.img[2 * (static_cast<size_t>(y) * f.width + x)]; }
    static uint16_t bin(const frame_view& f, int x, int y) {
        int px = x & ~1;
        if (px + 1 >= f.width && px >= 2) px -= 2;
        const uint8_t* pair = f.img + 2 * (static_cast<size_t>(y) * f.width + px);
        const int v = px + 1 < f.width ? pair[3] : 128;
        return static_cast<uint16_t>(kem::tracker::colour_bin(luma(f, x, y), pair[1], v));
    }
};

// One axis of the sampling, worked out once and reused for every row or column. lo, hi and near
// are already clamped to the frame, so sample() reads without bounds checks.
struct axis_map {
    int lo[kPatch];
    int hi[kPatch];
    int w[kPatch];     // weight of hi in 1/256
    int near[kPatch];  // nearest pixel
};

// Working pixel i covers frame coordinate start + (i + 0.5) * step - 0.5.
void map_axis(float centre, float size, int limit, axis_map* m) {
    // Size 320 centred on 160 gives step 2.5 and start 0. Pixel 0 then lies at 0.75: lo 0, hi 1, w
    // 192, and near is 1.
    const float step = size / static_cast<float>(kPatch);
    const float start = centre - size * 0.5f;
    for (int i = 0; i < kPatch; ++i) {
        const float pos = start + (static_cast<float>(i) + 0.5f) * step - 0.5f;
        const float fl = std::floor(pos);
        int w = static_cast<int>((pos - fl) * 256.0f);
        w = clampi(w, 0, 256);
        // Limiting the float first matters because converting a float outside int's range is
        // undefined. The limits -1 and limit lose nothing: there lo and hi both land on the same
        // edge pixel.
        const float flc = fl < -1.0f ? -1.0f : (fl > static_cast<float>(limit) ? static_cast<float>(limit) : fl);
        const int base = static_cast<int>(flc);
        m->lo[i] = clampi(base, 0, limit - 1);
        m->hi[i] = clampi(base + 1, 0, limit - 1);
        m->w[i] = w;
        m->near[i] = w >= 128 ? m->hi[i] : m->lo[i];
    }
}

template <class A>
void sample(const frame_view& f, const axis_map& mx, const axis_map& my, bool with_colour, patch* out) {
    for (int j = 0; j < kPatch; ++j) {
        const int y0 = my.lo[j], y1 = my.hi[j], wy = my.w[j];
        uint8_t* row = out->y + j * kPatch;
        for (int i = 0; i < kPatch; ++i) {
            const int x0 = mx.lo[i], x1 = mx.hi[i], wx = mx.w[i];
            // Each pair of weights adds up to 256, so the two passes scale by 65536. Full white
            // gives 255 * 65536 + 32768, which shifts back to 255 and cannot overflow the byte.
            const int top = A::luma(f, x0, y0) * (256 - wx) + A::luma(f, x1, y0) * wx;
            const int bottom = A::luma(f, x0, y1) * (256 - wx) + A::luma(f, x1, y1) * wx;
            row[i] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
        }
        // Without colour, out->bin keeps whatever it held before, so it must not be read as
        // belonging to this luma.
        if (with_colour) {
            uint16_t* brow = out->bin + j * kPatch;
            for (int i = 0; i < kPatch; ++i) brow[i] = A::bin(f, mx.near[i], my.near[j]);
        }
    }
}

// Orientation bins of 20 degrees centred on 0, 20, ... 160 (unsigned). With the
// gradient folded into the upper half plane and mirrored onto |gx|, the bin is
// the count of the boundaries 10, 30, 50 and 70 degrees its angle reaches
// (gy cos b >= |gx| sin b, in integers scaled by 4096), mirrored back for a
// negative gx.
const int kBoundCos[4] = {4034, 3547, 2633, 1401};
const int kBoundSin[4] = {711, 2048, 3138, 3849};

// For gx = 10, gy = -10 the fold gives (-10, 10). The 10 and 30 degree tests pass and the 50
// degree one fails, so b is 2, mirrored to 9 - 2 = 7: the bin around 140 degrees, which holds 135.
inline int orientation_bin(int gx, int gy) {
    if (gy < 0 || (gy == 0 && gx < 0)) {
        gx = -gx;
        gy = -gy;
    }
    const int ax = gx < 0 ? -gx : gx;
    int b = 0;
    for (int k = 0; k < 4; ++k) b += gy * kBoundCos[k] >= ax * kBoundSin[k] ? 1 : 0;
    // The modulo sends a mirrored 0 back to bin 0, since 180 degrees is the same unsigned
    // orientation as 0.
    return gx < 0 ? (kOrientations - b) % kOrientations : b;
}

// Upper limit of a normalised orientation value, applied before the window weight, so that one
// strong edge cannot dominate its cell.
constexpr float kClip = 0.5f;

}  // namespace

// Each axis is scaled on its own, so a window that is not square is stretched onto the square
// patch. Width and height must be at least 1 for the edge clamping to have a pixel to land on. Any
// format other than 2 is read as NV12.
void sample_patch(const frame_view& f, float cx, float cy, float ww, float wh, bool with_colour, patch* out) {
    axis_map mx, my;
    map_axis(cx, ww, f.width, &mx);
    map_axis(cy, wh, f.height, &my);
    if (f.format == 2)
        sample<yuy2_access>(f, mx, my, with_colour, out);
    else
        sample<nv12_access>(f, mx, my, with_colour, out);
}

// The histograms of the whole patch must be complete before any cell is normalised, because each
// cell's divisor also uses the cells after it.
void compute_cells(const patch& p, const float* window, cell_features* out) {
    float hist[kOrientations][kCells];
    int luma[kCells];
    std::memset(hist, 0, sizeof hist);
    std::memset(luma, 0, sizeof luma);
    for (int y = 0; y < kPatch; ++y) {
        const uint8_t* row = p.y + y * kPatch;
        // At the patch border the missing neighbour is replaced by the pixel itself, which leaves
        // a one-sided difference.
        const uint8_t* up = p.y + (y > 0 ? y - 1 : 0) * kPatch;
        const uint8_t* down = p.y + (y < kPatch - 1 ? y + 1 : y) * kPatch;
        const int cell_row = (y / kCell) * kGrid;
        for (int x = 0; x < kPatch; ++x) {
            const int gx = row[x < kPatch - 1 ? x + 1 : x] - row[x > 0 ? x - 1 : 0];
            const int gy = down[x] - up[x];
            const int cell = cell_row + x / kCell;
            luma[cell] += row[x];
            // A flat pixel has no orientation and would add 0, so the square root is skipped; its
            // luma has already been counted.
            if (gx == 0 && gy == 0) continue;
            hist[orientation_bin(gx, gy)][cell] += std::sqrt(static_cast<float>(gx * gx + gy * gy));
        }
    }
    float energy[kCells];
    for (int c = 0; c < kCells; ++c) {
        float e = 0.0f;
        for (int k = 0; k < kOrientations; ++k) e += hist[k][c] * hist[k][c];
        energy[c] = e;
    }
    for (int cy = 0; cy < kGrid; ++cy) {
        for (int cx = 0; cx < kGrid; ++cx) {
            float e = 0.0f;
            // Clamping repeats border cells, so there are nine terms everywhere and the division
            // by 9 holds. Corner cell 0 counts itself four times.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    e += energy[clampi(cy + dy, 0, kGrid - 1) * kGrid + clampi(cx + dx, 0, kGrid - 1)];
            const int c = cy * kGrid + cx;
            // The added 1 keeps the divisor above zero in flat areas and damps faint gradients.
            // With 100 in a single bin of all nine cells, v is 100 / 101, which is then clipped to
            // 0.5.
            const float inv = 1.0f / (std::sqrt(e / 9.0f) + 1.0f);
            const float w = window[c];
            for (int k = 0; k < kOrientations; ++k) {
                float v = hist[k][c] * inv;
                if (v > kClip) v = kClip;
                out->ch[k][c] = v * w;
            }
            // Maps the cell's mean luma from 0 ... 255 to -0.5 ... 0.5, so mid grey contributes
            // about nothing.
            out->ch[kOrientations][c] =
                (static_cast<float>(luma[c]) / static_cast<float>(kCell * kCell * 255) - 0.5f) * w;
        }
    }
}

// Reads p.bin, so the patch must have been sampled with colour, and every bin must be below
// kColourBins.
void colour_learn(colour_model* m, const patch& p, int inner, int outer, float rate) {
    float fg[kColourBins], bg[kColourBins];
    std::memset(fg, 0, sizeof fg);
    std::memset(bg, 0, sizeof bg);
    const int c = kPatch / 2;
    // With inner 40 and outer 51 the foreground is 44 ... 83 and the background lies outside 39
    // ... 89 on each axis. The ring between them feeds neither histogram, as it may hold either.
    const int i0 = c - inner / 2, i1 = i0 + inner;
    const int o0 = c - outer / 2, o1 = o0 + outer;
    int nf = 0, nb = 0;
    for (int y = 0; y < kPatch; ++y) {
        const uint16_t* row = p.bin + y * kPatch;
        const bool in_rows = y >= i0 && y < i1;
        const bool out_rows = y < o0 || y >= o1;
        for (int x = 0; x < kPatch; ++x) {
            if (in_rows && x >= i0 && x < i1) {
                fg[row[x]] += 1.0f;
                ++nf;
            } else if (out_rows || x < o0 || x >= o1) {
                bg[row[x]] += 1.0f;
                ++nb;
            }
        }
    }
    // An empty region, such as the background when outer covers the patch, yields zeros instead of
    // a division by zero.
    const float sf = nf > 0 ? 1.0f / static_cast<float>(nf) : 0.0f;
    const float sb = nb > 0 ? 1.0f / static_cast<float>(nb) : 0.0f;
    // The first lesson replaces the model: keep becomes 0, so earlier contents drop out without
    // being cleared.
    if (!m->trained) rate = 1.0f;
    const float keep = 1.0f - rate;
    // A bin left unfed decays geometrically; below 1e-20 it is 0, long before
    // it would turn subnormal (slow on some CPUs, flushed on others).
    for (int b = 0; b < kColourBins; ++b) {
        const float f = keep * m->fg[b] + rate * (fg[b] * sf);
        const float g = keep * m->bg[b] + rate * (bg[b] * sb);
        m->fg[b] = f < 1e-20f ? 0.0f : f;
        m->bg[b] = g < 1e-20f ? 0.0f : g;
    }
    m->trained = true;
}

void colour_response(const colour_model& m, const patch& p, int box, float* response) {
    // Likelihood in 1/255 steps, summed in an integral image of integers.
    static_assert(kPatch * kPatch * 255 < 0x7fffffff, "integral fits an int");
    uint8_t lik[kColourBins];
    // A bin's likelihood is its foreground share: 0.03 against 0.01 gives 0.75, stored as 191. A
    // colour seen in neither region counts as background.
    for (int b = 0; b < kColourBins; ++b) {
        const float s = m.fg[b] + m.bg[b];
        lik[b] = s > 0.0f ? static_cast<uint8_t>(m.fg[b] / s * 255.0f + 0.5f) : 0;
    }
    // Entry (y, x) is the sum of all likelihoods above and to the left of it. The extra zero row
    // and column let boxes touching the edge use the same four lookups.
    int integral[(kPatch + 1) * (kPatch + 1)];
    const int stride = kPatch + 1;
    for (int x = 0; x <= kPatch; ++x) integral[x] = 0;
    for (int y = 0; y < kPatch; ++y) {
        int run = 0;
        integral[(y + 1) * stride] = 0;
        const uint16_t* row = p.bin + y * kPatch;
        for (int x = 0; x < kPatch; ++x) {
            run += lik[row[x]];
            integral[(y + 1) * stride + x + 1] = integral[y * stride + x + 1] + run;
        }
    }
    const int half = box / 2;
    for (int v = 0; v < kGrid; ++v) {
        // Indices past the middle stand for negative shifts: 0 is no shift, 31 is -1 and 16 is
        // -16. This is the order of the filter's response, so the two grids can be merged index by
        // index.
        const int dv = (v + kGrid / 2) % kGrid - kGrid / 2;
        const int cy = kPatch / 2 + dv * kCell;
        // Box 51 at shift 0 spans 39 ... 89, just as colour_learn places its outer box. Near the
        // patch edge the box is cut, and the mean is taken over what remains.
        const int y0 = clampi(cy - half, 0, kPatch), y1 = clampi(cy - half + box, 0, kPatch);
        for (int u = 0; u < kGrid; ++u) {
            const int du = (u + kGrid / 2) % kGrid - kGrid / 2;
            const int cx = kPatch / 2 + du * kCell;
            const int x0 = clampi(cx - half, 0, kPatch), x1 = clampi(cx - half + box, 0, kPatch);
            const int area = (y1 - y0) * (x1 - x0);
            float r = 0.0f;
            if (area > 0) {
                const int s = integral[y1 * stride + x1] - integral[y0 * stride + x1] - integral[y1 * stride + x0] +
                              integral[y0 * stride + x0];
                r = static_cast<float>(s) / (255.0f * static_cast<float>(area));
            }
            response[v * kGrid + u] = r;
        }
    }
}

}  // namespace tmpl
}  // namespace kem
