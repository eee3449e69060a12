// The correlation filter: a pattern it learnt, moved by whole cells, is found
// at exactly that displacement; and its loss measure tells a learnt pattern
// from an unrelated one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "template/filter.h"

using namespace kem::tmpl;

namespace {

void random_cells(unsigned seed, cell_features* f) {
    std::srand(seed);
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kCells; ++i) f->ch[c][i] = static_cast<float>(std::rand() % 1000) / 1000.0f;
}

// Moves every channel circularly by (dx, dy) cells.
void shifted(const cell_features& in, int dx, int dy, cell_features* out) {
    for (int c = 0; c < kChannels; ++c)
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                out->ch[c][((y + dy + kGrid) % kGrid) * kGrid + (x + dx + kGrid) % kGrid] = in.ch[c][y * kGrid + x];
}

struct trained {
    filter_tables tables;
    correlation_filter cf;
    cell_features x;
    cell_spectra spectra;
    trained() {
        build_tables(1.28f, &tables);
        random_cells(11, &x);
        transform_cells(x, &spectra);
        cf.trained = false;
        train_filter(&cf, spectra, tables.label, 1.0f);
    }
};

}  // namespace

TEST(CorrelationFilter, RecoversAWholeCellShiftExactly) {
    static trained t;  // large: off the stack
    const int shifts[][2] = {{0, 0}, {3, 0}, {0, -5}, {7, 4}, {-9, 11}, {15, -15}, {-16, 2}};
    static cell_features z;
    static cell_spectra zs;
    float response[kCells];
    for (const auto& s : shifts) {
        shifted(t.x, s[0], s[1], &z);
        transform_cells(z, &zs);
        filter_response(t.cf, zs, 0.01f, response);
        const peak p = find_peak(response, 3);
        EXPECT_EQ(p.index, ((s[1] + kGrid) % kGrid) * kGrid + (s[0] + kGrid) % kGrid) << s[0] << "," << s[1];
        // The sub-cell refinement of a symmetric peak stays on the cell.
        EXPECT_NEAR(p.dx, static_cast<float>(s[0]), 1e-4f) << s[0] << "," << s[1];
        EXPECT_NEAR(p.dy, static_cast<float>(s[1]), 1e-4f) << s[0] << "," << s[1];
        EXPECT_GT(p.psr, 20.0f);
    }
}

TEST(CorrelationFilter, PairedChannelTransformEqualsOneChannelAtATime) {
    static trained t;
    // Channel 1 alone (its partner zero) must give the same spectrum as in the pair.
    static cell_features lone;
    static cell_spectra ls;
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kCells; ++i) lone.ch[c][i] = c == 1 ? t.x.ch[1][i] : 0.0f;
    transform_cells(lone, &ls);
    for (int i = 0; i < kCells; ++i) {
        EXPECT_NEAR(ls.ch[1][i].re, t.spectra.ch[1][i].re, 1e-2f);
        EXPECT_NEAR(ls.ch[1][i].im, t.spectra.ch[1][i].im, 1e-2f);
    }
}

TEST(CorrelationFilter, UnrelatedPatternHasALowPeakToSidelobeRatio) {
    static trained t;
    static cell_features other;
    static cell_spectra os;
    random_cells(12345, &other);
    transform_cells(other, &os);
    float response[kCells];
    filter_response(t.cf, os, 0.01f, response);
    EXPECT_LT(find_peak(response, 3).psr, 8.0f);
}
