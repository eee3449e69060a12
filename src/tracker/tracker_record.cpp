// Tracker record lifecycle and the input reduction.
#include <cstring>
#include <initializer_list>

#include "kem/kem_detector.h"
#include "kem/kem_memory.h"
#include "histogram.h"
#include "support/report.h"
#include "tracker_record.h"

// Owns the tracker record from creation to destruction and shrinks large inputs before they are
// processed. object_tracker_create gives a zeroed record, object_tracker_init binds it to a pixel
// format, builds model 0 from the given rectangle and starts the detector, and
// object_tracker_destroy frees it all. resize_input swaps the caller's frame, size and rectangle
// for reduced ones and reports the rate; the caller must then free the new frame and divide by the
// rate to get back to frame coordinates.
kem_err resize_input(object_tracker* ot, const uint8_t** img, int* width, int* height, ot_rectf* rect, float* rate) {
    if (!rect) KEM_REFUSE(kem_err_invalid_argument);
    const float m = rect->width < rect->height ? rect->width : rect->height;
    // The truncated side at most 48 (written so that a not-a-number side,
    // which has no truncation, keeps the frame too).
    if (!(m >= 49.0f)) {
        *rate = 1.0f;
        return kem_success;
    }
    // Brings the shorter side of the rectangle to 40. A side of 80 gives r = 0.5, and a 1280 x 720
    // frame becomes 640 x 360 before the adjustments below.
    const float r = 40.0f / m;
    const int w0 = static_cast<int>(static_cast<float>(*width) * r);
    const int h0 = static_cast<int>(static_cast<float>(*height) * r);
    // An odd height is raised by one to make it even.
    const int resized_height = h0 + (h0 & 1);
    const int we = w0 + (w0 & 1);
    // The width goes to the next multiple of 4 and always grows, even from a multiple of 4: 640
    // becomes 644, and 638 becomes 640.
    const int resized_width = we - (we % 4) + 4;

    // Two bytes per pixel are enough for either format: YUY2 fills them all, NV12 uses one and a
    // half.
    uint8_t* resized_data = static_cast<uint8_t*>(
        kem_malloc(static_cast<uint32_t>(resized_width) * static_cast<uint32_t>(resized_height + resized_height)));
    if (!resized_data) {
        // img, the sizes and rect are still untouched here, so with a rate of 1 the caller can
        // clean up as if no reduction had been tried.
        KEM_EXCEPTION(kem_err_nomem,
                      "from resized_data = (uint8_t*) malloc(sizeof(uint8_t) * resized_width * (resized_height + resized_height))");
        *rate = 1.0f;
        return kem_err_nomem;
    }
    // The buffer starts as zeros. With an even source width the two downscalers
    // write every byte of their frame layout, so only the rest is cleared.
    const size_t total = static_cast<size_t>(resized_width) * (resized_height + resized_height);
    size_t written = 0;
    if ((*width & 1) == 0) {
        // For NV12 the last quarter of the buffer lies beyond the frame layout and is left to the
        // memset.
        if (ot->resize == resize_nv12) written = static_cast<size_t>(resized_width) * resized_height * 3 / 2;
        if (ot->resize == resize_yuy2) written = total;
    }
    std::memset(resized_data + written, 0, total - written);
    if (ot->resize(resized_data, resized_width, resized_height, *img, *width, *height) != kem_success)
        std::memset(resized_data, 0, written);

    rect->x *= r;
    rect->y *= r;
    rect->width *= r;
    rect->height *= r;
    *img = resized_data;
    *width = resized_width;
    *height = resized_height;
    *rate = r;
    return kem_success;
}

extern "C" KEM_API kem_err object_tracker_create(object_tracker** slot) {
    if (!slot) KEM_REFUSE(kem_err_invalid_argument);
    // Zeroed memory matters: make_histogram_i stays null until object_tracker_init sets it, which
    // is how object_tracker_track refuses a record not yet initialized.
    object_tracker* _ot = static_cast<object_tracker*>(kem_calloc(1, sizeof(object_tracker)));
    if (!_ot) {
        KEM_EXCEPTION(kem_err_nomem, "from _ot = (object_tracker*) calloc(1, sizeof(object_tracker))");
        return kem_err_nomem;
    }
    *slot = _ot;
    return kem_success;
}

extern "C" KEM_API kem_err object_tracker_init(object_tracker* ot, const uint8_t* img, int width, int height,
                                               int format, int x, int y, int w, int h, int mode) {
    if (!ot || !img || width < 0 || height < 0 || x < 0 || y < 0 || w < 0 || h < 0)
        KEM_REFUSE(kem_err_invalid_argument);

    ot->width = width;
    ot->height = height;
    ot->format = format;
    // The four functions must be switched together, since they all read the same pixel layout: 1
    // selects NV12, 2 selects YUY2.
    if (format == 1) {
        ot->make_histogram_f = make_histogram_f_nv12;
        ot->make_histogram_i = make_histogram_i_nv12;
        ot->find_next_location = find_next_location_nv12;
        ot->resize = resize_nv12;
    } else if (format == 2) {
        ot->make_histogram_f = make_histogram_f_yuy2;
        ot->make_histogram_i = make_histogram_i_yuy2;
        ot->find_next_location = find_next_location_yuy2;
        ot->resize = resize_yuy2;
    } else {
        KEM_REFUSE(kem_err_not_supported);
    }

    kem_err rc;
    ot_rectf bb_temp = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
    float rate = 1.0f;
    const uint8_t* const frame = img;
    // A plain return is enough here, because a failing resize_input leaves img pointing at the
    // caller's frame. From here on errors go to done.
    KEM_TRY(rc, resize_input(ot, &img, &width, &height, &bb_temp, &rate),
            "from resize_input(ot, &img, &width, &height, &bb_temp, &rate)");

    ot_recti bb_init;
    KEM_TRY_GOTO(rc, otrectf_to_otrecti(&bb_init, &bb_temp), "from otrectf_to_otrecti(&bb_init, &bb_temp)", done);

    // Limit the rectangle to half the working frame, keeping its centre.
    if (bb_init.width > width / 2) {
        // With a working width of 400, a rectangle at x = 10 of width 300 moves by 150 - 100 = 50
        // to x = 60 and gets width 200; its centre stays at 160.
        bb_init.x += bb_init.width / 2 - width / 4;
        bb_init.width = width / 2;
    }
    if (bb_init.height > height / 2) {
        bb_init.y += bb_init.height / 2 - height / 4;
        bb_init.height = height / 2;
    }
    // Rounding after the reduction can leave the rectangle one row or column
    // past the working frame; the histogram builders need it inside.
    make_valid_recti(&bb_init, width, height);

    if (mode < 1 || mode > 3) {
        rc = kem_err_general;
        goto done;
    }

    // Reset the kernels so that the next build makes them anew.
    for (kernel_t* k : {&ot->kernel, &ot->kernel_small, &ot->kernel_large}) {
        // The record may have been initialized before, so maps from that run are released first.
        // No real rectangle has a size of -1.
        kem_free(k->map);
        k->map = nullptr;
        k->sum = 0.0f;
        k->width = -1;
        k->height = -1;
    }
    release_spare_kernels(ot);

    KEM_TRY_GOTO(rc, ot->make_histogram_i(img, width, height, &bb_init, &ot->kernel, &ot->model.data[0]),
                 "from ot->make_histogram_i(img, width, height, &bb_init, &ot->kernel, &ot->model.data[0])", done);

    KEM_TRY_GOTO(rc, otrecti_to_otrectf(&ot->bounding_box_cur, &bb_init),
                 "from otrecti_to_otrectf(&ot->bounding_box_cur, &bb_init)", done);
    {
        // The stored rectangle is derived from bb_init, not from the arguments, so it includes the
        // rounding and limiting that model 0 was built with.
        const float inv = 1.0f / rate;
        ot->bounding_box_cur.x *= inv;
        ot->bounding_box_cur.y *= inv;
        ot->bounding_box_cur.width *= inv;
        ot->bounding_box_cur.height *= inv;
    }

    ot->model.current = 0;
    ot->num_frame = 0;
    ot->num_fail = 0;
    ot->model.size = 1;
    ot->success = 1;
    ot->scale = 1.0f;
    // Three equal centres mean no velocity and no acceleration until tracked frames replace them.
    for (auto& c : ot->center) {
        c.x = ot->bounding_box_cur.x + ot->bounding_box_cur.width * 0.5f;
        c.y = ot->bounding_box_cur.y + ot->bounding_box_cur.height * 0.5f;
    }

    // The detector gets the working frame with the rectangle in the same coordinates, so this must
    // come before the reduced frame is freed.
    KEM_TRY_GOTO(rc, sod_initialization(&ot->sod, img, width, height, format, &bb_init),
                 "from sod_initialization(&ot->sod, (char*) img, width, height, format, &bb_init)", done);
    ot->num_redetection = 0;
    rc = kem_success;

done:
    if (img != frame) kem_free(const_cast<uint8_t*>(img));
    return rc;
}

// For a valid record the result is the flag itself, 1 or 0, and not a status code.
extern "C" KEM_API kem_err object_tracker_is_success(const object_tracker* ot) {
    if (!ot) KEM_REFUSE(kem_err_invalid_argument);
    return ot->success;
}

extern "C" KEM_API kem_err object_tracker_destroy(object_tracker** slot) {
    if (!slot || !*slot) KEM_REFUSE(kem_err_invalid_argument);
    object_tracker* ot = *slot;
    // The kernel maps and the detector's data are reached through the record, so they go before
    // it. Clearing *slot at the end makes a second call with the same slot a refusal instead of a
    // double free.
    for (kernel_t* k : {&ot->kernel, &ot->kernel_small, &ot->kernel_large}) {
        kem_free(k->map);
        k->map = nullptr;
    }
    release_spare_kernels(ot);
    sod_destroy(&ot->sod);
    kem_free(ot);
    *slot = nullptr;
    return kem_success;
}
