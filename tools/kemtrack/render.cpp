/*
 * Draws the tracker's box, and the ground truth where there is one, onto a copy of the frame and
 * passes that copy to one of three outputs. The path alone picks the output in open, and write and
 * close then branch on the stored kind. The expected order is one open, a write per frame, then
 * close. For a PNG folder close only sets a flag, and that flag keeps the destructor from deleting
 * the images.
 */
#include "render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "colour.h"
#include "image_codec.h"
#include "overlay.h"
#include "svg_plot.h"

namespace kemtrack {

// Only the path's characters are lowered, so ext has to be given in lower case: "A.Y4M" matches
// ".y4m", but nothing matches ".Y4M".
bool has_extension(const std::string& path, const std::string& ext) {
    if (path.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
    return true;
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
    // Has to be asked before make_dirs creates the folder; afterwards a new folder could not be
    // told from one that was there already.
    made_folder_ = stat(path.c_str(), &st) != 0;
    return make_dirs(path, problem);
}

std::string Renderer::png_name(long index) const {
    char name[32];
    // Four digits are a minimum, not a limit: 12 gives "/0012.png" and 12345 gives "/12345.png".
    std::snprintf(name, sizeof name, "/%04ld.png", index);
    return path_ + name;
}

Renderer::~Renderer() {
    if (closed_ || kind_ != Kind::png_folder || path_.empty()) return;
    // write raises index_ before it writes the image, so this range also covers a last image that
    // failed halfway.
    for (long i = 1; i <= index_; ++i) std::remove(png_name(i).c_str());
    if (made_folder_) ::rmdir(path_.c_str());  // only when nothing else is in it
}

bool Renderer::write(const Frame& frame, const kem_rect& box, bool tracked, int confidence, const Box* truth,
                     std::string* problem) {
    // Drawing goes into this copy; the caller's frame stays as it was read.
    canvas_ = frame;
    const TrackPalette colours = track_palette(frame.full_range);
    const Canvas canvas = canvas_of(&canvas_);
    // The truth is drawn first, so the tracker's box and its confidence lie on top where the two
    // overlap. Each corner is rounded from the sum x + w, not from a rounded width, which keeps
    // the edges within half a pixel.
    if (truth && !truth->empty()) {
        draw_box(canvas, static_cast<int>(std::lround(truth->x)), static_cast<int>(std::lround(truth->y)),
                 static_cast<int>(std::lround(truth->x + truth->w)), static_cast<int>(std::lround(truth->y + truth->h)),
                 colours.truth, box_thickness(frame.width));
    }
    draw_track(canvas, box, tracked, confidence, colours);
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
