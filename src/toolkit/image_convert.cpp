// Format conversion through one constant interface table per source format.
// The real conversions are YUV <-> RGBA (BT.601 studio range, 8-bit fixed
// point) and gray <-> RGBA; a same-format request copies; everything else is
// not supported. Every conversion is one pass over the rows, each image at its
// own stride.
#include <cstddef>

#include "image_convert_rows.h"
#include "image_internal.h"
#include "kem/kem_image_convert.h"
#include "support/cpu.h"
#include "support/report.h"

namespace {

// Converts a picture between pixel formats, choosing the routine by source and target. A
// kem_image_convert_to_ entry first re-creates the destination in the target format, then
// get_interface picks the table for the source format, and the slot for the target runs the
// conversion. The direct conversions can also be called on their own, but then the destination
// must already exist in the right format and size, because they check it and allocate nothing.
// NV12 and NV21 share row kernels that differ only in chroma byte order, and a vector kernel may
// stop short of the row end, leaving the rest to the C kernel.
inline bool is_even(int v) { return (v & 1) == 0; }

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The constants fold the usual offsets and the rounding into one number: 56992 is 298 * 16 + 409 *
// 128 - 128, and the other two are built the same way. With u = v = 128, y = 16 leaves 128 in each
// sum, which shifts to 0, and y = 235 leaves 65390, which shifts to 255. Inputs outside the studio
// range can leave 0..255, hence the clamp.
inline void yuv_to_rgba(int y, int u, int v, uint8_t* p) {
    const int y298 = 298 * y;
    p[0] = clamp255((y298 + 409 * v - 56992) >> 8);
    p[1] = clamp255((y298 - 100 * u - 208 * v + 34784) >> 8);
    p[2] = clamp255((y298 + 516 * u - 70688) >> 8);
    p[3] = 255;
}

// Chroma of one RGBA pixel, kept as its low 8 bits.
inline uint8_t rgb_to_u(int r, int g, int b) { return static_cast<uint8_t>((-38 * r - 74 * g + 112 * b - 32640) >> 8); }
// The -32640 is 128 for rounding minus 32768, so the shifted result sits 256 below the wanted
// value and the cast to 8 bits adds that back. The weights sum to zero: any gray gives -32640 >> 8
// = -128, stored as 128. Pure red gives (28560 - 32640) >> 8 = -16, stored as 240. Results stay
// within 16..240, so no clamp is needed.
inline uint8_t rgb_to_v(int r, int g, int b) { return static_cast<uint8_t>((112 * r - 94 * g - 18 * b - 32640) >> 8); }

// Passing the image height as r gives the first byte after the luma rows, which is how the callers
// find the chroma. The product is formed in ptrdiff_t, not int.
inline uint8_t* row(const kem_image* im, int r) { return im->data + static_cast<ptrdiff_t>(r) * im->stride; }

// Both records describe walkable memory, in the expected formats and of one size.
bool pair_ok(const kem_image* src, int src_format, const kem_image* dst, int dst_format) {
    // Strides are not compared, since each image is walked at its own. The format tests matter
    // because the row loops derive their byte counts from the format they assume, not from the
    // record.
    return src->format == src_format && dst->format == dst_format && kem::image_layout_ok(src) &&
           kem::image_layout_ok(dst) && src->width == dst->width && src->height == dst->height;
}

// The chosen function returns how many pixels it finished, and callers must handle the remainder
// themselves. Builds for other processors compile only the C kernel in.
kem::nv_row_to_rgba_fn pick_nv_to_rgba() {
#if defined(__i386__) || defined(__x86_64__)
    if (kem::cpu_level() >= kem::cpu_level_sse2) return kem::nv_row_to_rgba_sse2;
#endif
    return kem::nv_row_to_rgba_c;
}

kem::rgba_row_to_nv_fn pick_rgba_to_nv() {
#if defined(__i386__) || defined(__x86_64__)
    if (kem::cpu_level() >= kem::cpu_level_sse2) return kem::rgba_row_to_nv_sse2;
#endif
    return kem::rgba_row_to_nv_c;
}

// Rows 2k and 2k + 1 read the same chroma row k, so chroma is repeated vertically rather than
// interpolated.
void semi_planar_to_rgba(const kem_image* src, kem_image* dst, bool v_first) {
    const kem::nv_row_to_rgba_fn fast = pick_nv_to_rgba();
    const int w = src->width;
    const uint8_t* chroma = row(src, src->height);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* y = row(src, r);
        const uint8_t* uv = chroma + static_cast<ptrdiff_t>(r / 2) * src->stride;
        uint8_t* out = row(dst, r);
        // A kernel that stops early must stop on an even pixel, or the tail would begin in the
        // middle of a chroma pair.
        const int done = fast(y, uv, out, w, v_first);
        // Luma and interleaved chroma both advance one byte per pixel, so one offset serves both,
        // while RGBA advances four. With w = 22 and done = 16, the tail starts at y + 16, uv + 16
        // and out + 64 and handles 6 pixels. If the C kernel was picked, done equals w and this
        // call loops zero times.
        kem::nv_row_to_rgba_c(y + done, uv + done, out + 4 * done, w - done, v_first);
    }
}

// Luma is written for each row, chroma only from the even ones. With the kernel taking the left
// pixel of a pair, each 2x2 block gets its chroma from its top left pixel, not from an average.
void rgba_to_semi_planar(const kem_image* src, kem_image* dst, bool v_first) {
    const kem::rgba_row_to_nv_fn fast = pick_rgba_to_nv();
    const int w = src->width;
    uint8_t* chroma = row(dst, dst->height);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* in = row(src, r);
        uint8_t* y = row(dst, r);
        // A null uv tells the kernel to write luma only. Passing the chroma row for odd rows too
        // would overwrite the values taken from the even row above.
        uint8_t* uv = is_even(r) ? chroma + static_cast<ptrdiff_t>(r / 2) * dst->stride : nullptr;
        const int done = fast(in, y, uv, w, v_first);
        // The null marker has to be passed on unchanged; adding done to it would make it look like
        // a real chroma pointer.
        kem::rgba_row_to_nv_c(in + 4 * done, y + done, uv ? uv + done : nullptr, w - done, v_first);
    }
}

// Start of chroma row r / 2 of a YV12 plane: ((r / 2) * stride) / 2.
inline ptrdiff_t yv12_chroma_row(const kem_image* im, int r) {
    // With a stride of 16, rows 4 and 5 both give 2 * 16 / 2 = 16, the start of the third 8-byte
    // chroma row.
    return static_cast<ptrdiff_t>(static_cast<int64_t>(r / 2) * im->stride / 2);
}

// The two chroma planes of a YV12 image: U at stride * height, V a quarter further.
inline uint8_t* yv12_u_plane(const kem_image* im) { return row(im, im->height); }
// A stride of 16 and a height of 8 put the first chroma plane at byte 128. It holds 4 rows of 8
// bytes, so the second starts 16 * 8 / 4 = 32 bytes later, at 160.
inline uint8_t* yv12_v_plane(const kem_image* im) {
    return yv12_u_plane(im) + static_cast<ptrdiff_t>(static_cast<int64_t>(im->stride) * im->height / 4);
}

// The pairs without a conversion.
kem_err unsupported(const kem_image*, kem_image*) { return kem_err_not_supported; }

}  // namespace

namespace kem {

// Handles two pixels per step and touches y[c + 1] without a test, so width must be even. A width
// of 0 is fine and does nothing.
int nv_row_to_rgba_c(const uint8_t* y, const uint8_t* uv, uint8_t* rgba, int width, bool v_first) {
    // ui and vi are the places of U and V within a pair: 0 and 1 for NV12, 1 and 0 for NV21.
    const int ui = v_first ? 1 : 0, vi = 1 - ui;
    for (int c = 0; c < width; c += 2, uv += 2, rgba += 8) {
        yuv_to_rgba(y[c], uv[ui], uv[vi], rgba);
        yuv_to_rgba(y[c + 1], uv[ui], uv[vi], rgba + 4);
    }
    // The full width is reported as done, which lets this function stand in for a vector kernel
    // under the same contract.
    return width;
}

// Also needs an even width. Alpha is ignored, and only the left pixel of each pair supplies
// chroma.
int rgba_row_to_nv_c(const uint8_t* rgba, uint8_t* y, uint8_t* uv, int width, bool v_first) {
    const int ui = v_first ? 1 : 0, vi = 1 - ui;
    for (int c = 0; c < width; c += 2, rgba += 8) {
        y[c] = rgb_to_studio_y(rgba[0], rgba[1], rgba[2]);
        y[c + 1] = rgb_to_studio_y(rgba[4], rgba[5], rgba[6]);
        // uv stays at the row start and is indexed by c, unlike rgba, so a null pointer is never
        // advanced.
        if (uv) {
            uv[c + ui] = rgb_to_u(rgba[0], rgba[1], rgba[2]);
            uv[c + vi] = rgb_to_v(rgba[0], rgba[1], rgba[2]);
        }
    }
    return width;
}

}  // namespace kem

// Checks at the start of every conversion: both records present, the size
// requirement of the pair (an assertion line in the conversion's own name),
// then both records walkable in the expected formats and of one size.
#define KEM_CONVERSION_CHECKS(from_format, to_format, requirement)                           \
    do {                                                                                     \
        KEM_REFUSE_IF(!src || !dst, kem_err_invalid_argument);                               \
        KEM_ASSERT_RETURN(requirement);                                                      \
        KEM_REFUSE_IF(!pair_ok(src, from_format, dst, to_format), kem_err_invalid_argument); \
    } while (0)

// ---- to RGBA ----

extern "C" KEM_API kem_err kem_image_nv12_to_rgba(const kem_image* src, kem_image* dst) {
    // Both dimensions must be even because one chroma pair covers a 2x2 block and the row kernel
    // writes pixels in twos.
    KEM_CONVERSION_CHECKS(kem_image_format_nv12, kem_image_format_rgba32, is_even(src->width) && is_even(src->height));
    semi_planar_to_rgba(src, dst, false);
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_nv21_to_rgba(const kem_image* src, kem_image* dst) {
    KEM_CONVERSION_CHECKS(kem_image_format_nv21, kem_image_format_rgba32, is_even(src->width) && is_even(src->height));
    semi_planar_to_rgba(src, dst, true);
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_yv12_to_rgba(const kem_image* src, kem_image* dst) {
    // The planar chroma does not fit the interleaved row kernels, so this conversion runs pixel by
    // pixel without a vector path.
    KEM_CONVERSION_CHECKS(kem_image_format_yv12, kem_image_format_rgba32, is_even(src->width) && is_even(src->height));
    const uint8_t* up = yv12_u_plane(src);
    const uint8_t* vp = yv12_v_plane(src);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* y = row(src, r);
        const uint8_t* u = up + yv12_chroma_row(src, r);
        const uint8_t* v = vp + yv12_chroma_row(src, r);
        uint8_t* out = row(dst, r);
        for (int c = 0; c < src->width; ++c) yuv_to_rgba(y[c], u[c / 2], v[c / 2], out + 4 * c);
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_yuy2_to_rgba(const kem_image* src, kem_image* dst) {
    // Each YUY2 row carries its own chroma, so an odd height is accepted and only the width must
    // be even.
    KEM_CONVERSION_CHECKS(kem_image_format_yuy2, kem_image_format_rgba32, is_even(src->width));
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* g = row(src, r);
        uint8_t* out = row(dst, r);
        for (int c = 0; c < src->width; c += 2, g += 4, out += 8) {
            // Four source bytes hold luma, U, luma, V; both pixels take the same U and V.
            yuv_to_rgba(g[0], g[1], g[3], out);
            yuv_to_rgba(g[2], g[1], g[3], out + 4);
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_gray_to_rgba(const kem_image* src, kem_image* dst) {
    // No chroma is shared between pixels, so there is no size requirement and the assertion is
    // simply true.
    KEM_CONVERSION_CHECKS(kem_image_format_gray, kem_image_format_rgba32, true);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* g = row(src, r);
        uint8_t* out = row(dst, r);
        for (int c = 0; c < src->width; ++c, out += 4) {
            // The gray value is copied without studio range scaling, so 0 stays black and 255
            // stays white.
            out[0] = out[1] = out[2] = g[c];
            out[3] = 255;
        }
    }
    return kem_success;
}

// ---- from RGBA ----

extern "C" KEM_API kem_err kem_image_rgba_to_nv12(const kem_image* src, kem_image* dst) {
    KEM_CONVERSION_CHECKS(kem_image_format_rgba32, kem_image_format_nv12, is_even(src->width) && is_even(src->height));
    rgba_to_semi_planar(src, dst, false);
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_rgba_to_nv21(const kem_image* src, kem_image* dst) {
    KEM_CONVERSION_CHECKS(kem_image_format_rgba32, kem_image_format_nv21, is_even(src->width) && is_even(src->height));
    rgba_to_semi_planar(src, dst, true);
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_rgba_to_yv12(const kem_image* src, kem_image* dst) {
    KEM_CONVERSION_CHECKS(kem_image_format_rgba32, kem_image_format_yv12, is_even(src->width) && is_even(src->height));
    uint8_t* up = yv12_u_plane(dst);
    uint8_t* vp = yv12_v_plane(dst);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* in = row(src, r);
        // The null uv makes the shared kernel write luma alone, since its interleaved chroma
        // layout is not wanted here. The order flag has no effect in this case.
        kem::rgba_row_to_nv_c(in, row(dst, r), nullptr, src->width, false);
        // Chroma is stored once per two rows, from the even one. The kernel received in by value,
        // so it still points at the row start for the loop below.
        if (!is_even(r)) continue;
        uint8_t* u = up + yv12_chroma_row(dst, r);
        uint8_t* v = vp + yv12_chroma_row(dst, r);
        for (int c = 0; c < src->width; c += 2, in += 8) {
            u[c / 2] = rgb_to_u(in[0], in[1], in[2]);
            v[c / 2] = rgb_to_v(in[0], in[1], in[2]);
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_rgba_to_yuy2(const kem_image* src, kem_image* dst) {
    KEM_CONVERSION_CHECKS(kem_image_format_rgba32, kem_image_format_yuy2, is_even(src->width));
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* in = row(src, r);
        uint8_t* g = row(dst, r);
        // The group keeps both luma values, while U and V come from the left pixel only.
        for (int c = 0; c < src->width; c += 2, in += 8, g += 4) {
            g[0] = kem::rgb_to_studio_y(in[0], in[1], in[2]);
            g[1] = rgb_to_u(in[0], in[1], in[2]);
            g[2] = kem::rgb_to_studio_y(in[4], in[5], in[6]);
            g[3] = rgb_to_v(in[0], in[1], in[2]);
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err kem_image_rgba_to_gray(const kem_image* src, kem_image* dst) {
    KEM_CONVERSION_CHECKS(kem_image_format_rgba32, kem_image_format_gray, true);
    for (int r = 0; r < src->height; ++r) {
        const uint8_t* in = row(src, r);
        uint8_t* g = row(dst, r);
        // The weights 77, 151 and 28 add up to 256, so white gives 255 and a pixel with equal
        // channels returns exactly that value. An image made by kem_image_gray_to_rgba therefore
        // converts back unchanged.
        for (int c = 0; c < src->width; ++c, in += 4)
            g[c] = static_cast<uint8_t>((77 * in[0] + 151 * in[1] + 28 * in[2]) >> 8);
    }
    return kem_success;
}

// ---- tables and dispatch ----

namespace {
// The named empty slots: each pair without a conversion fails the same way.
constexpr kem_image_convert_fn kem_image_nv12_to_nv21 = unsupported, kem_image_nv12_to_yv12 = unsupported,
                               kem_image_nv12_to_gray = unsupported, kem_image_nv12_to_yuy2 = unsupported,
                               kem_image_nv21_to_nv12 = unsupported, kem_image_nv21_to_yv12 = unsupported,
                               kem_image_nv21_to_gray = unsupported, kem_image_nv21_to_yuy2 = unsupported,
                               kem_image_yv12_to_nv12 = unsupported, kem_image_yv12_to_nv21 = unsupported,
                               kem_image_yv12_to_gray = unsupported, kem_image_yv12_to_yuy2 = unsupported,
                               kem_image_gray_to_nv12 = unsupported, kem_image_gray_to_nv21 = unsupported,
                               kem_image_gray_to_yv12 = unsupported, kem_image_gray_to_yuy2 = unsupported,
                               kem_image_yuy2_to_nv12 = unsupported, kem_image_yuy2_to_nv21 = unsupported,
                               kem_image_yuy2_to_yv12 = unsupported, kem_image_yuy2_to_gray = unsupported;
}  // namespace

// Slots in the order to_nv12, to_nv21, to_yv12, to_gray, to_rgba, to_yuy2 (exported
// through their declarations in the header).
extern "C" {
// Entries are matched to slots by position and share one function type, so two swapped entries
// would still compile. Each table has kem_image_copy in the slot of its own format.
const image_convert_interface nv12_interface = {kem_image_copy,         kem_image_nv12_to_nv21, kem_image_nv12_to_yv12,
                                                kem_image_nv12_to_gray, kem_image_nv12_to_rgba, kem_image_nv12_to_yuy2};
const image_convert_interface nv21_interface = {kem_image_nv21_to_nv12, kem_image_copy,         kem_image_nv21_to_yv12,
                                                kem_image_nv21_to_gray, kem_image_nv21_to_rgba, kem_image_nv21_to_yuy2};
const image_convert_interface yv12_interface = {kem_image_yv12_to_nv12, kem_image_yv12_to_nv21, kem_image_copy,
                                                kem_image_yv12_to_gray, kem_image_yv12_to_rgba, kem_image_yv12_to_yuy2};
const image_convert_interface gray_interface = {kem_image_gray_to_nv12, kem_image_gray_to_nv21, kem_image_gray_to_yv12,
                                                kem_image_copy,         kem_image_gray_to_rgba, kem_image_gray_to_yuy2};
const image_convert_interface rgba_interface = {kem_image_rgba_to_nv12, kem_image_rgba_to_nv21, kem_image_rgba_to_yv12,
                                                kem_image_rgba_to_gray, kem_image_copy,         kem_image_rgba_to_yuy2};
const image_convert_interface yuy2_interface = {kem_image_yuy2_to_nv12, kem_image_yuy2_to_nv21, kem_image_yuy2_to_yv12,
                                                kem_image_yuy2_to_gray, kem_image_yuy2_to_rgba, kem_image_copy};
}

namespace {

// Source present with data, destination present and distinct, then the
// destination re-created in the target format at the source's size.
kem_err validate_image_format_conversion(const kem_image* src, kem_image* dst, kem_image_format format) {
    // One record for both would free the source before it is read.
    KEM_REFUSE_IF(!src || !src->data || !dst || src == dst, kem_err_invalid_argument);
    kem_err rc;
    // Stride 0 accepts a destination that already matches in size and format, whatever its stride,
    // and keeps its memory. Otherwise the old buffer is freed and the new stride is the minimum
    // row rounded up to 16, so 40 bytes become 48.
    KEM_TRY(rc, kem_image_recreate(dst, src->width, src->height, 0, format),
            "from kem_image_recreate(dst, src->width, src->height, 0, format)");
    return kem_success;
}

// The format is that of the source; the target is fixed by the slot the caller then uses. On
// failure the output pointer is left as it was.
kem_err get_interface(int format, const image_convert_interface** interface) {
    switch (format) {
    case kem_image_format_nv12: *interface = &nv12_interface; return kem_success;
    case kem_image_format_yv12: *interface = &yv12_interface; return kem_success;
    case kem_image_format_gray: *interface = &gray_interface; return kem_success;
    case kem_image_format_rgba32: *interface = &rgba_interface; return kem_success;
    case kem_image_format_yuy2: *interface = &yuy2_interface; return kem_success;
    case kem_image_format_nv21: *interface = &nv21_interface; return kem_success;
    }
    KEM_REFUSE(kem_err_not_supported);
}

}  // namespace

// The three steps of every entry point; on any failure the destination is
// destroyed so that the caller never sees a half-written or stale image (but
// never when it is the source record itself, which step 1 refuses).
#define KEM_DEFINE_CONVERT_TO(TARGET, TARGET_FORMAT, SLOT)                                                             \
    extern "C" KEM_API kem_err kem_image_convert_to_##TARGET(const kem_image* src, kem_image* dst) {                   \
        kem_err rc;                                                                                                    \
        const image_convert_interface* interface = nullptr;                                                            \
        KEM_TRY_GOTO(rc, validate_image_format_conversion(src, dst, TARGET_FORMAT),                                    \
                     "from validate_image_format_conversion(src, dst, " #TARGET_FORMAT ")", fail);                     \
        KEM_TRY_GOTO(rc, get_interface(src->format, &interface), "from get_interface(src->format, &interface)", fail); \
        KEM_TRY_GOTO(rc, interface->SLOT(src, dst), "from interface->" #SLOT "(src, dst)", fail);                      \
        return kem_success;                                                                                            \
    fail:                                                                                                              \
        if (dst != src) kem_image_destroy(dst);                                                                        \
        return rc;                                                                                                     \
    }

// Each use defines one exported function. A YUY2 source sent to NV12 passes the first two steps,
// reaches the unsupported slot, and returns kem_err_not_supported with the freshly made
// destination destroyed. A failure also releases whatever the destination held before the call,
// even when the cause is a null source.
KEM_DEFINE_CONVERT_TO(nv12, kem_image_format_nv12, to_nv12)
KEM_DEFINE_CONVERT_TO(nv21, kem_image_format_nv21, to_nv21)
KEM_DEFINE_CONVERT_TO(yv12, kem_image_format_yv12, to_yv12)
KEM_DEFINE_CONVERT_TO(gray, kem_image_format_gray, to_gray)
KEM_DEFINE_CONVERT_TO(rgba, kem_image_format_rgba32, to_rgba)
KEM_DEFINE_CONVERT_TO(yuy2, kem_image_format_yuy2, to_yuy2)

extern "C" KEM_API kem_err kem_image_convert(const kem_image* src, kem_image* dst, kem_image_format format) {
    switch (format) {
    case kem_image_format_nv12: return kem_image_convert_to_nv12(src, dst);
    case kem_image_format_yv12: return kem_image_convert_to_yv12(src, dst);
    case kem_image_format_gray: return kem_image_convert_to_gray(src, dst);
    case kem_image_format_rgba32: return kem_image_convert_to_rgba(src, dst);
    case kem_image_format_yuy2: return kem_image_convert_to_yuy2(src, dst);
    case kem_image_format_nv21: return kem_image_convert_to_nv21(src, dst);
    default: break;
    }
    // An unknown target is turned away before any step runs, so here the destination keeps its
    // contents, unlike after a failure inside the functions above.
    return kem_err_not_supported;
}
