// Ground-truth boxes of the common benchmark layout: one box per line,
// "x,y,w,h" with commas, tabs or spaces between the numbers, 1-based pixels.
#ifndef KEMTRACK_GROUNDTRUTH_H
#define KEMTRACK_GROUNDTRUTH_H

#include <string>
#include <vector>

#include <kem/kem.h>

namespace kemtrack {

// A box in 0-based frame pixels: the top-left pixel is (0, 0), the box covers
// [x, x + w) x [y, y + h). A box with no area means the object is absent.
struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return !(w > 0 && h > 0); }
};

// Parses a whole file's text. Line endings may be LF or CRLF; empty lines are
// allowed at the end only. Each line holds exactly four finite numbers; a
// width or height of 0 marks a frame without the object, a negative one is
// refused. On failure *problem names the line and what is wrong.
bool parse_groundtruth(const std::string& text, std::vector<Box>* boxes, std::string* problem);

// Reads and parses path; messages start with the path.
bool load_groundtruth(const std::string& path, std::vector<Box>* boxes, std::string* problem);

// Writes boxes back in the same layout (1-based, comma separated).
bool save_groundtruth(const std::string& path, const std::vector<Box>& boxes, std::string* problem);

// A box given on a command line or as a property: "x,y,w,h", four numbers
// separated by commas, nothing else; 0-based pixels. False when the text is
// not that.
bool parse_box(const std::string& text, Box* box);

// The starting rectangle for a box in a width x height frame: rounded to whole
// pixels and clipped to the frame. False with *problem when nothing is left.
bool start_rect(const Box& box, int width, int height, kem_rect* rect, std::string* problem);

// A rectangle the library reports (right and bottom exclusive) as a box.
inline Box box_of(const kem_rect& r) {
    return Box{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
               static_cast<double>(r.bottom - r.top)};
}

}  // namespace kemtrack

#endif
