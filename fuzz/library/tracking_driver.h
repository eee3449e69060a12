// Drives the public tracking interface from fuzzer bytes: handles created with
// random configurations, objects added, tracked through frames of random
// size, stride, format and claimed byte count, removed and reset in any order.
//
// Every frame buffer holds exactly the bytes its record's size field claims
// (a size of 0, which the interface trusts, gets the bytes the layout needs),
// so any read past what the record promises is caught.
#ifndef KEM_FUZZ_TRACKING_DRIVER_H
#define KEM_FUZZ_TRACKING_DRIVER_H

#include <cstdlib>

#include "fuzz_input.h"
#include "kem/kem_image.h"
#include "kem/kem_object_tracking.h"
#include "kem/kem_tracker.h"

namespace kemfuzz {

namespace tracking {

// Frames larger than this are described but never allocated.
const int64_t kMaxFrameBytes = 1 << 20;

struct Geometry {
    int format;
    int width;
    int height;
    int stride;
    int size_mode;
    int size_delta;
};

inline Geometry read_geometry(Reader& in) {
    Geometry g;
    static const int formats[] = {kem_image_format_nv12, kem_image_format_nv12, kem_image_format_nv12,
                                  kem_image_format_yuy2, kem_image_format_yuy2, kem_image_format_yuy2,
                                  kem_image_format_gray, kem_image_format_nv21};
    const uint8_t f = in.u8();
    // Now and then any int at all: the record's field holds whatever the caller stored.
    g.format = f < 248 ? formats[f & 7] : f < 252 ? in.range(0, 7) : static_cast<int>(in.u32());
    g.width = in.small_or_wild(1, 320);
    g.height = in.small_or_wild(1, 240);
    const int64_t row = g.format == kem_image_format_yuy2 ? 2 * static_cast<int64_t>(g.width) : g.width;
    const uint8_t s = in.u8();
    int64_t stride;
    if (s < 200)
        stride = row + 2 * (s % 12);  // the usual case: minimum row plus even padding
    else if (s < 240)
        stride = row + in.range(-3, 3);
    else
        stride = in.small_or_wild(-1024, 1024);
    g.stride = stride > INT32_MAX ? INT32_MAX : stride < INT32_MIN ? INT32_MIN : static_cast<int>(stride);
    g.size_mode = in.u8() % 8;
    g.size_delta = in.range(1, 64);
    return g;
}

// Bytes the interface reads for this geometry (luma rows plus the chroma rows
// of NV12), or -1 when the fields make no sense.
inline int64_t bytes_needed(const Geometry& g) {
    if (g.width <= 0 || g.height <= 0 || g.stride <= 0) return -1;
    const int64_t s = g.stride, h = g.height;
    return g.format == kem_image_format_nv12 ? s * h + s * ((h + 1) / 2) : s * h;
}

struct Frame {
    kem_image image;
    Buffer buffer;
};

// Builds the record and its buffer for the geometry and paints the scene.
// false when the frame would be too large to allocate.
inline bool make_frame(const Geometry& g, const Scene& scene, bool no_data, Frame* f) {
    std::memset(&f->image, 0, sizeof f->image);
    const int64_t need = bytes_needed(g);
    int64_t size;
    switch (g.size_mode) {
    case 0: case 1: case 2: case 3: size = need; break;           // honest and sufficient
    case 4: size = need - g.size_delta; break;                    // one row or a few bytes short
    case 5: size = need + g.size_delta; break;                    // more than needed
    case 6: size = 0; break;                                      // trusted record
    default: size = g.size_delta * 97; break;                     // unrelated to the layout
    }
    if (size < 0) size = g.size_delta;
    int64_t alloc = size;
    if (size == 0) {
        if (need < 0 || need > kMaxFrameBytes) size = alloc = g.size_delta;  // no trusted giant frames
        else alloc = need;
    }
    if (alloc > kMaxFrameBytes) return false;
    f->buffer.reset(static_cast<size_t>(alloc));
    if (g.format == kem_image_format_yuy2)
        scene.paint_yuy2(f->buffer.data(), f->buffer.size(), g.height, g.stride);
    else
        scene.paint_nv12(f->buffer.data(), f->buffer.size(), g.width, g.height, g.stride);
    f->image.data = no_data ? nullptr : f->buffer.data();
    f->image.size = static_cast<uint32_t>(size);
    f->image.width = g.width;
    f->image.height = g.height;
    f->image.format = static_cast<kem_image_format>(g.format);
    f->image.stride = g.stride;
    return true;
}

inline kem_rect read_rect(Reader& in, const Geometry& g, const Scene& scene) {
    kem_rect r;
    if (in.u8() < 200) {  // near the painted box
        r.left = scene.box_x + in.range(-6, 6);
        r.top = scene.box_y + in.range(-6, 6);
        r.right = scene.box_x + scene.box_w + in.range(-6, 6);
        r.bottom = scene.box_y + scene.box_h + in.range(-6, 6);
    } else {
        const int w = g.width < 4096 ? g.width : 4096, h = g.height < 4096 ? g.height : 4096;
        r.left = in.small_or_wild(-8, w + 8);
        r.top = in.small_or_wild(-8, h + 8);
        r.right = in.small_or_wild(-8, w + 8);
        r.bottom = in.small_or_wild(-8, h + 8);
    }
    return r;
}

inline int min_int(int a, int b) { return a < b ? a : b; }

// What every result promises: a rectangle inside the image, 0 <= left <=
// right <= width - 1 and 0 <= top <= bottom <= height, and a confidence that
// goes with is_tracked.
inline void check_result(const kem_object_tracking_result& r, const kem_image& image) {
    KEM_FUZZ_CHECK(r.object_id >= 1);
    KEM_FUZZ_CHECK((r.is_tracked == 1 && r.confidence == 100) || (r.is_tracked == 0 && r.confidence == 0));
    KEM_FUZZ_CHECK(0 <= r.rect.left && r.rect.left <= r.rect.right && r.rect.right <= image.width - 1);
    KEM_FUZZ_CHECK(0 <= r.rect.top && r.rect.top <= r.rect.bottom && r.rect.bottom <= image.height);
}

inline float wild_float(Reader& in) {
    static const float extremes[] = {1e30f, -1e30f, 2147483648.0f, -2147483904.0f, 3.4e38f, -0.0f,
                                     __builtin_inff(), __builtin_nanf("")};
    const uint8_t pick = in.u8();
    if (pick < 128) return static_cast<float>(in.small_or_wild(-64, 1024));
    if (pick < 192) return extremes[pick & 7];
    return static_cast<float>(in.value(1e6));
}

// The exported rectangle helpers with any value: defined results, and a
// rectangle that fits the frame always moved inside it.
inline void rect_helpers(Reader& in) {
    ot_rectf f = {wild_float(in), wild_float(in), wild_float(in), wild_float(in)};
    ot_recti i;
    KEM_FUZZ_CHECK(otrectf_to_otrecti(&i, &f) == kem_success);
    KEM_FUZZ_CHECK(otrecti_to_otrectf(&f, &i) == kem_success);
    if (in.flag()) i = {in.small_or_wild(-64, 1024), in.small_or_wild(-64, 1024), in.small_or_wild(-64, 1024),
                        in.small_or_wild(-64, 1024)};
    const int width = in.small_or_wild(0, 1024), height = in.small_or_wild(0, 1024);
    const ot_recti before = i;
    const kem_err rc = make_valid_recti(&i, width, height);
    KEM_FUZZ_CHECK(rc == kem_success || rc == kem_err_general);
    KEM_FUZZ_CHECK(i.width == before.width && i.height == before.height);
    if (before.width >= 0 && before.width <= width) KEM_FUZZ_CHECK(i.x >= 0 && i.x <= width - before.width);
    if (before.height >= 0 && before.height <= height) KEM_FUZZ_CHECK(i.y >= 0 && i.y <= height - before.height);
    ot_rectf g = {wild_float(in), wild_float(in), wild_float(in), wild_float(in)};
    make_valid_rectf(&g, width, height);
    resize_rectf(&g, wild_float(in));
}

}  // namespace tracking

inline int run_tracking_input(const uint8_t* data, size_t size) {
    CpuCap cap(data, size);
    using namespace tracking;
    Reader in(data, size);
    srand48(static_cast<long>(in.u32()));

    kem_object_tracking_config config;
    KEM_FUZZ_CHECK(kem_object_tracking_get_default_config(&config) == kem_success);
    config.log_debug = config.log_error = config.log_info = config.log_warning = quiet_sink;

    kem_object_tracking_internal* handle = nullptr;
    int objects = 0;  // what the handle should hold
    auto create = [&]() {
        config.capability[0] = in.range(0, 2);
        config.capability[1] = in.range(0, 2);
        config.request[0] = in.u8() < 200 ? 0 : in.range(0, 2);
        config.request[1] = in.u8() < 200 ? 0 : in.range(0, 2);
        const kem_err rc = kem_object_tracking_create(&config, &handle);
        KEM_FUZZ_CHECK((rc == kem_success) == (handle != nullptr));
        objects = 0;
    };
    create();

    Geometry geometry = read_geometry(in);
    Scene scene = Scene::read(in);
    Frame frame;

    // Long inputs make long streams: registrations, size and format changes
    // and detector training within one handle's life.
    for (int step = 0; step < 1000 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 16;
        kem_object_tracking_internal* h = in.u8() < 250 ? handle : nullptr;
        if (op < 2) {  // register an object
            if (in.u8() < 64) geometry = read_geometry(in);
            const bool no_data = in.u8() == 0;
            if (!make_frame(geometry, scene, no_data, &frame)) continue;
            kem_rect rect = read_rect(in, geometry, scene);
            const kem_image* image = in.u8() < 252 ? &frame.image : nullptr;
            const kem_err rc = kem_object_tracking_add_object(h, image, in.u8() < 252 ? &rect : nullptr);
            if (rc == kem_success) {
                KEM_FUZZ_CHECK(h && objects < 1);
                ++objects;
            }
        } else if (op < 11) {  // one frame
            const uint8_t change = in.u8();
            if (change < 16) geometry = read_geometry(in);
            if (change < 40) scene = Scene::read(in);
            scene.box_x += in.range(-8, 8);
            scene.box_y += in.range(-8, 8);
            scene.seed += 1;
            const bool no_data = in.u8() == 0;
            if (!make_frame(geometry, scene, no_data, &frame)) continue;
            const int capacity = in.u8() < 240 ? in.range(-2, 3) : in.small_or_wild(-4, 4);
            // Records for the capacity (at most 4: a handle holds one object), so
            // writes past them are caught.
            const int records = capacity < 0 ? 0 : capacity > 4 ? 4 : capacity;
            Buffer results(sizeof(kem_object_tracking_result) * static_cast<size_t>(records));
            kem_object_tracking_result* out = in.u8() < 252
                                                  ? reinterpret_cast<kem_object_tracking_result*>(results.data())
                                                  : nullptr;
            const kem_err rc = kem_object_tracking_run(h, &frame.image, out, capacity);
            const bool supported =
                geometry.format == kem_image_format_nv12 || geometry.format == kem_image_format_yuy2;
            if (h && out && supported) {
                const int n = min_int(objects, capacity);
                if (n <= 0) {
                    KEM_FUZZ_CHECK(rc == n);  // nothing tracked, the count comes back unchanged
                } else {
                    // Only a frame whose record cannot be read as described is refused.
                    KEM_FUZZ_CHECK(rc == n || rc == kem_err_invalid_argument);
                }
                for (int i = 0; rc > 0 && i < rc; ++i) check_result(out[i], frame.image);
            } else {
                KEM_FUZZ_CHECK(rc < 0);
            }
        } else if (op == 11) {
            const int id = in.range(-1, 3);
            const kem_err rc = kem_object_tracking_remove_object(h, id);
            if (rc == kem_success) {
                KEM_FUZZ_CHECK(objects > 0);
                --objects;
            }
        } else if (op == 12) {
            if (kem_object_tracking_reset(h) == kem_success) objects = 0;
        } else if (op == 13) {
            kem_object_tracking_parameters p;
            p.max_num_objects = in.range(-1, 3);
            const kem_err rc = kem_object_tracking_set_parameters(h, &p);
            KEM_FUZZ_CHECK(rc == kem_success ? (h && p.max_num_objects == 1) : rc < 0);
            if (kem_object_tracking_get_parameters(h, &p) == kem_success) KEM_FUZZ_CHECK(p.max_num_objects == 1);
        } else if (op == 14) {
            rect_helpers(in);
        } else {  // start over with a new handle
            kem_object_tracking_destroy(handle);
            handle = nullptr;
            create();
        }
    }
    kem_object_tracking_destroy(handle);
    return 0;
}

}  // namespace kemfuzz

#endif
