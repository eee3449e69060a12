// Correlation filter (see filter.h).
#include "filter.h"

#include <cmath>

namespace kem {
namespace tmpl {

namespace {

// Indices 0 ... 15 keep their value and 16 ... 31 become -16 ... -1, the wrapped order in which a
// Fourier transform places negative shifts.
int shift_of(int index) { return (index + kGrid / 2) % kGrid - kGrid / 2; }

}  // namespace

// sigma_cells must not be 0. A sigma of 1.28 gives inv of about 0.305, so the label is 1 at shift
// 0 and about 0.74 one cell away.
void build_tables(float sigma_cells, filter_tables* t) {
    cpx g[kCells];
    const double inv = 1.0 / (2.0 * static_cast<double>(sigma_cells) * static_cast<double>(sigma_cells));
    for (int v = 0; v < kGrid; ++v) {
        for (int u = 0; u < kGrid; ++u) {
            const double dy = shift_of(v), dx = shift_of(u);
            // Values only a subnormal float could hold are 0: no target's handling
            // of subnormals can matter.
            const double e = exp_neg((dx * dx + dy * dy) * inv);
            g[v * kGrid + u].re = e < 1e-30 ? 0.0f : static_cast<float>(e);
            g[v * kGrid + u].im = 0.0f;
        }
    }
    fft_2d(g, kGrid, false);
    for (int i = 0; i < kCells; ++i) t->label[i] = g[i];
    // Hann window sampled at the cell centres: 0.5 - 0.5 cos(2 pi (i + 0.5) / n).
    float c[2 * kGrid], s[2 * kGrid];
    // A circle of twice the grid has the half steps at its odd entries: entry 2 * i + 1 is the
    // angle of i + 0.5. This needs 2 * kGrid <= kMaxFft, which kGrid = 32 just meets.
    unit_circle(2 * kGrid, c, s);
    float w[kGrid];
    for (int i = 0; i < kGrid; ++i) w[i] = 0.5f - 0.5f * c[2 * i + 1];
    for (int v = 0; v < kGrid; ++v)
        for (int u = 0; u < kGrid; ++u) t->window[v * kGrid + u] = w[v] * w[u];
}

void transform_cells(const cell_features& f, cell_spectra* out) {
    // Two real channels in one complex transform, parted by symmetry:
    // A[k] = (Z[k] + conj Z[-k]) / 2, B[k] = (Z[k] - conj Z[-k]) / 2i.
    cpx z[kCells];
    // The ten channels take five transforms. With an odd count the last channel would travel alone
    // with a zero imaginary part.
    for (int c = 0; c < kChannels; c += 2) {
        const bool pair = c + 1 < kChannels;
        for (int i = 0; i < kCells; ++i) {
            z[i].re = f.ch[c][i];
            z[i].im = pair ? f.ch[c + 1][i] : 0.0f;
        }
        fft_2d(z, kGrid, false);
        for (int v = 0; v < kGrid; ++v) {
            // Index of the negated frequency: 0 maps to itself, 1 to 31.
            const int nv = (kGrid - v) % kGrid;
            for (int u = 0; u < kGrid; ++u) {
                const int nu = (kGrid - u) % kGrid;
                const cpx a = z[v * kGrid + u];
                const cpx b = z[nv * kGrid + nu];
                cpx& x = out->ch[c][v * kGrid + u];
                x.re = (a.re + b.re) * 0.5f;
                x.im = (a.im - b.im) * 0.5f;
                if (pair) {
                    cpx& y = out->ch[c + 1][v * kGrid + u];
                    // Dividing by 2i swaps the parts of Z[k] - conj Z[-k] and negates the new
                    // imaginary one, hence b.re - a.re here.
                    y.re = (a.im + b.im) * 0.5f;
                    y.im = (b.re - a.re) * 0.5f;
                }
            }
        }
    }
}

// Numerator and denominator are averaged separately and divided only in filter_response, so each
// frame enters both at the same rate. The denominator is shared by all channels.
void train_filter(correlation_filter* cf, const cell_spectra& x, const cpx* label, float rate) {
    // An untrained filter takes the sample whole; keep is then 0 and old contents drop out.
    if (!cf->trained) rate = 1.0f;
    const float keep = 1.0f - rate;
    for (int i = 0; i < kCells; ++i) {
        float power = 0.0f;
        for (int c = 0; c < kChannels; ++c) {
            const cpx& xc = x.ch[c][i];
            power += xc.re * xc.re + xc.im * xc.im;
        }
        cf->den[i] = keep * cf->den[i] + rate * power;
    }
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < kCells; ++i) {
            const cpx& xc = x.ch[c][i];
            const cpx& g = label[i];
            // g * conj(x)
            const float re = g.re * xc.re + g.im * xc.im;
            const float im = g.im * xc.re - g.re * xc.im;
            cf->num[c][i].re = keep * cf->num[c][i].re + rate * re;
            cf->num[c][i].im = keep * cf->num[c][i].im + rate * im;
        }
    }
    cf->trained = true;
}

// After training on a single sample, that same sample gives label * power / (power + lambda) per
// frequency, close to the Gaussian peaked at shift 0. A moved object moves the peak by its
// displacement.
void filter_response(const correlation_filter& cf, const cell_spectra& z, float lambda, float* response) {
    cpx r[kCells];
    for (int i = 0; i < kCells; ++i) {
        float re = 0.0f, im = 0.0f;
        for (int c = 0; c < kChannels; ++c) {
            const cpx& h = cf.num[c][i];
            const cpx& zc = z.ch[c][i];
            re += h.re * zc.re - h.im * zc.im;
            im += h.re * zc.im + h.im * zc.re;
        }
        // A positive lambda keeps the divisor above zero at frequencies where the cells had no
        // power.
        const float inv = 1.0f / (cf.den[i] + lambda);
        r[i].re = re * inv;
        r[i].im = im * inv;
    }
    fft_2d(r, kGrid, true);
    // Label and cells are real, so the imaginary part of the result is only rounding error.
    for (int i = 0; i < kCells; ++i) response[i] = r[i].re;
}

peak find_peak(const float* response, int exclude) {
    peak p;
    p.index = 0;
    p.value = response[0];
    // The strict comparison keeps the lowest index among equal maxima.
    for (int i = 1; i < kCells; ++i)
        if (response[i] > p.value) {
            p.value = response[i];
            p.index = i;
        }
    const int pv = p.index / kGrid, pu = p.index % kGrid;
    // The grid wraps around: the left neighbour of column 0 is column 31. Adding kGrid first keeps
    // the remainder from going negative at -1.
    auto at = [&](int v, int u) { return response[((v + kGrid) % kGrid) * kGrid + (u + kGrid) % kGrid]; };
    auto refine = [](float l, float c, float r) {
        // d is the curvature, negative at a real maximum; a plateau gets no refinement. With l =
        // 0.6, c = 1, r = 0.8, d is -0.6 and the offset about 0.17 towards r.
        const float d = l - 2.0f * c + r;
        if (!(d < 0.0f)) return 0.0f;
        float o = 0.5f * (l - r) / d;
        if (o > 0.5f) o = 0.5f;
        if (o < -0.5f) o = -0.5f;
        return o;
    };
    // Only the position is refined; p.value stays the maximum read from the grid.
    p.dx = static_cast<float>(shift_of(pu)) + refine(at(pv, pu - 1), p.value, at(pv, pu + 1));
    p.dy = static_cast<float>(shift_of(pv)) + refine(at(pv - 1, pu), p.value, at(pv + 1, pu));
    double sum = 0.0, sq = 0.0;
    int n = 0;
    for (int v = 0; v < kGrid; ++v) {
        int dv = v - pv;
        // Shortest distance around the wrapped grid: with the peak in row 0, row 31 counts as -1
        // and is left out along with row 1.
        dv = (dv + kGrid + kGrid / 2) % kGrid - kGrid / 2;
        for (int u = 0; u < kGrid; ++u) {
            int du = u - pu;
            du = (du + kGrid + kGrid / 2) % kGrid - kGrid / 2;
            if (dv >= -exclude && dv <= exclude && du >= -exclude && du <= exclude) continue;
            const double r = response[v * kGrid + u];
            sum += r;
            sq += r * r;
            ++n;
        }
    }
    // exclude must stay below kGrid / 2, or no cell is left and n is 0. With exclude 3, 49 cells
    // drop out and 975 remain.
    const double mean = sum / n;
    double var = sq / n - mean * mean;
    // Rounding can push the variance of a flat response to zero or below. The floor keeps the root
    // valid and the deviation at 1e-6 or more.
    if (var < 1e-12) var = 1e-12;
    p.psr = static_cast<float>((static_cast<double>(p.value) - mean) / std::sqrt(var));
    return p;
}

}  // namespace tmpl
}  // namespace kem
