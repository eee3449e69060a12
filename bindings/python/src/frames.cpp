// numpy arrays as frames: checking an array against a layout, wrapping it in
// a library record without a copy, and turning the layouts the tracker does
// not read into NV12 with the library's own converters.
#include <algorithm>
#include <cstring>

#include "binding.h"
#include "repack.h"

namespace kempy {

namespace {

struct LayoutInfo {
    Layout layout;
    const char* name;
    int channels;  // last dimension; 0 for two-dimensional arrays
    bool yuv420;   // (H * 3 / 2) x W arrays
    bool planar;   // 4:2:0 with a U and a V plane
};

// I420 is the library's YV12 (U plane first); YV12 has the V plane first, as
// OpenCV and Android name them.
const LayoutInfo kLayouts[] = {
    {Layout::bgr, "bgr", 3, false, false},   {Layout::rgb, "rgb", 3, false, false},
    {Layout::rgba, "rgba", 4, false, false}, {Layout::gray, "gray", 0, false, false},
    {Layout::nv12, "nv12", 0, true, false},  {Layout::nv21, "nv21", 0, true, false},
    {Layout::i420, "i420", 0, true, true},   {Layout::yv12, "yv12", 0, true, true},
    {Layout::yuy2, "yuy2", 2, false, false},
};

const LayoutInfo& info(Layout layout) {
    for (const LayoutInfo& i : kLayouts)
        if (i.layout == layout) return i;
    return kLayouts[0];
}

// Being noreturn, it lets parse_layout and infer_layout end in an error without a return value.
[[noreturn]] void value_error(const std::string& message) { throw py::value_error(message); }

// Written as Python prints a tuple: (480, 640, 3), or (5,) with the trailing comma for one
// dimension.
std::string shape_text(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        if (i) s += ", ";
        s += std::to_string(a.shape(i));
    }
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// The array that owns a view's memory (or the last array over a foreign buffer).
py::array owner(const py::array& view) {
    py::array a = view;
    for (;;) {
        py::object base = a.base();
        if (base.is_none() || !py::isinstance<py::array>(base)) break;
        a = py::reinterpret_borrow<py::array>(base);
    }
    return a;
}

// Highest address + 1 of the memory an array's buffer is known to span.
const uint8_t* memory_end(const py::array& view) {
    const py::array a = owner(view);
    const uint8_t* p = static_cast<const uint8_t*>(a.data());
    int64_t high = 0;
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        if (a.shape(i) == 0) return p;
        if (a.strides(i) > 0) high += static_cast<int64_t>(a.shape(i) - 1) * a.strides(i);
    }
    return p + high + a.itemsize();
}

// A library image record of the given size and format with rows of exactly
// stride bytes, kept when it already has them.
kem_err ensure(kem_image* image, int width, int height, int stride, kem_image_format format) {
    return kem_image_recreate(image, width, height, stride, format);
}

}  // namespace

const char* layout_name(Layout layout) { return info(layout).name; }

// The match is exact, case included. arg is the Python parameter's name and is used only in the
// error.
Layout parse_layout(const std::string& name, const char* arg) {
    for (const LayoutInfo& i : kLayouts)
        if (name == i.name) return i.layout;
    std::string names;
    for (const LayoutInfo& i : kLayouts) names += std::string(names.empty() ? "" : ", ") + i.name;
    value_error(std::string(arg) + ": unknown format '" + name + "' (one of " + names + ")");
}

// Goes by shape alone. A two-dimensional array is taken as gray even if it holds NV12, and four
// channels are not guessed, so such arrays need their format named.
Layout infer_layout(const py::array& a, const char* arg) {
    if (a.ndim() == 2) return Layout::gray;
    if (a.ndim() == 3 && a.shape(2) == 3) return Layout::bgr;
    if (a.ndim() == 3 && a.shape(2) == 2) return Layout::yuy2;
    value_error(std::string(arg) + ": cannot tell the format of an array of shape " + shape_text(a) +
                "; name it with format= (H x W x 3 is read as BGR, H x W as gray, H x W x 2 as YUY2)");
}

void require_numpy() {
    static bool imported = false;  // GIL held
    if (imported) return;
    try {
        py::module_::import("numpy");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error("kem needs numpy for its frames, and this interpreter cannot import it (" +
                               std::string(py::str(e.value())) +
                               "): install numpy for it (Debian: apt-get install python3-numpy; "
                               "in a virtual environment: pip install numpy)");
    }
    imported = true;
}

FrameView view_frame(const py::handle& object, const char* arg, Layout layout) {
    require_numpy();
    const std::string a = arg;
    if (!py::isinstance<py::array>(object))
        throw py::type_error(a + ": expected a numpy array, got " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    py::array array = py::reinterpret_borrow<py::array>(object);
    if (!array.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error(a + ": expected dtype uint8, got " + std::string(py::str(array.dtype())));
    const LayoutInfo& li = info(layout);
    const int ndim = li.channels ? 3 : 2;
    if (array.ndim() != ndim) {
        std::string want = li.yuv420 ? "(H * 3 / 2) x W" : li.channels ? "H x W x " + std::to_string(li.channels)
                                                                          : "H x W";
        value_error(a + ": a " + li.name + " frame is a " + want + " array, got shape " + shape_text(array));
    }
    if (li.channels && array.shape(2) != li.channels)
        value_error(a + ": a " + std::string(li.name) + " frame has " + std::to_string(li.channels) +
                    " channels, got " + std::to_string(array.shape(2)) + " (shape " + shape_text(array) + ")");
    const int64_t rows = array.shape(0), cols = array.shape(1);
    if (rows < 1 || cols < 1) value_error(a + ": empty frame of shape " + shape_text(array));
    if (rows > 0x7fffffff || cols > 0x7fffffff / 4) value_error(a + ": frame too large, shape " + shape_text(array));

    FrameView v;
    v.layout = layout;
    v.width = static_cast<int>(cols);
    v.height = static_cast<int>(rows);
    if (li.yuv420) {
        if (rows % 3 || cols % 2)
            value_error(a + ": a " + std::string(li.name) + " frame is a (H * 3 / 2) x W array with even H and W, got shape " +
                        shape_text(array));
        v.height = static_cast<int>(rows / 3 * 2);
    }
    if (layout == Layout::yuy2 && cols % 2)
        value_error(a + ": a yuy2 frame has an even width (pixel pairs share their chroma), got shape " +
                    shape_text(array));

    // Pixels packed within a row; rows one stride apart, ascending.
    const int bytes = li.channels ? li.channels : 1;
    const bool packed = (cols == 1 || array.strides(1) == bytes) && (ndim == 2 || array.strides(2) == 1);
    const int64_t row_bytes = cols * bytes;
    const int64_t stride = rows == 1 ? row_bytes : array.strides(0);
    if (!packed || stride < row_bytes) {
        std::string strides;
        for (py::ssize_t i = 0; i < array.ndim(); ++i) strides += (i ? ", " : "") + std::to_string(array.strides(i));
        value_error(a + ": the rows of this array are not laid out as the library reads them (strides (" + strides +
                    ")); pass numpy.ascontiguousarray(" + a + ")");
    }
    if ((layout == Layout::nv12 || layout == Layout::nv21 || layout == Layout::yuy2) && stride % 2)
        value_error(a + ": a " + std::string(li.name) + " frame needs an even row stride, got " + std::to_string(stride) +
                    " bytes; pass numpy.ascontiguousarray(" + a + ")");
    if (stride * rows > 0x7fffffff) value_error(a + ": frame too large (" + std::to_string(stride * rows) + " bytes)");
    v.data = static_cast<const uint8_t*>(array.data());

    // Chroma shared by a pair of pixels: a view cut out of wider rows must
    // start where a pair does, or every U is read as a V and back.
    const int pair = layout == Layout::yuy2 ? 4 : layout == Layout::nv12 || layout == Layout::nv21 ? 2 : 0;
    const py::array base = owner(array);
    if (pair && stride > row_bytes && base.ndim() >= 2 && base.strides(0) == stride) {
        const int64_t column = (v.data - static_cast<const uint8_t*>(base.data())) % stride;
        if (column % pair) {
            const int64_t pixel = column / (bytes > 1 ? bytes : 1);
            value_error(a + ": this " + std::string(li.name) + " view starts at column " + std::to_string(pixel) +
                        " of its array, inside a pair of pixels that share their chroma, so U and V would be read "
                        "swapped; start the crop at an even column (" + a + "[:, " + std::to_string(pixel - 1) +
                        ":...])");
        }
    }

    v.array = array;
    v.stride = stride;
    const int64_t whole = stride * rows;
    const int64_t available = memory_end(array) - v.data;
    v.readable = std::min(whole, std::max(available, (rows - 1) * stride + row_bytes));
    return v;
}

// A record over the view's own memory, of the bytes it can read.
kem_image image_of(const FrameView& v, kem_image_format format) {
    kem_image img{};
    img.data = const_cast<uint8_t*>(v.data);
    img.size = static_cast<uint32_t>(v.readable);
    img.width = v.width;
    img.height = v.height;
    img.format = format;
    img.stride = static_cast<int>(v.stride);
    return img;
}

namespace {

int array_rows(const FrameView& v) { return info(v.layout).yuv420 ? v.height / 2 * 3 : v.height; }

int64_t row_bytes(const FrameView& v) {
    const int channels = info(v.layout).channels;
    return static_cast<int64_t>(v.width) * (channels ? channels : 1);
}

// Swaps the U and V planes of a packed (W-byte rows) planar 4:2:0 image.
void swap_planes(uint8_t* data, int width, int height) {
    const size_t luma = static_cast<size_t>(width) * height, plane = luma / 4;
    std::swap_ranges(data + luma, data + luma + plane, data + luma + plane);
}

// The view's rows one after the other, as numpy.ascontiguousarray has them:
// the view's own memory when they are, else *copy.
uint8_t* pack_rows(const FrameView& v, std::vector<uint8_t>* copy) {
    const int rows = array_rows(v);
    const int64_t bytes = row_bytes(v);
    if (v.stride == bytes) return const_cast<uint8_t*>(v.data);
    copy->resize(static_cast<size_t>(bytes * rows));
    for (int y = 0; y < rows; ++y)
        std::memcpy(copy->data() + y * bytes, v.data + y * v.stride, static_cast<size_t>(bytes));
    return copy->data();
}

}  // namespace

kem_image library_record(const FrameView& v, kem_image_format format, std::vector<uint8_t>* copy) {
    const bool planar = info(v.layout).planar;
    if (v.readable >= v.stride * array_rows(v) && !planar) return image_of(v, format);
    uint8_t* rows = pack_rows(v, copy);
    if (v.layout == Layout::yv12) {
        if (rows != copy->data()) {
            copy->assign(rows, rows + v.width * static_cast<size_t>(array_rows(v)));
            rows = copy->data();
        }
        swap_planes(rows, v.width, v.height);
    }
    const int64_t bytes = row_bytes(v);
    kem_image img = image_of(v, format);
    img.data = rows;
    img.size = static_cast<uint32_t>(bytes * array_rows(v));
    img.stride = static_cast<int>(bytes);
    return img;
}

// Records given out by prepare may point into these buffers, so they end with this object.
TrackerInput::~TrackerInput() {
    kem_image_destroy(&rgba_);
    kem_image_destroy(&nv12_);
}

kem_err TrackerInput::prepare(const FrameView& v, kem_image* out, const char** call) {
    const int64_t whole = v.stride * array_rows(v);
    // The tracker reads every row at the full stride, up to the last byte of
    // the last row; a view whose memory ends earlier is copied (the missing
    // tail as zeros) so that nothing beyond the array is read.
    const bool yuv = v.layout == Layout::nv12 || v.layout == Layout::yuy2 || v.layout == Layout::nv21;
    const uint8_t* src = v.data;
    if (yuv && v.readable < whole) {
        copy_.assign(static_cast<size_t>(whole), 0);
        std::memcpy(copy_.data(), v.data, static_cast<size_t>(v.readable));
        src = copy_.data();
    }
    auto whole_rows = [&](kem_image_format format) {
        *out = image_of(v, format);
        out->data = const_cast<uint8_t*>(src);
        out->size = static_cast<uint32_t>(whole);
    };
    switch (v.layout) {
    case Layout::nv12:
        whole_rows(kem_image_format_nv12);
        return kem_success;
    case Layout::yuy2:
        whole_rows(kem_image_format_yuy2);
        return kem_success;
    case Layout::nv21: {
        // NV12 with the chroma pairs swapped back: a change of byte order only.
        *call = "kem_image_recreate";
        kem_err rc = ensure(&nv12_, v.width, v.height, static_cast<int>(v.stride), kem_image_format_nv12);
        if (rc < 0) return rc;
        const size_t luma = static_cast<size_t>(v.stride) * v.height;
        std::memcpy(nv12_.data, src, luma);
        const uint8_t* s = src + luma;
        uint8_t* d = nv12_.data + luma;
        for (size_t i = 0; i + 1 < static_cast<size_t>(whole) - luma; i += 2) {
            d[i] = s[i + 1];
            d[i + 1] = s[i];
        }
        *out = nv12_;
        return kem_success;
    }
    case Layout::i420:
    case Layout::yv12: {
        // NV12 of the same samples: the two chroma planes (U first in I420,
        // V first in YV12) interleaved into U, V pairs. A change of byte
        // order only, from the rows as the view's contiguous copy has them:
        // each chroma row of the array holds two rows of a plane.
        *call = "kem_image_recreate";
        kem_err rc = ensure(&nv12_, v.width, v.height, v.width, kem_image_format_nv12);
        if (rc < 0) return rc;
        const uint8_t* rows = pack_rows(v, &copy_);
        const size_t w = static_cast<size_t>(v.width), h = static_cast<size_t>(v.height);
        std::memcpy(nv12_.data, rows, w * h);
        const uint8_t* u = rows + w * h;
        const uint8_t* vv = u + w * h / 4;
        if (v.layout == Layout::yv12) std::swap(u, vv);
        uint8_t* d = nv12_.data + w * h;
        for (size_t i = 0; i < w * h / 4; ++i) {
            d[2 * i] = u[i];
            d[2 * i + 1] = vv[i];
        }
        *out = nv12_;
        return kem_success;
    }
    default:
        break;
    }

    // Everything else becomes RGBA, then full-range NV12 of tightly packed
    // rows (RGB pictures are full range; kemtrack converts images alike).
    kem_err rc;
    const kem_image* rgba = &rgba_;
    kem_image record{};
    if (v.layout == Layout::rgba) {
        record = library_record(v, kem_image_format_rgba32, &copy_);
        rgba = &record;
    } else {
        *call = "kem_image_recreate";
        if ((rc = ensure(&rgba_, v.width, v.height, 4 * v.width, kem_image_format_rgba32)) < 0) return rc;
        if (v.layout == Layout::gray) {
            record = library_record(v, kem_image_format_gray, &copy_);
            *call = "kem_image_gray_to_rgba";
            if ((rc = gray_interface.to_rgba(&record, &rgba_)) < 0) return rc;
        } else {
            image_to_rgba(v.data, v.stride, rgba_.data, rgba_.stride, v.width, v.height, v.layout == Layout::rgb ? 0 : 2);
        }
    }
    *call = "kem_image_recreate";
    if ((rc = ensure(&nv12_, v.width, v.height, v.width, kem_image_format_nv12)) < 0) return rc;
    *call = "kem_image_rgba_to_nv12_full_range";
    if ((rc = kem_image_rgba_to_nv12_full_range(rgba, &nv12_)) < 0) return rc;
    *out = nv12_;
    return kem_success;
}

namespace {

bool library_format(Layout l, kem_image_format* f) {
    switch (l) {
    case Layout::rgba: *f = kem_image_format_rgba32; return true;
    case Layout::gray: *f = kem_image_format_gray; return true;
    case Layout::nv12: *f = kem_image_format_nv12; return true;
    case Layout::nv21: *f = kem_image_format_nv21; return true;
    case Layout::i420: *f = kem_image_format_yv12; return true;  // the library's YV12 has U first
    case Layout::yv12: *f = kem_image_format_yv12; return true;  // its planes swapped on the way in and out
    case Layout::yuy2: *f = kem_image_format_yuy2; return true;
    default: return false;
    }
}

// Picks the table by source format and slot_of the entry by target, with RGBA as the default in
// both.
const image_convert_interface& table_of(kem_image_format f) {
    switch (f) {
    case kem_image_format_nv12: return nv12_interface;
    case kem_image_format_nv21: return nv21_interface;
    case kem_image_format_yv12: return yv12_interface;
    case kem_image_format_gray: return gray_interface;
    case kem_image_format_yuy2: return yuy2_interface;
    default: return rgba_interface;
    }
}

kem_image_convert_fn slot_of(const image_convert_interface& t, kem_image_format to) {
    switch (to) {
    case kem_image_format_nv12: return t.to_nv12;
    case kem_image_format_nv21: return t.to_nv21;
    case kem_image_format_yv12: return t.to_yv12;
    case kem_image_format_gray: return t.to_gray;
    case kem_image_format_yuy2: return t.to_yuy2;
    default: return t.to_rgba;
    }
}

const char* library_name(kem_image_format f) {
    switch (f) {
    case kem_image_format_nv12: return "nv12";
    case kem_image_format_nv21: return "nv21";
    case kem_image_format_yv12: return "yv12";
    case kem_image_format_gray: return "gray";
    case kem_image_format_yuy2: return "yuy2";
    default: return "rgba";
    }
}

// One slot of the library's tables, or its full-range conversion between
// RGBA and NV12 / YUY2; *call gets the conversion's name.
kem_err convert_one(const kem_image* src, kem_image* dst, bool full_range, std::string* call) {
    const kem_image_format f = src->format, t = dst->format;
    *call = f == t ? std::string("kem_image_copy")
                   : std::string("kem_image_") + library_name(f) + "_to_" + library_name(t) +
                         (full_range ? "_full_range" : "");
    // Pairs without a full-range function of their own, such as gray to RGBA, fall through to the
    // ordinary table.
    if (full_range && f != t) {
        if (f == kem_image_format_rgba32 && t == kem_image_format_nv12) return kem_image_rgba_to_nv12_full_range(src, dst);
        if (f == kem_image_format_rgba32 && t == kem_image_format_yuy2) return kem_image_rgba_to_yuy2_full_range(src, dst);
        if (f == kem_image_format_nv12 && t == kem_image_format_rgba32) return kem_image_nv12_to_rgba_full_range(src, dst);
        if (f == kem_image_format_yuy2 && t == kem_image_format_rgba32) return kem_image_yuy2_to_rgba_full_range(src, dst);
    }
    return slot_of(table_of(f), t)(src, dst);
}

}  // namespace

py::array convert(const py::handle& object, const std::string& src_name, const std::string& dst_name, bool full) {
    const Layout ls = parse_layout(src_name, "src"), ld = parse_layout(dst_name, "dst");
    for (Layout l : {ls, ld})
        if (full && (l == Layout::nv21 || info(l).planar))
            value_error(std::string("full_range: the library converts only nv12 and yuy2 in full range, not ") +
                        layout_name(l));
    FrameView v = view_frame(object, "array", ls);
    const int w = v.width, h = v.height;
    const LayoutInfo& di = info(ld);
    if ((di.yuv420 && (w % 2 || h % 2)) || (ld == Layout::yuy2 && w % 2))
        value_error("array: a " + std::to_string(w) + "x" + std::to_string(h) + " image cannot become " + di.name +
                    ", which needs an even width" + (di.yuv420 ? " and height" : ""));

    std::vector<py::ssize_t> shape;
    if (di.yuv420)
        shape = {h / 2 * 3, w};
    else if (di.channels)
        shape = {h, w, di.channels};
    else
        shape = {h, w};
    py::array_t<uint8_t> out(shape);
    const int out_bytes = di.channels ? di.channels : 1;
    kem_image dst{};
    dst.data = out.mutable_data();
    dst.size = static_cast<uint32_t>(out.nbytes());
    dst.width = w;
    dst.height = h;
    dst.stride = w * out_bytes;

    kem_image_format fs = kem_image_format_rgba32, fd = kem_image_format_rgba32;
    const bool lib_src = library_format(ls, &fs), lib_dst = library_format(ld, &fd);
    kem_err rc = kem_success;
    std::string call;
    {
        WithoutGil nogil;
        kem_image rgba{};  // between the two steps
        std::vector<uint8_t> copy;
        const kem_image src = lib_src ? library_record(v, fs, &copy) : kem_image{};
        if (lib_src && lib_dst && (fs == fd || fs == kem_image_format_rgba32 || fd == kem_image_format_rgba32)) {
            dst.format = fd;
            rc = convert_one(&src, &dst, full, &call);
        } else if (!lib_src && !lib_dst) {
            // BGR <-> RGB, or the same order: bytes moved, no library call.
            const bool swap = ls != ld;
            for (int y = 0; y < h; ++y) {
                const uint8_t* s = v.data + y * v.stride;
                uint8_t* d = dst.data + static_cast<ptrdiff_t>(y) * dst.stride;
                for (int x = 0; x < w; ++x) {
                    d[3 * x + 0] = s[3 * x + (swap ? 2 : 0)];
                    d[3 * x + 1] = s[3 * x + 1];
                    d[3 * x + 2] = s[3 * x + (swap ? 0 : 2)];
                }
            }
        } else {
            // Through RGBA: the source's RGBA (repacked or converted), then the target.
            const kem_image* mid = &rgba;
            if (!lib_src) {
                call = "kem_image_create";
                rc = kem_image_create(&rgba, w, h, 4 * w, kem_image_format_rgba32, 0);
                if (rc >= 0) image_to_rgba(v.data, v.stride, rgba.data, rgba.stride, w, h, ls == Layout::rgb ? 0 : 2);
            } else if (fs == kem_image_format_rgba32) {
                mid = &src;
            } else {
                call = "kem_image_create";
                rc = kem_image_create(&rgba, w, h, 4 * w, kem_image_format_rgba32, 0);
                if (rc >= 0) rc = convert_one(&src, &rgba, full, &call);
            }
            if (rc >= 0) {
                if (lib_dst) {
                    dst.format = fd;
                    rc = convert_one(mid, &dst, full, &call);
                } else {
                    image_from_rgba(mid->data, mid->stride, dst.data, dst.stride, w, h, ld == Layout::rgb ? 0 : 2);
                }
            }
        }
        kem_image_destroy(&rgba);
        if (rc >= 0 && ld == Layout::yv12) swap_planes(dst.data, w, h);
    }
    finish_call(call.c_str(), rc);
    return std::move(out);
}

}  // namespace kempy
