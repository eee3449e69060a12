// A registered tracker on a generated frame whose detector can be steered:
// a zero weight vector with bias -s scores every window s, a zero variance
// threshold lets every window through, and a model of a * (candidate at a
// window) has colour similarity sqrt(a) there. Scans keep the earliest of equal
// scores, so a steered scan reports the first corner of its sub-area.
#ifndef KEM_TESTS_COUPLING_FIXTURE_H
#define KEM_TESTS_COUPLING_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>

#include "kem/kem.h"
#include "scene.h"
#include "scene_kem.h"
#include "tracker/tracker_record.h"

namespace kemtest {

inline int tracker_format(kem_scene::format fmt) { return fmt == kem_scene::format::nv12 ? 1 : 2; }

inline kem_image image_of(const kem_scene::frame& f) { return kem_scene::as_kem_image(f); }

// Paints every pixel of the rectangle (chroma of each 2 x 2 block whose corner is inside).
inline void paint(kem_scene::frame& f, int x0, int y0, int w, int h, uint8_t Y, uint8_t U, uint8_t V) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
            if (f.fmt == kem_scene::format::nv12) {
                f.data[static_cast<size_t>(y) * f.width + x] = Y;
                if (!(x & 1) && !(y & 1)) {
                    uint8_t* c = &f.data[static_cast<size_t>(f.width) * f.height + static_cast<size_t>(y / 2) * f.width + x];
                    c[0] = U;
                    if (x + 1 < f.width) c[1] = V;
                }
            } else {
                uint8_t* row = &f.data[static_cast<size_t>(y) * f.stride];
                row[2 * x] = Y;
                row[4 * (x / 2) + ((x & 1) ? 3 : 1)] = (x & 1) ? V : U;
            }
        }
    }
}

// The first window a scan of sub-area `region` reports when every window scores
// the same: its top-left admissible corner, at the box size times factor.
inline ot_recti first_window(const object_tracker* ot, int width, int height, float factor, int region) {
    const int w = static_cast<int>(static_cast<double>(ot->bounding_box_cur.width * factor) + 0.5);
    const int h = static_cast<int>(static_cast<double>(factor * ot->bounding_box_cur.height) + 0.5);
    const int rx = width - w, ry = height - h;
    const int xs[5] = {rx / 2, 0, rx / 2, rx / 4, 0};
    const int ys[5] = {0, ry / 2, ry / 2, ry / 4, 0};
    return ot_recti{xs[region], ys[region], w, h};
}

// Every window scores `score`; no window is rejected as flat.
inline void steer_scores(object_tracker* ot, double score) {
    svm_vector_t* w = ot->sod.ax_precomputed;
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < w->size; ++i) w->data[i] = 0.0;
    ot->sod.bias = -score;
    ot->sod.bvar = 0.0f;
}

// Makes the representative model a * (candidate histogram at `at`); returns the
// colour similarity at `at` that results (about sqrt(a)).
inline float steer_model(object_tracker* ot, const uint8_t* img, int width, int height, const ot_recti& at, float a) {
    EXPECT_EQ(ot->make_histogram_i(img, width, height, &at, &ot->kernel, &ot->candidate), kem_success);
    histogram_t& m = ot->model.data[ot->model.current];
    for (int i = 0; i < 4096; ++i) m.bins[i] = a * ot->candidate.bins[i];
    return get_bhattacharyya_coeff(&m, &ot->candidate);
}

inline bool same_rect(const ot_rectf& a, const ot_recti& b) {
    return a.x == static_cast<float>(b.x) && a.y == static_cast<float>(b.y) &&
           a.width == static_cast<float>(b.width) && a.height == static_cast<float>(b.height);
}

// Pretends the detector holds n support vectors (only the count is read by the
// tracker); restore() puts the real list back before the detector is destroyed.
class support_vector_count {
public:
    explicit support_vector_count(object_tracker* ot) : ot_(ot), real_(ot->sod.support_vectors.size) {}
    void set(int n) {
        auto& sv = ot_->sod.support_vectors;
        sv.size = real_;  // never overwrite a real entry with a stand-in
        if (n > sv.size) {
            ASSERT_EQ(sv.resize(n, nullptr), kem_success);
        } else {
            sv.size = n;
        }
    }
    void restore() { ot_->sod.support_vectors.size = real_; }

private:
    object_tracker* ot_;
    int real_;
};

}  // namespace kemtest

#endif
