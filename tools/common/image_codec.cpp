/*
 * Reads JPEG and PNG files as packed RGB, or only their size, and writes PNG. read_image_size and
 * decode_image both go through decode, where a null rgb means stop after the header. The decoder
 * is chosen by file name extension, not content, and a type whose library was not built in is
 * refused before the file is opened. libjpeg reports errors by a jump back into jpeg_read, libpng
 * by return values; both end as false with a message that starts with the path.
 */
#include "image_codec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "frame.h"

#if KEMTRACK_HAVE_JPEG
#include <jpeglib.h>
#include <jerror.h>
#endif
#if KEMTRACK_HAVE_PNG
#include <png.h>
#endif

namespace kemtrack {

namespace {

// Largest decoded image accepted (pixels) whatever the caller's limit;
// guards against absurd headers.
constexpr long long kMaxPixels = kLargestMaxPixels;

// A dot before the last slash belongs to a directory, so "a.b/pic" has no extension, while
// "dir/pic.JPG" gives "jpg".
std::string lower_extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

#if KEMTRACK_HAVE_JPEG
// mgr must stay the first member: libjpeg hands back only a pointer to it, which jpeg_fail casts
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, and its default ends the process. The text is
// formatted before the jump, while cinfo still describes the error.
void jpeg_fail(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Data that ends early is a failure: a frame with grey filler would silently
// spoil the evaluation. libjpeg warns of it twice over: the file ends (the
// source inserts an end marker) or a marker comes inside the compressed data
// ("premature end of data segment"), and fills the rest of the picture. Other
// corrupt-data warnings (stray bytes between markers, common in real footage)
// leave the picture intact and are ignored.
void jpeg_warn(j_common_ptr cinfo, int level) {
    // Negative levels are warnings; the others are trace messages, which are dropped. Since this
    // replaces libjpeg's own handler, the ignored warnings are not printed either.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        jpeg_fail(cinfo);
}

// Decodes, or only reads the header when rgb is empty. Keeps no C++ objects
// with destructors between setjmp and the library calls.
bool jpeg_read(const char* path, FILE* f, std::vector<uint8_t>* rgb, int* width, int* height, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // an error.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_warn;
    err.message[0] = '\0';
    // setjmp returns 0 on the direct call and 1 when jpeg_fail jumps here. Any libjpeg call below
    // may end in this branch, so it releases the decoder and copies the message out of err, which
    // ends with this function. The file stays open for the caller to close.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // TRUE makes a file that holds only tables and no picture an error.
    jpeg_read_header(&cinfo, TRUE);
    *width = static_cast<int>(cinfo.image_width);
    *height = static_cast<int>(cinfo.image_height);
    // Tested on the header's numbers before any pixel buffer is sized. The product is taken in
    // long long, as two large ints could overflow.
    if (static_cast<long long>(*width) * *height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "image of %dx%d is too large", *width, *height);
        return false;
    }
    if (rgb) {
        // Must come after jpeg_read_header, which sets a default colour space, and before
        // jpeg_start_decompress, which acts on the choice.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * 3;
        rgb->resize(row_bytes * cinfo.output_height);
        // libjpeg advances output_scanline itself, so it serves as both loop counter and row
        // index. At 640 pixels wide, row 2 starts at byte 3840.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = rgb->data() + row_bytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // Called only once all rows are read, as libjpeg treats an earlier finish as an error. It
        // reads on to the end marker, so a file cut short there can still fail through jpeg_warn.
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    (void)path;
    return true;
}
#endif

#if KEMTRACK_HAVE_JPEG
bool open_file(const std::string& path, FILE** f, std::string* problem) {
    *f = std::fopen(path.c_str(), "rb");
    if (!*f) {
        *problem = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
#endif

// On failure *width, *height and *rgb may already have been changed, so callers should use them
// only after true.
bool decode(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height, std::string* problem) {
    const ImageType type = image_type(path);
    if (!have_decoder(type)) {
        *problem = path + ": kemtrack was built without a decoder for this image type";
        return false;
    }
#if KEMTRACK_HAVE_JPEG
    if (type == ImageType::jpeg) {
        FILE* f = nullptr;
        if (!open_file(path, &f, problem)) return false;
        // jpeg_read fills this on each path that returns false; after success it is left unset and
        // not read.
        char message[JMSG_LENGTH_MAX];
        bool ok = jpeg_read(path.c_str(), f, rgb, width, height, message);
        std::fclose(f);
        if (!ok) *problem = path + ": cannot decode JPEG: " + message;
        return ok;
    }
#endif
#if KEMTRACK_HAVE_PNG
    if (type == ImageType::png) {
        png_image image;
        // libpng's simplified interface needs the struct zeroed and its version set before the
        // first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            *problem = path + ": cannot decode PNG: " + image.message;
            png_image_free(&image);
            return false;
        }
        *width = static_cast<int>(image.width);
        *height = static_cast<int>(image.height);
        if (static_cast<long long>(*width) * *height > kMaxPixels) {
            png_image_free(&image);
            *problem = path + ": image of " + std::to_string(*width) + "x" + std::to_string(*height) + " is too large";
            return false;
        }
        // The header has been read by now. Since png_image_finish_read will not run to release the
        // read state, it is freed here.
        if (!rgb) {
            png_image_free(&image);
            return true;
        }
        // Set after the header call, which stores the file's own format here, and before
        // PNG_IMAGE_SIZE, which counts bytes by it: 3 per pixel for RGB.
        image.format = PNG_FORMAT_RGB;
        rgb->resize(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means rows without padding. On success this call also releases the
        // read state, so no free follows.
        if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
            *problem = path + ": cannot decode PNG: " + image.message;
            png_image_free(&image);
            return false;
        }
        return true;
    }
#endif
    (void)rgb;
    (void)width;
    (void)height;
    return false;
}

}  // namespace

ImageType image_type(const std::string& path) {
    const std::string ext = lower_extension(path);
    if (ext == "jpg" || ext == "jpeg") return ImageType::jpeg;
    if (ext == "png") return ImageType::png;
    return ImageType::other;
}

bool have_decoder(ImageType type) {
    switch (type) {
        case ImageType::jpeg:
            // The macros serve as values here and in the #if lines, so a build without a library
            // should define its macro as 0.
            return KEMTRACK_HAVE_JPEG;
        case ImageType::png:
            return KEMTRACK_HAVE_PNG;
        default:
            return false;
    }
}

bool have_png_writer() { return KEMTRACK_HAVE_PNG; }

bool read_image_size(const std::string& path, int* width, int* height, std::string* problem) {
    // The null rgb makes decode stop once the size is known, without decoding pixels.
    return decode(path, nullptr, width, height, problem);
}

bool decode_image(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height,
                  std::string* problem) {
    return decode(path, rgb, width, height, problem);
}

// rgb must hold width * height * 3 bytes with no padding between rows, as the stride of 0 below
// tells libpng.
bool write_png(const std::string& path, const uint8_t* rgb, int width, int height, std::string* problem) {
#if KEMTRACK_HAVE_PNG
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Cleared so that a value left by an earlier call is not given as the reason for this failure.
    errno = 0;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr)) {
        // libpng's own text ("Write Error") does not say why.
        *problem = path + ": cannot write PNG: " + image.message;
        // errno stays 0 when the failure did not come from a system call, and then libpng's text
        // stands alone.
        if (errno) *problem += std::string(" (") + std::strerror(errno) + ")";
        png_image_free(&image);
        return false;
    }
    return true;
#else
    (void)rgb;
    (void)width;
    (void)height;
    *problem = path + ": kemtrack was built without libpng; render to a .y4m file instead";
    return false;
#endif
}

}  // namespace kemtrack
