#include "render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "colour.h"
#include "image_codec.h"
#include "svg_plot.h"

namespace kemtrack {

namespace {

struct Palette {
    Yuv tracked, lost, truth, ink;
};

Palette palette(bool full_range) {
    return Palette{yuv_of(0, 210, 0, full_range), yuv_of(230, 20, 20, full_range), yuv_of(255, 220, 0, full_range),
                   yuv_of(255, 255, 255, full_range)};
}

// Rows of the digits 0..9, three bits each (left column = 4).
const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                                {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Outline with gaps: dashes of 3 t, gaps of 2 t along each side.
void draw_dashed_box(Frame* f, int left, int top, int right, int bottom, Yuv c, int t) {
    const int dash = 3 * t, period = 5 * t;
    for (int x = left; x < right; x += period) {
        draw_box(f, x, top, std::min(x + dash, right), std::min(top + t, bottom), c, t);
        draw_box(f, x, std::max(bottom - t, top), std::min(x + dash, right), bottom, c, t);
    }
    for (int y = top; y < bottom; y += period) {
        draw_box(f, left, y, std::min(left + t, right), std::min(y + dash, bottom), c, t);
        draw_box(f, std::max(right - t, left), y, right, std::min(y + dash, bottom), c, t);
    }
}

}  // namespace

bool has_extension(const std::string& path, const std::string& ext) {
    if (path.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
    return true;
}

void draw_number(Frame* frame, int number, int x, int y, int scale, Yuv colour) {
    const std::string text = std::to_string(std::max(0, std::min(number, 999)));
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = kDigits[text[i] - '0'];
        const int gx = x + static_cast<int>(i) * 4 * scale;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (glyph[r] & (4 >> c))
                    draw_box(frame, gx + c * scale, y + r * scale, gx + (c + 1) * scale, y + (r + 1) * scale, colour,
                             scale);
    }
}

Renderer::Kind Renderer::kind_of(const std::string& path) {
    if (has_extension(path, ".y4m")) return Kind::y4m;
    if (is_video_file_name(path)) return Kind::video;
    return Kind::png_folder;
}

bool Renderer::open(const std::string& path, int width, int height, PixelFormat format,
                    const RenderSettings& settings, std::string* problem) {
    path_ = path;
    kind_ = kind_of(path);
    if (!settings.codec.empty() && kind_ != Kind::video) {
        *problem = "--codec applies to video files only; render to a name such as out.mp4 or out.mkv";
        return false;
    }
    if (kind_ == Kind::y4m) {
        writer_.set_rate(settings.rate_num, settings.rate_den);
        return writer_.open(path, width, height, format, problem);
    }
    if (kind_ == Kind::video) {
        VideoSettings v;
        v.width = width;
        v.height = height;
        v.rate_num = settings.rate_num;
        v.rate_den = settings.rate_den;
        v.full_range = settings.full_range;
        v.codec = settings.codec;
        video_ = std::make_unique<VideoWriter>();
        return video_->open(path, v, problem);
    }
    if (!have_png_writer()) {
        *problem = path + ": kemtrack was built without libpng; render to a .y4m file instead";
        return false;
    }
    struct stat st;
    made_folder_ = stat(path.c_str(), &st) != 0;
    return make_dirs(path, problem);
}

std::string Renderer::png_name(long index) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%04ld.png", index);
    return path_ + name;
}

Renderer::~Renderer() {
    if (closed_ || kind_ != Kind::png_folder || path_.empty()) return;
    for (long i = 1; i <= index_; ++i) std::remove(png_name(i).c_str());
    if (made_folder_) ::rmdir(path_.c_str());  // only when nothing else is in it
}

bool Renderer::write(const Frame& frame, const kem_rect& box, bool tracked, int confidence, const Box* truth,
                     std::string* problem) {
    canvas_ = frame;
    const Palette colours = palette(frame.full_range);
    const int t = frame.width >= 480 ? 3 : 2;
    if (truth && !truth->empty()) {
        draw_box(&canvas_, static_cast<int>(std::lround(truth->x)), static_cast<int>(std::lround(truth->y)),
                 static_cast<int>(std::lround(truth->x + truth->w)), static_cast<int>(std::lround(truth->y + truth->h)),
                 colours.truth, t);
    }
    if (tracked)
        draw_box(&canvas_, box.left, box.top, box.right, box.bottom, colours.tracked, t);
    else
        draw_dashed_box(&canvas_, box.left, box.top, box.right, box.bottom, colours.lost, t);
    // The confidence above the box (inside it when the box touches the top).
    const int scale = frame.height >= 480 ? 3 : (frame.height >= 200 ? 2 : 1);
    const int text_h = 5 * scale;
    const int ty = box.top - text_h - 2 >= 0 ? box.top - text_h - 2 : box.top + t + 1;
    draw_number(&canvas_, confidence, box.left, ty, scale, tracked ? colours.ink : colours.lost);
    ++index_;
    if (kind_ == Kind::y4m) return writer_.write(canvas_, problem);
    if (kind_ == Kind::video) return video_->write(canvas_, problem);
    if (!frame_to_rgb(canvas_, &rgb_, problem)) return false;
    return write_png(png_name(index_), rgb_.data(), canvas_.width, canvas_.height, problem);
}

bool Renderer::close(std::string* problem) {
    if (kind_ == Kind::y4m) return writer_.close(problem);
    if (kind_ == Kind::video) return video_->close(problem);
    closed_ = true;
    return true;
}

}  // namespace kemtrack
