/*
 * Turns a folder of images into a stream of equally sized frames. Opening the source picks the
 * image folder, lists its files in frame order and compares each file's size with the first one's;
 * reading then decodes one file per call, cuts it to the even size and converts it. The file list,
 * the sizes and the format set by a successful open are what each read relies on, so open has to
 * come first. The read position moves on only after a frame was delivered.
 */
#include "image_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "colour.h"
#include "image_codec.h"

namespace kemtrack {

namespace {

// stat follows symbolic links, so a link to a folder counts as one. A failing stat, for a missing
// path say, simply gives false.
bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Frame number in a name such as "0042.jpg" or "img_0042.png": the last run of
// digits; -1 without one.
long long number_in(const std::string& name) {
    size_t end = name.find_last_of("0123456789");
    if (end == std::string::npos) return -1;
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    // end - begin is one less than the number of digits, so at most 18 digits get through. Those
    // fit a long long, and std::stoll cannot throw; longer runs count as no number.
    if (end - begin > 17) return -1;
    return std::stoll(name.substr(begin, end - begin + 1));
}

// folder/name, with one slash between them however the folder was written
// ("seq/" as a shell completes it).
std::string join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

bool list_images(const std::string& folder, std::vector<std::string>* files, std::string* problem) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        *problem = folder + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::pair<long long, std::string>> found;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The dot test drops "." and ".." along with hidden files.
        if (name.empty() || name[0] == '.' || image_type(name) == ImageType::other) continue;
        if (!is_file(join(folder, name))) continue;
        long long n = number_in(name.substr(0, name.find_last_of('.')));
        // 1 << 62 is above any 18-digit number, so names without a number sort last. Pairs compare
        // by number, then name: 2.jpg comes before 10.jpg, and 01.jpg before 1.jpg.
        found.emplace_back(n < 0 ? (1LL << 62) : n, name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    files->clear();
    for (auto& f : found) files->push_back(join(folder, f.second));
    if (files->empty()) {
        *problem = folder + ": no .jpg or .png images";
        return false;
    }
    return true;
}

bool ImageFolderSource::open(const std::string& folder, PixelFormat format, std::string* problem) {
    if (!is_directory(folder)) {
        *problem = folder + ": not a folder";
        return false;
    }
    std::string images = folder;
    // An img folder inside wins over images lying beside it, and only then is the ground truth
    // file looked for.
    if (is_directory(join(folder, "img"))) {
        images = join(folder, "img");
        if (is_file(join(folder, "groundtruth_rect.txt"))) groundtruth_ = join(folder, "groundtruth_rect.txt");
    }
    if (!list_images(images, &files_, problem)) return false;
    format_ = format;
    for (size_t i = 0; i < files_.size(); ++i) {
        int w = 0, h = 0;
        if (!read_image_size(files_[i], &w, &h, problem)) return false;
        if (i == 0) {
            image_width_ = w;
            image_height_ = h;
            // Checking the limit on the first image is enough, as the others must have its size.
            const std::string too_many = pixels_problem(w, h, max_pixels_, option_);
            if (!too_many.empty()) {
                *problem = files_[i] + ": " + too_many;
                return false;
            }
        } else if (w != image_width_ || h != image_height_) {
            *problem = files_[i] + ": image is " + std::to_string(w) + "x" + std::to_string(h) + ", but " +
                       files_[0] + " is " + std::to_string(image_width_) + "x" + std::to_string(image_height_);
            return false;
        }
    }
    // 641x481 becomes 640x480 in NV12 but 640x481 in YUY2, whose chroma is shared only along a
    // row.
    width_ = image_width_ & ~1;
    height_ = format == PixelFormat::nv12 ? image_height_ & ~1 : image_height_;
    cropped_ = width_ != image_width_ || height_ != image_height_;
    if (width_ <= 0 || height_ <= 0) {
        *problem = files_[0] + ": image of " + std::to_string(image_width_) + "x" + std::to_string(image_height_) +
                   " is too small";
        return false;
    }
    return true;
}

// After an error the position stays, so another call tries the same file again.
ReadResult ImageFolderSource::next(Frame* frame, std::string* problem) {
    if (next_ >= files_.size()) return ReadResult::end;
    const std::string& path = files_[next_];
    int w = 0, h = 0;
    if (!decode_image(path, &rgb_, &w, &h, problem)) return ReadResult::error;
    if (w != image_width_ || h != image_height_) {  // changed since open
        *problem = path + ": image is " + std::to_string(w) + "x" + std::to_string(h) + ", expected " +
                   std::to_string(image_width_) + "x" + std::to_string(image_height_);
        return ReadResult::error;
    }
    // Closes the gaps in place: at width 641, row 1 moves from byte 1923 to 1920. Going from the
    // top down, no row is overwritten before it has moved.
    if (cropped_) {
        for (int y = 0; y < height_; ++y)
            std::memmove(rgb_.data() + static_cast<size_t>(y) * width_ * 3,
                         rgb_.data() + static_cast<size_t>(y) * image_width_ * 3, static_cast<size_t>(width_) * 3);
    }
    if (!rgb_to_frame(rgb_.data(), width_, height_, format_, frame, problem)) {
        *problem = path + ": " + *problem;
        return ReadResult::error;
    }
    ++next_;
    return ReadResult::frame;
}

}  // namespace kemtrack
