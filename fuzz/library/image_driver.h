// Drives the image toolkit from fuzzer bytes: three image slots that are
// created, wrapped around caller memory with random fields, re-created,
// cloned, copied, subsampled, mirrored, converted and warped in any order,
// plus the raw gray kernels, the point and rectangle helpers, the Kalman filter
// and the fixed-point maths with random arguments.
//
// A wrapped record's memory is exactly the bytes its size field claims, and a
// raw plane exactly the bytes its width, height and pitch describe, so every
// read or write beyond them is caught. Wrapped records are only handed to
// operations that never re-allocate their destination.
#ifndef KEM_FUZZ_IMAGE_DRIVER_H
#define KEM_FUZZ_IMAGE_DRIVER_H

#include <climits>
#include <vector>

#include "fuzz_input.h"
#include "kem/kem_geometry.h"
#include "kem/kem_image.h"
#include "kem/kem_image_convert.h"
#include "kem/kem_imgproc.h"
#include "kem/kem_math.h"
#include "kem/kem_warp.h"

namespace kemfuzz {

namespace image {

const int64_t kMaxBytes = 1 << 20;

struct Slot {
    kem_image img;
    bool wrapped = false;  // memory belongs to the driver
    Buffer memory;

    Slot() { std::memset(&img, 0, sizeof img); }
    ~Slot() { clear(); }
    void clear() {
        if (wrapped) std::memset(&img, 0, sizeof img);
        else kem_image_destroy(&img);
        wrapped = false;
    }
};

inline int64_t min_row(int format, int64_t width) {
    return format == kem_image_format_rgba32 ? 4 * width : format == kem_image_format_yuy2 ? 2 * width : width;
}

inline bool planar_420(int format) {
    return format == kem_image_format_nv12 || format == kem_image_format_nv21 || format == kem_image_format_yv12;
}

inline int64_t layout_bytes(int format, int64_t stride, int64_t height) {
    const int64_t as = stride < 0 ? -stride : stride, ah = height < 0 ? -height : height;
    if (as != 0 && ah > (INT64_C(1) << 40) / as) return INT64_MAX;  // far too large either way
    const int64_t plane = stride * height;
    return planar_420(format) ? plane * 3 / 2 : plane;
}

inline int clamp_span(int v) { return v < 0 ? 0 : v > 4096 ? 4096 : v; }

inline int read_format(Reader& in) {
    const uint8_t f = in.u8();
    return f < 250 ? f % 6 : in.range(6, 7);  // unknown values the enumeration can still hold
}

inline kem_point read_point(Reader& in, int span) {
    span = clamp_span(span);
    kem_point p;
    p.x = in.small_or_wild(-span / 4, span + span / 4);
    p.y = in.small_or_wild(-span / 4, span + span / 4);
    return p;
}

inline kem_rect read_rect(Reader& in, int w, int h) {
    w = clamp_span(w);
    h = clamp_span(h);
    kem_rect r;
    r.left = in.small_or_wild(-4, w + 4);
    r.top = in.small_or_wild(-4, h + 4);
    r.right = in.small_or_wild(-4, w + 4);
    r.bottom = in.small_or_wild(-4, h + 4);
    return r;
}

// True when an image of these values needs at most kMaxBytes, or so many
// bytes that the library must refuse it without allocating. The stride is the
// one kem_image_create chooses (a requested stride of 0 or less: the row
// rounded up to 16 bytes; a shorter one: the row), and the refusal its rule:
// an empty size, stride or row above INT_MAX, or stride x height above
// INT_MAX / 3 for 4:2:0 layouts and above INT_MAX for the others.
inline bool small_or_refused(int format, int width, int height, int stride) {
    if (width < 1 || height < 1) return true;  // refused before anything else
    const int64_t row = min_row(format, width);
    const int64_t s = stride <= 0 ? (row + 15) / 16 * 16 : stride < row ? row : stride;
    if (row > INT_MAX || s > INT_MAX || s * height > INT_MAX / (planar_420(format) ? 3 : 1)) return true;
    return layout_bytes(format, s, height) <= kMaxBytes;
}

// Creates an image through the library; sizes that would need a large block
// are kept to those the library must refuse without allocating.
inline void create(Reader& in, Slot& s) {
    if (s.wrapped) s.clear();
    const int format = read_format(in);
    const int width = in.small_or_wild(1, 96);
    const int height = in.small_or_wild(1, 96);
    const int stride = in.u8() < 200 ? 0 : in.small_or_wild(-2, 512);
    if (!small_or_refused(format, width, height, stride)) return;
    const kem_err rc = kem_image_create(&s.img, width, height, stride, static_cast<kem_image_format>(format),
                                        in.range(0, 3) * 90);
    if (rc == kem_success) {
        KEM_FUZZ_CHECK(s.img.data && s.img.stride >= min_row(format, width));
        KEM_FUZZ_CHECK(static_cast<int64_t>(s.img.size) >= layout_bytes(format, s.img.stride, height));
    }
}

// Fills a record around driver memory with random (possibly inconsistent) fields.
inline void wrap(Reader& in, Slot& s) {
    s.clear();
    kem_image& img = s.img;
    img.format = static_cast<kem_image_format>(read_format(in));
    img.width = in.small_or_wild(1, 64);
    img.height = in.small_or_wild(1, 64);
    const int64_t row = min_row(img.format, img.width);
    const uint8_t st = in.u8();
    img.stride = st < 180 ? static_cast<int>(row + (st % 5) * 4) : in.small_or_wild(-2, 300);
    int64_t need = layout_bytes(img.format, img.stride, img.height);
    if (need > kMaxBytes) need = kMaxBytes + 1;  // refused below either way
    int64_t size;
    switch (in.u8() % 6) {
    case 0: case 1: case 2: size = need; break;
    case 3: size = need - in.range(1, 64); break;
    case 4: size = need + in.range(1, 64); break;
    default: size = in.range(0, 8192); break;
    }
    if (size < 0 || size > kMaxBytes) size = in.range(0, 4096);
    s.memory.reset(static_cast<size_t>(size));
    in.bytes(s.memory.data(), static_cast<size_t>(size) < 64 ? static_cast<size_t>(size) : 64);
    for (size_t i = 64; i < static_cast<size_t>(size); ++i) s.memory.data()[i] = static_cast<uint8_t>(i * 37);
    img.data = in.u8() == 0 ? nullptr : s.memory.data();
    img.size = static_cast<uint32_t>(size);
    img.rotation = 0;
    s.wrapped = true;
}

// The raw kernels on planes of exactly the bytes their arguments describe.
inline size_t plane_bytes(int w, int h, int pitch) {
    if (w <= 0 || h <= 0) return 0;
    return static_cast<size_t>(h - 1) * static_cast<size_t>(pitch > 0 ? pitch : 0) + static_cast<size_t>(w);
}

inline void fill(Reader& in, Buffer& b) {
    const uint32_t seed = in.u32();
    for (size_t i = 0; i < b.size(); ++i) b.data()[i] = static_cast<uint8_t>((seed >> (i & 15)) + i * 29);
}

// Mostly 0 ... hi, now and then slightly negative. Large negative sizes would
// make the row offsets of these raw-plane kernels describe buffers no caller
// can have, so they are not tried.
inline int dim(Reader& in, int hi) { return in.u8() < 245 ? in.range(0, hi) : in.range(-3, -1); }

inline void raw_kernels(Reader& in) {
    const uint8_t which = in.u8() % 9;
    const int sw = dim(in, 48), sh = dim(in, 48), dw = dim(in, 48), dh = dim(in, 48);
    const int spad = in.range(0, 8), dpad = in.range(0, 8);
    // Planes that large cannot be handed over honestly; negative sizes are kept.
    if (sw > 4096 || sh > 4096 || dw > 4096 || dh > 4096) return;
    if (which == 0) {
        Buffer src(plane_bytes(sw, sh, sw));
        fill(in, src);
        Buffer dst(plane_bytes(sw, sh, sw) * 2);
        image2mct(src.data(), sw, sh, reinterpret_cast<uint16_t*>(dst.data()));
    } else if (which == 1 || which == 2) {
        // Nearest: a stride of 0 means the width. Bilinear: strides as given.
        const int ss = in.u8() < 64 ? 0 : sw + spad;
        const int ds = in.u8() < 64 ? 0 : dw + dpad;
        const bool nn = which == 1;
        Buffer src(plane_bytes(sw, sh, ss == 0 && nn ? sw : ss));
        Buffer dst(plane_bytes(dw, dh, ds == 0 && nn ? dw : ds));
        fill(in, src);
        if (nn)
            resize_grayimage_nn(dst.data(), dw, dh, ds, src.data(), sw, sh, ss);
        else
            resize_grayimage_bi(dst.data(), dw, dh, ds, src.data(), sw, sh, ss);
    } else if (which == 3) {
        static const int angles[] = {0, 90, -90, 180, -180, 45, -45, 30};
        const int angle = in.u8() < 250 ? angles[in.u8() & 7] : in.small_or_wild(-360, 360);
        const int ss = sw + spad;
        Buffer src(plane_bytes(sw, sh, ss));
        Buffer dst(plane_bytes(dw, dh, dw));
        fill(in, src);
        rotate_grayimage_eighth(dst.data(), dw, dh, src.data(), sw, sh, ss, angle);
    } else if (which == 4 || which == 5) {
        const int ss = sw + spad, ds = dw + dpad;
        Buffer src(plane_bytes(sw, sh, ss));
        // The nearest kernel clears h rows of the full destination pitch.
        Buffer dst(which == 4 && dh > 0 && ds > 0 ? static_cast<size_t>(dh) * ds : plane_bytes(dw, dh, ds));
        fill(in, src);
        const kem_rect rect = read_rect(in, sw, sh);
        if (which == 4)
            crop_resize_grayimage_nn(src.data(), sw, sh, ss, &rect, dst.data(), dw, dh, ds);
        else
            crop_resize_grayimage_bi(src.data(), sw, sh, ss, &rect, dst.data(), dw, dh, ds);
    } else if (which == 6) {
        const int ss = sw + spad, ds = dw + dpad;
        Buffer src(plane_bytes(sw, sh, ss));
        Buffer dst(plane_bytes(dw, dh, ds));
        fill(in, src);
        kem_rect rect = read_rect(in, sw, sh);
        if (in.u8() < 240) {  // inside the kernel's 32-bit fixed-point range
            rect.left %= 1000;
            rect.top %= 1000;
            rect.right %= 1000;
            rect.bottom %= 1000;
        }
        const int angle = in.u8() < 240 ? in.range(-180, 180) : in.small_or_wild(-400, 400);
        static const int scales[] = {1024, 512, 2048, 0};
        const int scale = in.u8() < 200 ? scales[in.u8() & 3] : in.small_or_wild(64, 8192);
        rotate_crop_resize_grayimage_nn(src.data(), sw, sh, ss, dst.data(), dw, dh, ds, &rect, angle, scale);
    } else if (which == 7) {
        const int n_bytes = sw, step_x = in.range(0, 5), step_y = in.range(0, 5);
        const int ss = in.u8() < 64 ? 0 : n_bytes + spad;
        Buffer src(plane_bytes(n_bytes, sh, ss == 0 ? n_bytes : ss));
        fill(in, src);
        const int out_w = step_x > 0 ? n_bytes / step_x : 0;
        const int out_h = step_y > 0 ? sh / step_y : 0;
        const int ds = in.u8() < 64 ? 0 : out_w + dpad;
        Buffer dst(plane_bytes(out_w, out_h, ds == 0 ? out_w : ds));
        sample_image_by_n(dst.data(), ds, src.data(), n_bytes, sh, ss, step_x, step_y);
    } else {
        Buffer src(plane_bytes(sw, sh, sw));
        fill(in, src);
        Buffer dst(plane_bytes(dw, dh, dw));
        std::vector<uint8_t*> rows(dh > 0 ? static_cast<size_t>(dh) : 1);
        for (int r = 0; r < dh; ++r) rows[r] = dst.data() + static_cast<size_t>(r) * (dw > 0 ? dw : 0);
        const kem_point p1 = read_point(in, sw), p2 = read_point(in, sw);
        const kem_point q1 = read_point(in, dw), q2 = read_point(in, dw);
        kem_warp_image_by_2points_uc_scale(src.data(), sw, sh, p1, p2, rows.data(), dw, dh, q1, q2);
    }
}

inline void geometry(Reader& in) {
    kem_rect a = read_rect(in, 64, 64), b = read_rect(in, 64, 64), out;
    kem_point p = read_point(in, 64), q = read_point(in, 64), c = read_point(in, 64), r;
    switch (in.u8() % 12) {
    case 0: kem_rect_is_intersecting(&a, &b); kem_rect_get_intersecting_area(&a, &b); break;
    case 1: kem_rect_get_intersecting_rect(&a, &b, &out); kem_rect_get_area(&out); break;
    case 2: kem_rect_get_bounding_rect(&a, &b, &out); kem_rect_get_area(&a); break;
    case 3: {
        kem_rect_move(&a, in.small_or_wild(-64, 64), in.small_or_wild(-64, 64));
        KEM_FUZZ_CHECK(kem_rect_clip(&a, &b) == kem_success);
        // Inside the bounds, or the empty rectangle at the origin.
        const bool empty = a.left == 0 && a.top == 0 && a.right == 0 && a.bottom == 0;
        KEM_FUZZ_CHECK(empty || (b.left <= a.left && a.left <= a.right && a.right <= b.right && b.top <= a.top &&
                                 a.top <= a.bottom && a.bottom <= b.bottom));
        break;
    }
    case 4: kem_point_inside_rect(&p, &a); kem_point_dist(&p, &q); break;
    case 5: kem_point_rotate(&r, &p, &c, in.small_or_wild(-360, 360)); kem_rect_rotate(&out, &a, &c, in.small_or_wild(-360, 360)); break;
    case 6: kem_rect_scale(&out, &a, in.u32(), in.u32()); break;
    case 7: {
        kem_kalmanfilter1d32i kf;
        const int v = in.small_or_wild(-1000, 1000);
        kem_kalmanfilter1d32i_init(&kf, &v, in.small_or_wild(0, 1000));
        kf.q00 = in.small_or_wild(0, 100); kf.q01 = in.small_or_wild(0, 100);
        kf.q10 = in.small_or_wild(0, 100); kf.q11 = in.small_or_wild(0, 100);
        kf.r = in.small_or_wild(0, 100);
        for (int i = 0; i < 8; ++i) {
            const int m = in.small_or_wild(-1000, 1000);
            int f = 0;
            kem_kalmanfilter1d32i_filter(&kf, &m, in.small_or_wild(0, 4), &f);
        }
        break;
    }
    case 8: {
        const int angle = in.small_or_wild(-720, 720);
        kem_math_cosi16_d(angle); kem_math_sini16_d(angle); kem_math_cos_tiny(angle); kem_math_sin_tiny(angle);
        const int y = in.small_or_wild(-1000, 1000), x = in.small_or_wild(-1000, 1000);
        const int t = kem_math_arctan(y, x);
        KEM_FUZZ_CHECK(t >= -180 && t <= 180);  // small negative y with negative x gives -180
        kem_math_sqrt(static_cast<int>(in.u32()));
        break;
    }
    case 9: {
        int ox = 0, oy = 0;
        kem_warp_point_by_2points(in.small_or_wild(-64, 64), in.small_or_wild(-64, 64), p, q, &ox, &oy, c, r = read_point(in, 64));
        break;
    }
    case 10: kem_warp_strength_by_2points_i(&p, &q, &r, &c, in.small_or_wild(0, 2048)); break;
    default: kem_warp_rotation_degree(&p, &r, in.small_or_wild(-360, 360)); break;
    }
}

inline const image_convert_interface* table(int format) {
    switch (format) {
    case kem_image_format_nv12: return &nv12_interface;
    case kem_image_format_nv21: return &nv21_interface;
    case kem_image_format_yv12: return &yv12_interface;
    case kem_image_format_gray: return &gray_interface;
    case kem_image_format_rgba32: return &rgba_interface;
    case kem_image_format_yuy2: return &yuy2_interface;
    default: return nullptr;
    }
}

}  // namespace image

inline int run_image_input(const uint8_t* data, size_t size) {
    CpuCap cap(data, size);
    using namespace image;
    Reader in(data, size);
    install_quiet_sinks();
    Slot slots[3];

    for (int step = 0; step < 48 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 18;
        Slot& a = slots[in.u8() % 3];
        Slot& b = slots[in.u8() % 3];
        switch (op) {
        case 0: case 1: create(in, a); break;
        case 2: wrap(in, a); break;
        case 3: a.clear(); break;
        case 4: {
            const int w = in.small_or_wild(1, 96), h = in.small_or_wild(1, 96);
            const int stride = in.u8() < 200 ? 0 : in.small_or_wild(-2, 512);
            const int format = read_format(in);
            if (!a.wrapped && small_or_refused(format, w, h, stride))
                kem_image_recreate(&a.img, w, h, stride, static_cast<kem_image_format>(format));
            break;
        }
        case 5:
            if (!b.wrapped && &a != &b && kem_image_clone(&a.img, &b.img) == kem_success)
                KEM_FUZZ_CHECK(b.img.width == a.img.width && b.img.height == a.img.height &&
                               b.img.format == a.img.format);
            break;
        case 6: kem_image_copy(&a.img, &b.img); break;
        case 7: {
            // The destination is made for the output size before the source's
            // format is tested: outputs that would need a large block are left
            // out, as for create. With n = 1 a record may be sampled into itself.
            const int n = in.u8() < 240 ? in.range(0, 4) : in.small_or_wild(1, 64);
            const bool fits = n < 1 || !b.img.data ||
                              small_or_refused(kem_image_format_gray, b.img.width / n, b.img.height / n, 0);
            if (!a.wrapped && (&a != &b || n == 1) && fits) kem_image_sample_gray(&a.img, &b.img, n);
            break;
        }
        case 8: kem_image_hflip(&a.img); break;
        case 9: {
            if (b.wrapped || &a == &b) break;
            const int format = read_format(in);
            const kem_err rc = in.flag() ? kem_image_convert(&a.img, &b.img, static_cast<kem_image_format>(format))
                                         : format == 0 ? kem_image_convert_to_nv12(&a.img, &b.img)
                                         : format == 1 ? kem_image_convert_to_yv12(&a.img, &b.img)
                                         : format == 2 ? kem_image_convert_to_gray(&a.img, &b.img)
                                         : format == 3 ? kem_image_convert_to_rgba(&a.img, &b.img)
                                         : format == 4 ? kem_image_convert_to_yuy2(&a.img, &b.img)
                                                       : kem_image_convert_to_nv21(&a.img, &b.img);
            if (rc == kem_success)
                KEM_FUZZ_CHECK(b.img.data && b.img.width == a.img.width && b.img.height == a.img.height);
            break;
        }
        case 10: {  // a table slot straight into an existing destination
            const image_convert_interface* t = table(read_format(in));
            if (!t || &a == &b) break;
            const kem_image_convert_fn fns[] = {t->to_nv12, t->to_nv21, t->to_yv12, t->to_gray, t->to_rgba, t->to_yuy2};
            const kem_image_convert_fn fn = fns[in.u8() % 6];
            if (fn && (b.wrapped || b.img.data)) fn(&a.img, &b.img);
            break;
        }
        case 11: {
            const kem_point p1 = read_point(in, 64), p2 = read_point(in, 64);
            const kem_point q1 = read_point(in, 64), q2 = read_point(in, 64);
            if (in.flag())
                warp_image_by_2points(&a.img, p1, p2, &b.img, q1, q2);
            else
                kem_image_warp_by_2points(&a.img, p1, p2, &b.img, q1, q2);
            break;
        }
        case 12: {
            const kem_rect rect = read_rect(in, a.img.width, a.img.height);
            crop_resize_RGB(&b.img, &a.img, &rect);
            break;
        }
        case 13: {
            const int bpp = kem_image_get_bits_per_pixel(&a.img);
            const int ch = kem_image_get_channel(&a.img);
            KEM_FUZZ_CHECK(bpp == kem_err_not_supported ? ch == 0 : ch == bpp / 8);
            break;
        }
        case 14: case 15: raw_kernels(in); break;
        default: geometry(in); break;
        }
    }
    return 0;
}

}  // namespace kemfuzz

#endif
