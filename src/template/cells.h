// The template tracker's picture of the object: a fixed-size working patch
// sampled from the frame's planes, its gradient-orientation cells plus luma,
// and the per-pixel colour likelihood from foreground and background colour
// histograms (the colour tracker's 4096-bin layout).
#ifndef KEM_TEMPLATE_CELLS_H
#define KEM_TEMPLATE_CELLS_H

#include <cstdint>

namespace kem {
namespace tmpl {

constexpr int kGrid = 32;                   // cells per side of the working patch
constexpr int kCell = 4;                    // working pixels per cell side
constexpr int kPatch = kGrid * kCell;       // working patch side in pixels
constexpr int kCells = kGrid * kGrid;
constexpr int kOrientations = 9;            // unsigned gradient orientation bins
constexpr int kChannels = kOrientations + 1;  // plus the cell's mean luma
constexpr int kColourBins = 4096;

// A frame as the tracker reads it: rows of exactly `width` pixels.
struct frame_view {
    const uint8_t* img;
    int width;
    int height;
    int format;  // 1 NV12, 2 YUY2
};

struct patch {
    uint8_t y[kPatch * kPatch];
    uint16_t bin[kPatch * kPatch];  // colour bin, filled when asked for
};

struct cell_features {
    float ch[kChannels][kCells];
};

struct colour_model {
    float fg[kColourBins];  // each sums to 1 once trained
    float bg[kColourBins];
    bool trained;
};

// Samples the window of size ww x wh centred on (cx, cy) in frame pixels into
// the working patch: luma bilinear in 1/256 steps, colour bins (optional) from
// the nearest pixel. Coordinates outside the frame take the nearest edge pixel.
void sample_patch(const frame_view& f, float cx, float cy, float ww, float wh, bool with_colour, patch* out);

// Gradient-orientation cells, normalised by their 3 x 3 neighbourhood's
// energy, and mean luma, each multiplied by `window` (kCells weights).
void compute_cells(const patch& p, const float* window, cell_features* out);

// Learns the foreground (the central box of inner x inner working pixels) and
// the background (outside the central box of outer x outer pixels) colour
// histograms with the given rate (1 replaces them).
void colour_learn(colour_model* m, const patch& p, int inner, int outer, float rate);

// The colour response over the displacement grid: for each displacement of
// whole cells (index (v, u) holds the shift ((v + kGrid/2) % kGrid - kGrid/2)
// cells down, likewise across), the mean foreground likelihood in the box of
// box x box working pixels centred there. 0 ... 1.
void colour_response(const colour_model& m, const patch& p, int box, float* response);

}  // namespace tmpl
}  // namespace kem

#endif
