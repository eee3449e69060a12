#include "render.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "image_codec.h"
#include "svg_plot.h"

namespace kemtrack {

namespace {
const Yuv kTracked = rgb_to_yuv(0, 210, 0);
const Yuv kLost = rgb_to_yuv(230, 20, 20);
const Yuv kTruth = rgb_to_yuv(255, 220, 0);
}  // namespace

bool has_extension(const std::string& path, const std::string& ext) {
    if (path.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
    return true;
}

bool Renderer::open(const std::string& path, int width, int height, PixelFormat format, std::string* problem) {
    path_ = path;
    y4m_ = has_extension(path, ".y4m");
    if (y4m_) return writer_.open(path, width, height, format, problem);
    if (!have_png_writer()) {
        *problem = path + ": kemtrack was built without libpng; render to a .y4m file instead";
        return false;
    }
    return make_dirs(path, problem);
}

bool Renderer::write(const Frame& frame, const kem_rect& box, bool tracked, const Box* truth, std::string* problem) {
    canvas_ = frame;
    const int t = frame.width >= 480 ? 3 : 2;
    if (truth && !truth->empty()) {
        draw_box(&canvas_, static_cast<int>(std::lround(truth->x)), static_cast<int>(std::lround(truth->y)),
                 static_cast<int>(std::lround(truth->x + truth->w)), static_cast<int>(std::lround(truth->y + truth->h)),
                 kTruth, t);
    }
    draw_box(&canvas_, box.left, box.top, box.right, box.bottom, tracked ? kTracked : kLost, t);
    ++index_;
    if (y4m_) return writer_.write(canvas_, problem);
    frame_to_rgb(canvas_, &rgb_);
    char name[32];
    std::snprintf(name, sizeof name, "/%04ld.png", index_);
    return write_png(path_ + name, rgb_.data(), canvas_.width, canvas_.height, problem);
}

bool Renderer::close(std::string* problem) { return y4m_ ? writer_.close(problem) : true; }

}  // namespace kemtrack
