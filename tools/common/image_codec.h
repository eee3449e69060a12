// Still-image decoding (JPEG with libjpeg-turbo, PNG with libpng) to packed
// RGB, and PNG encoding. Each is compiled in when its library was found.
#ifndef KEMTRACK_IMAGE_CODEC_H
#define KEMTRACK_IMAGE_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

namespace kemtrack {

enum class ImageType { jpeg, png, other };

// By file name extension (.jpg, .jpeg, .png; any case).
ImageType image_type(const std::string& path);
bool have_decoder(ImageType type);
bool have_png_writer();

// Reads only the size. Messages name the file.
bool read_image_size(const std::string& path, int* width, int* height, std::string* problem);

// Decodes to packed 8-bit RGB; grey images come out with R = G = B.
bool decode_image(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height,
                  std::string* problem);

bool write_png(const std::string& path, const uint8_t* rgb, int width, int height, std::string* problem);

}  // namespace kemtrack

#endif
