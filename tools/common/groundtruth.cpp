/*
 * Reads and writes lists of boxes as text, and turns a single box into a whole-pixel start
 * rectangle. load_groundtruth reads the file into memory up to a size limit and hands the text to
 * parse_groundtruth, which fills the caller's list only once every line has passed. The files
 * count pixels from 1 and Box from 0, so parsing takes 1 off x and y and saving adds it back;
 * parse_box shifts nothing, as its input is already 0-based.
 */
#include "groundtruth.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "printable.h"

namespace kemtrack {

namespace {

constexpr long kMaxFileBytes = 64L << 20;
// Coordinates beyond this are not pixels of any real frame.
constexpr double kMaxCoordinate = 1e7;

// Runs of separators count as one, so "1,,2" gives two fields and not an empty one between them.
bool is_separator(char c) { return c == ',' || c == '\t' || c == ' '; }

// Parses one number from [begin, end) completely, or fails.
bool parse_number(const std::string& field, double* out) {
    // The length limit keeps the copy and its terminator inside the 72-byte buffer.
    if (field.empty() || field.size() > 64) return false;
    char buf[72];
    std::memcpy(buf, field.data(), field.size());
    buf[field.size()] = '\0';
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older value would look like
    // a failure.
    errno = 0;
    double v = std::strtod(buf, &end);
    // strtod must use up the whole field, which refuses "12abc". The range test is written as a
    // negation so that NaN, for which every comparison is false, is refused along with infinity.
    if (end != buf + field.size() || errno == ERANGE || !(std::fabs(v) <= kMaxCoordinate)) return false;
    *out = v;
    return true;
}

}  // namespace

bool parse_groundtruth(const std::string& text, std::vector<Box>* boxes, std::string* problem) {
    std::vector<Box> out;
    size_t pos = 0;
    long line_no = 0;
    long first_blank = 0;  // line number of a blank line not yet followed by content
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // The last line may lack a newline. When it has one, pos reaches text.size() and the loop
        // ends without counting an extra blank line.
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_separator(line[i])) ++i;
            if (i >= line.size()) break;
            size_t j = i;
            while (j < line.size() && !is_separator(line[j])) ++j;
            fields.push_back(line.substr(i, j - i));
            i = j;
        }
        if (fields.empty()) {
            if (!first_blank) first_blank = line_no;
            continue;
        }
        if (first_blank) {
            *problem = "line " + std::to_string(first_blank) + " is empty (every frame needs a box)";
            return false;
        }
        const std::string where = "line " + std::to_string(line_no) + ": ";
        if (fields.size() != 4) {
            *problem = where + "expected 4 numbers x,y,w,h, found " + std::to_string(fields.size()) + " fields";
            return false;
        }
        double v[4];
        for (int k = 0; k < 4; ++k) {
            if (!parse_number(fields[k], &v[k])) {
                *problem = where + "\"" + printable(fields[k]) + "\" is not a number between -1e7 and 1e7";
                return false;
            }
        }
        // Zero passes: "0,0,0,0" becomes a box at (-1, -1) without area, which Box::empty()
        // reports as absent.
        if (v[2] < 0 || v[3] < 0) {
            *problem = where + "negative width or height";
            return false;
        }
        Box b;
        // Only the position shifts: "1,1,10,20" becomes x 0, y 0, w 10, h 20.
        b.x = v[0] - 1;
        b.y = v[1] - 1;
        b.w = v[2];
        b.h = v[3];
        out.push_back(b);
    }
    if (out.empty()) {
        *problem = "no boxes";
        return false;
    }
    *boxes = std::move(out);
    return true;
}

bool load_groundtruth(const std::string& path, std::vector<Box>* boxes, std::string* problem) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *problem = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Checked after each chunk, so an oversized file is dropped at most one buffer past the
        // limit.
        if (static_cast<long>(text.size()) > kMaxFileBytes) {
            std::fclose(f);
            *problem = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, not a ground-truth file";
            return false;
        }
    }
    const bool failed = std::ferror(f);
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(f);
    if (failed) {
        *problem = path + ": read error: " + std::strerror(error);
        return false;
    }
    std::string what;
    if (!parse_groundtruth(text, boxes, &what)) {
        *problem = path + ": " + what;
        return false;
    }
    return true;
}

bool save_groundtruth(const std::string& path, const std::vector<Box>& boxes, std::string* problem) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *problem = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    for (const Box& b : boxes) {
        if (b.empty()) {
            std::fprintf(f, "0,0,0,0\n");
        } else {
            // %g keeps six significant digits: x = 1234.567 is written as 1235.57.
            std::fprintf(f, "%g,%g,%g,%g\n", b.x + 1, b.y + 1, b.w, b.h);
        }
    }
    // fclose flushes what is still buffered, so a write failure may show only here.
    if (std::fclose(f) != 0) {
        *problem = path + ": write error";
        return false;
    }
    return true;
}

// strtod skips white space before a number, so "1, 2,3,4" is accepted, while a space before a
// comma or at the end is not. A negative size passes here and is refused by start_rect as empty.
// *b is set only on success.
bool parse_box(const std::string& s, Box* b) {
    double v[4];
    const char* p = s.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        errno = 0;
        v[i] = std::strtod(p, &end);
        if (end == p || errno == ERANGE || !(v[i] > -1e7 && v[i] < 1e7)) return false;
        p = end;
        if (i < 3) {
            if (*p != ',') return false;
            ++p;
        }
    }
    if (*p != '\0') return false;
    *b = Box{v[0], v[1], v[2], v[3]};
    return true;
}

bool start_rect(const Box& box, int width, int height, kem_rect* rect, std::string* problem) {
    if (box.empty()) {
        *problem = "the box is empty";
        return false;
    }
    // The edges are rounded, not the size: x = 10.4 with w = 5.3 gives left 10 and right 16, since
    // 15.7 rounds up. Each edge is then clipped to the frame.
    const double l = std::max(0.0, std::round(box.x)), t = std::max(0.0, std::round(box.y));
    const double r = std::min(static_cast<double>(width), std::round(box.x + box.w));
    const double b = std::min(static_cast<double>(height), std::round(box.y + box.h));
    // This also catches boxes that rounding leaves without a pixel: x = 10.1 with w = 0.3 puts
    // both edges at 10.
    if (r - l < 1 || b - t < 1) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "the box %g,%g,%g,%g lies outside the %dx%d frame", box.x, box.y, box.w, box.h,
                      width, height);
        *problem = buf;
        return false;
    }
    // The casts cannot overflow: by now 0 <= l < r <= width, and likewise for the height.
    rect->left = static_cast<int32_t>(l);
    rect->top = static_cast<int32_t>(t);
    rect->right = static_cast<int32_t>(r);
    rect->bottom = static_cast<int32_t>(b);
    return true;
}

}  // namespace kemtrack
