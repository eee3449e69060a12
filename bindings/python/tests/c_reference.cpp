// The C API side of the binding's tests and benchmark: tracks frames from a
// file the way a C program on libkem.so does, and prints every result.
//
//   kem_py_reference INDEX FRAMES [--time] [--mode classic|accurate]
//
// INDEX is text: a first line "box X Y W H", then one line per frame,
// "LAYOUT WIDTH HEIGHT STRIDE OFFSET", the frame's bytes lying at OFFSET in
// FRAMES with rows STRIDE bytes apart. LAYOUT nv12 and yuy2 frames go to the
// library as they lie; bgr, rgb, rgba and gray frames are turned into tightly
// packed full-range NV12 with the library's converters first (3-byte pixels
// repacked to RGBA), as kemtrack converts pictures. The first frame registers the box; every later one prints
// "tracked id confidence left top right bottom" and, with --time, the
// nanoseconds of its conversion and tracking call.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <kem/kem.h>

#include "../src/repack.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "kem_py_reference: %s\n", message.c_str());
    return 1;
}

struct Scratch {
    std::vector<uint8_t> rgba, nv12;
};

kem_image record(uint8_t* data, size_t size, int w, int h, kem_image_format f, int stride) {
    return kem_image{data, static_cast<uint32_t>(size), w, h, f, stride, 0};
}

// The frame the tracker reads; rc < 0 when a conversion failed.
kem_err frame_image(const std::string& layout, uint8_t* data, size_t available, int w, int h, int stride,
                    Scratch* s, kem_image* out) {
    if (layout == "nv12") {
        *out = record(data, available, w, h, kem_image_format_nv12, stride);
        return kem_success;
    }
    if (layout == "yuy2") {
        *out = record(data, available, w, h, kem_image_format_yuy2, stride);
        return kem_success;
    }
    s->rgba.resize(static_cast<size_t>(w) * h * 4);
    s->nv12.resize(static_cast<size_t>(w) * h * 3 / 2);
    kem_image rgba = record(s->rgba.data(), s->rgba.size(), w, h, kem_image_format_rgba32, 4 * w);
    kem_image nv12 = record(s->nv12.data(), s->nv12.size(), w, h, kem_image_format_nv12, w);
    kem_err rc = kem_success;
    const kem_image* from = &rgba;
    kem_image src{};
    if (layout == "bgr" || layout == "rgb") {
        kempy::image_to_rgba(data, stride, rgba.data, rgba.stride, w, h, layout == "rgb" ? 0 : 2);
    } else if (layout == "rgba") {
        src = record(data, available, w, h, kem_image_format_rgba32, stride);
        from = &src;
    } else if (layout == "gray") {
        src = record(data, available, w, h, kem_image_format_gray, stride);
        rc = kem_image_gray_to_rgba(&src, &rgba);
    } else {
        return kem_err_not_supported;
    }
    if (rc >= 0) rc = kem_image_rgba_to_nv12_full_range(from, &nv12);
    *out = nv12;
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: kem_py_reference INDEX FRAMES [--time]");
    bool timing = false;
    int mode = kem_tracking_mode_classic;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--time") == 0) {
            timing = true;
        } else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            mode = std::strcmp(argv[++i], "accurate") == 0 ? kem_tracking_mode_accurate : kem_tracking_mode_classic;
        } else {
            return fail(std::string("unknown argument ") + argv[i]);
        }
    }
    std::ifstream index(argv[1]);
    std::ifstream frames_file(argv[2], std::ios::binary);
    if (!index || !frames_file) return fail("cannot open the input files");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(frames_file)), std::istreambuf_iterator<char>());

    std::string word;
    int x, y, w, h;
    if (!(index >> word >> x >> y >> w >> h) || word != "box") return fail("INDEX: no box line");
    kem_object_tracking_internal* handle = nullptr;
    if (kem_object_tracking_create(nullptr, &handle) != kem_success) return fail("cannot create a handle");
    if (kem_object_tracking_set_mode(handle, mode) != kem_success) return fail("cannot set the mode");

    Scratch scratch;
    std::string layout;
    int width, height, stride;
    size_t offset;
    long frame = 0;
    while (index >> layout >> width >> height >> stride >> offset) {
        if (offset > bytes.size()) return fail("INDEX: offset beyond FRAMES");
        const auto t0 = std::chrono::steady_clock::now();
        kem_image image;
        kem_err rc = frame_image(layout, bytes.data() + offset, bytes.size() - offset, width, height, stride,
                                 &scratch, &image);
        if (rc < 0) return fail("frame " + std::to_string(frame) + ": conversion failed: " + kem_err_to_string(rc));
        if (frame++ == 0) {
            const kem_rect r = {x, y, x + w, y + h};
            rc = kem_object_tracking_add_object(handle, &image, &r);
            if (rc < 0) return fail(std::string("add_object: ") + kem_err_to_string(rc));
            continue;
        }
        kem_object_tracking_result res;
        std::memset(&res, 0, sizeof res);
        const int n = kem_object_tracking_run(handle, &image, &res, 1);
        const long long ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        if (n != 1) return fail("run: " + std::to_string(n));
        std::printf("%d %d %d %d %d %d %d", res.is_tracked, res.object_id, res.confidence, res.rect.left, res.rect.top,
                    res.rect.right, res.rect.bottom);
        if (timing) std::printf(" %lld", ns);
        std::printf("\n");
    }
    kem_object_tracking_destroy(handle);
    return 0;
}
