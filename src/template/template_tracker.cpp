// The accurate mode's per-frame steps (see template_tracker.h).
#include "template_tracker.h"

#include <cmath>
#include <cstring>

#include "filter.h"
#include "kem/kem_memory.h"
#include "support/report.h"
#include "tracker/tracker_record.h"

using namespace kem::tmpl;

namespace {

// Fixed parameters, one set for every video (docs/tracking.md lists them).
constexpr float kPadding = 2.5f;      // window side / target side, on each axis
constexpr float kSigma = 0.1f * static_cast<float>(kGrid) / kPadding;  // label width in cells
constexpr float kLambda = 0.01f;      // ridge regularisation
constexpr float kFilterRate = 0.02f;  // learning rate of the filter
constexpr float kColourRate = 0.04f;  // learning rate of the colour histograms
constexpr float kColourWeight = 0.3f; // share of the colour response in the merge
constexpr float kScaleStep = 1.03f;   // the three sizes: 1 / step, 1, step
constexpr float kScalePenalty = 0.985f;  // a changed size must beat the unchanged one by this
constexpr int kExclude = 3;           // sidelobe leaves out the 7 x 7 cells at the peak
constexpr float kPsrMove = 3.0f;      // below: the box stays where it was
constexpr float kPsrTrack = 9.0f;     // at or above: tracked
constexpr float kPsrUpdate = 9.0f;    // at or above: the models learn the frame
constexpr float kPsrRegain = 8.0f;    // a re-detection the filter must confirm
constexpr float kMinSide = 4.0f;      // smallest box side in frame pixels

constexpr int kTargetPixels = static_cast<int>(static_cast<float>(kPatch) / kPadding);  // target side in the patch

}  // namespace

struct template_tracker {
    float cx, cy, tw, th;  // box centre and size in frame pixels
    int width, height;     // frame size last seen
    float psr;
    int tracked;
    correlation_filter cf;
    colour_model colour;
    filter_tables tables;
    patch work;
    cell_features cells;
    cell_spectra spectra;
    float response[kCells];
    float colour_resp[kCells];
    float merged[kCells];
};

namespace {

struct evaluation {
    peak cf;      // of the filter response
    peak merged;  // of the filter and colour response merged (position)
};

frame_view view_of(const uint8_t* img, int width, int height, int format) { return {img, width, height, format}; }

// Filter (and, at the unchanged size, colour) response with the window centred
// on (cx, cy) at `scale` times the current size.
evaluation evaluate(template_tracker* tt, const frame_view& f, float cx, float cy, float scale, bool with_colour) {
    sample_patch(f, cx, cy, tt->tw * kPadding * scale, tt->th * kPadding * scale, with_colour, &tt->work);
    compute_cells(tt->work, tt->tables.window, &tt->cells);
    transform_cells(tt->cells, &tt->spectra);
    filter_response(tt->cf, tt->spectra, kLambda, tt->response);
    evaluation e;
    e.cf = find_peak(tt->response, kExclude);
    e.merged = e.cf;
    if (with_colour && tt->colour.trained) {
        colour_response(tt->colour, tt->work, kTargetPixels, tt->colour_resp);
        for (int i = 0; i < kCells; ++i)
            tt->merged[i] = (1.0f - kColourWeight) * tt->response[i] + kColourWeight * tt->colour_resp[i];
        e.merged = find_peak(tt->merged, kExclude);
    }
    return e;
}

void learn(template_tracker* tt, const frame_view& f, float filter_rate, float colour_rate) {
    sample_patch(f, tt->cx, tt->cy, tt->tw * kPadding, tt->th * kPadding, true, &tt->work);
    compute_cells(tt->work, tt->tables.window, &tt->cells);
    transform_cells(tt->cells, &tt->spectra);
    train_filter(&tt->cf, tt->spectra, tt->tables.label, filter_rate);
    const int inner = kTargetPixels * 4 / 5;
    colour_learn(&tt->colour, tt->work, inner, kTargetPixels, colour_rate);
}

float cell_width(const template_tracker* tt) { return tt->tw * kPadding / static_cast<float>(kGrid); }
float cell_height(const template_tracker* tt) { return tt->th * kPadding / static_cast<float>(kGrid); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void follow_frame_size(template_tracker* tt, int width, int height) {
    if (width != tt->width && tt->width > 0) {
        const float f = static_cast<float>(width) / static_cast<float>(tt->width);
        tt->cx *= f;
        tt->tw *= f;
    }
    if (height != tt->height && tt->height > 0) {
        const float f = static_cast<float>(height) / static_cast<float>(tt->height);
        tt->cy *= f;
        tt->th *= f;
    }
    tt->width = width;
    tt->height = height;
}

// The colour tracker follows the template while the template is sure: same
// centre, its own size.
void recentre_helper(object_tracker* ot, float cx, float cy, int width, int height) {
    ot_rectf r = ot->bounding_box_cur;
    r.x = cx - r.width * 0.5f;
    r.y = cy - r.height * 0.5f;
    make_valid_rectf(&r, width, height);
    ot->bounding_box_cur = r;
    ot->center[0].x = r.x + r.width * 0.5f;
    ot->center[0].y = r.y + r.height * 0.5f;
}

}  // namespace

kem_err template_tracker_create(template_tracker** slot) {
    if (!slot) KEM_REFUSE(kem_err_invalid_argument);
    template_tracker* tt = static_cast<template_tracker*>(kem_malloc(sizeof(template_tracker)));
    if (!tt) {
        KEM_EXCEPTION(kem_err_nomem, "from kem_malloc(sizeof(template_tracker))");
        *slot = nullptr;
        return kem_err_nomem;
    }
    std::memset(tt, 0, sizeof(*tt));
    build_tables(kSigma, &tt->tables);
    *slot = tt;
    return kem_success;
}

void template_tracker_destroy(template_tracker** slot) {
    if (!slot || !*slot) return;
    kem_free(*slot);
    *slot = nullptr;
}

kem_err template_tracker_init(template_tracker* tt, const uint8_t* img, int width, int height, int format, int x,
                              int y, int w, int h) {
    if (!tt || !img || width <= 0 || height <= 0 || w <= 0 || h <= 0 || (format != 1 && format != 2))
        KEM_REFUSE(kem_err_invalid_argument);
    tt->width = width;
    tt->height = height;
    tt->tw = static_cast<float>(w);
    tt->th = static_cast<float>(h);
    tt->cx = static_cast<float>(x) + tt->tw * 0.5f;
    tt->cy = static_cast<float>(y) + tt->th * 0.5f;
    tt->cf.trained = false;
    tt->colour.trained = false;
    learn(tt, view_of(img, width, height, format), 1.0f, 1.0f);
    tt->tracked = 1;
    tt->psr = 0.0f;
    return kem_success;
}

int template_confidence(float psr) {
    // Calibrated on the development sequences: at each ratio, about this
    // percentage of the frames reported tracked overlapped the object by half
    // or more (IoU >= 0.5). Linear between the points; below the tracking
    // threshold the object is not tracked and the confidence is 0.
    static const float kPsr[] = {9.0f, 12.0f, 16.0f, 24.0f, 28.0f, 32.0f};
    static const float kPercent[] = {85.0f, 90.0f, 95.0f, 97.0f, 99.0f, 100.0f};
    constexpr int n = sizeof kPsr / sizeof kPsr[0];
    if (!(psr >= kPsrTrack)) return 0;
    if (psr >= kPsr[n - 1]) return 100;
    int i = 0;
    while (psr >= kPsr[i + 1]) ++i;
    const float t = (psr - kPsr[i]) / (kPsr[i + 1] - kPsr[i]);
    return static_cast<int>(kPercent[i] + t * (kPercent[i + 1] - kPercent[i]));
}

kem_err template_tracker_track(template_tracker* tt, object_tracker* helper, const uint8_t* img, int width, int height,
                               int format, template_result* out) {
    if (!tt || !img || !out || width <= 0 || height <= 0 || (format != 1 && format != 2))
        KEM_REFUSE(kem_err_invalid_argument);
    follow_frame_size(tt, width, height);
    const frame_view f = view_of(img, width, height, format);

    // The colour tracker first: its box is the re-detection candidate.
    bool helper_ok = false;
    float hcx = 0.0f, hcy = 0.0f;
    if (helper) {
        int hx = 0, hy = 0, hw = 0, hh = 0;
        object_tracker_track(helper, img, width, height, format, &hx, &hy, &hw, &hh);
        helper_ok = object_tracker_is_success(helper) != 0 && hw > 0 && hh > 0;
        hcx = static_cast<float>(hx) + static_cast<float>(hw) * 0.5f;
        hcy = static_cast<float>(hy) + static_cast<float>(hh) * 0.5f;
    }

    // Scale: the filter's peak at three sizes around the last centre.
    const evaluation small = evaluate(tt, f, tt->cx, tt->cy, 1.0f / kScaleStep, false);
    const evaluation large = evaluate(tt, f, tt->cx, tt->cy, kScaleStep, false);
    const evaluation mid = evaluate(tt, f, tt->cx, tt->cy, 1.0f, true);
    float psr = mid.cf.psr;
    float ncx = tt->cx, ncy = tt->cy;
    float scale = 1.0f;
    if (psr >= kPsrMove) {
        ncx += mid.merged.dx * cell_width(tt);
        ncy += mid.merged.dy * cell_height(tt);
        const float best_other = small.cf.value > large.cf.value ? small.cf.value : large.cf.value;
        if (psr >= kPsrUpdate && best_other * kScalePenalty > mid.cf.value)
            scale = small.cf.value > large.cf.value ? 1.0f / kScaleStep : kScaleStep;
    }

    // Unsure: does the filter confirm the colour tracker's box?
    if (psr < kPsrTrack && helper_ok) {
        const float ddx = (hcx - ncx) / cell_width(tt), ddy = (hcy - ncy) / cell_height(tt);
        if (ddx * ddx + ddy * ddy > 1.0f) {
            const evaluation there = evaluate(tt, f, hcx, hcy, 1.0f, true);
            if (there.cf.psr >= kPsrRegain && there.cf.psr > psr) {
                psr = there.cf.psr;
                ncx = hcx + there.merged.dx * cell_width(tt);
                ncy = hcy + there.merged.dy * cell_height(tt);
                scale = 1.0f;
            }
        }
    }

    const float nw = tt->tw * scale, nh = tt->th * scale;
    if (nw >= kMinSide && nh >= kMinSide && nw <= 2.0f * width && nh <= 2.0f * height) {
        tt->tw = nw;
        tt->th = nh;
    }
    tt->cx = clampf(ncx, 0.0f, static_cast<float>(width));
    tt->cy = clampf(ncy, 0.0f, static_cast<float>(height));
    tt->psr = psr;
    tt->tracked = psr >= kPsrTrack ? 1 : 0;

    if (psr >= kPsrUpdate) {
        learn(tt, f, kFilterRate, kColourRate);
        if (helper) recentre_helper(helper, tt->cx, tt->cy, width, height);
    }

    out->x = tt->cx - tt->tw * 0.5f;
    out->y = tt->cy - tt->th * 0.5f;
    out->w = tt->tw;
    out->h = tt->th;
    out->tracked = tt->tracked;
    out->confidence = tt->tracked ? template_confidence(psr) : 0;
    return kem_success;
}
