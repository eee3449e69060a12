// A folder of numbered images (img/0001.jpg, ...) in the common benchmark
// layout, decoded frame by frame and converted to NV12 or YUY2.
#ifndef KEMTRACK_IMAGE_FOLDER_H
#define KEMTRACK_IMAGE_FOLDER_H

#include <string>
#include <vector>

#include "source.h"

namespace kemtrack {

// The images of a folder in frame order: .jpg, .jpeg and .png files, sorted
// by the number in their name (names without one after those, by name).
bool list_images(const std::string& folder, std::vector<std::string>* files, std::string* problem);

class ImageFolderSource : public FrameSource {
public:
    // folder is either the sequence folder (holding img/) or the image folder
    // itself. Every image's size is checked here, before any frame is read.
    // An odd width or height loses its last column or row.
    bool open(const std::string& folder, PixelFormat format, std::string* problem);
    // Images of more pixels than max_pixels are refused by open (the message
    // names option as what raises the limit). Set before open.
    void set_max_pixels(long long max_pixels, const std::string& option) {
        max_pixels_ = max_pixels;
        option_ = option;
    }

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    long frame_count() const override { return static_cast<long>(files_.size()); }
    ReadResult next(Frame* frame, std::string* problem) override;

    // groundtruth_rect.txt of the sequence folder, or empty when there is none.
    const std::string& groundtruth_path() const { return groundtruth_; }
    // Set when the images' size had to be cut to even numbers.
    bool cropped() const { return cropped_; }

private:
    std::vector<std::string> files_;
    std::string groundtruth_;
    PixelFormat format_ = PixelFormat::nv12;
    int image_width_ = 0, image_height_ = 0;
    int width_ = 0, height_ = 0;
    bool cropped_ = false;
    long long max_pixels_ = kDefaultMaxPixels;
    std::string option_ = "--max-pixels";
    size_t next_ = 0;
    std::vector<uint8_t> rgb_;
};

}  // namespace kemtrack

#endif
