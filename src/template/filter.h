// The multi-channel correlation filter: ridge regression of the cells onto a
// Gaussian peak, solved per frequency in the Fourier domain and updated with a
// learning rate; its response over the displacement grid and the peak's
// sharpness (peak-to-sidelobe ratio).
#ifndef KEM_TEMPLATE_FILTER_H
#define KEM_TEMPLATE_FILTER_H

#include "cells.h"
#include "fft.h"

namespace kem {
namespace tmpl {

struct cell_spectra {
    cpx ch[kChannels][kCells];
};

struct correlation_filter {
    cpx num[kChannels][kCells];  // label spectrum times the conjugate cell spectra
    float den[kCells];           // summed cell power
    bool trained;
};

// Fixed tables: the Gaussian label's spectrum (peak at displacement 0) and the
// cosine window over the cells.
struct filter_tables {
    cpx label[kCells];
    float window[kCells];
};
void build_tables(float sigma_cells, filter_tables* t);

void transform_cells(const cell_features& f, cell_spectra* out);

// rate 1 (or an untrained filter) replaces the model.
void train_filter(correlation_filter* cf, const cell_spectra& x, const cpx* label, float rate);

// The filter's response to z over the displacement grid (see colour_response).
void filter_response(const correlation_filter& cf, const cell_spectra& z, float lambda, float* response);

struct peak {
    int index;   // grid index of the maximum
    float value;
    float dx;    // displacement in cells, with the sub-cell refinement
    float dy;
    float psr;   // (peak - sidelobe mean) / sidelobe deviation
};

// The maximum of a grid response, refined by a parabola through its
// neighbours on each axis; the sidelobe leaves out the (2 * exclude + 1)^2
// cells around the maximum.
peak find_peak(const float* response, int exclude);

}  // namespace tmpl
}  // namespace kem

#endif
