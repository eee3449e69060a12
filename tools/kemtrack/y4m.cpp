/*
 * Reads and writes uncompressed YUV4MPEG2 streams: one text header line, then for each frame a
 * FRAME line followed by raw planar samples. The reader parses the header once in open, which
 * fixes the byte count of the frames, and next then walks the stream in order, turning planes into
 * the interleaved layouts the rest of the program uses. The writer does the reverse, through a
 * planar scratch buffer kept between frames. Both own their FILE once it is stored, and open has
 * to succeed before next or write is called. In the writer, a non-null file_ also means the output
 * is unfinished, and its destructor acts on that.
 */
#include "y4m.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "printable.h"

namespace kemtrack {

namespace {

// Bounds what is read from input that has no newlines, such as a binary file opened by mistake.
constexpr size_t kMaxLine = 4096;
const char kMagic[] = "YUV4MPEG2";
const char kFrameTag[] = "FRAME";

// eof_at_start is the one end of input that can be a normal end of stream; eof_inside means bytes
// came but no newline followed.
enum class LineResult { line, eof_at_start, eof_inside, too_long };

// Reads up to the next newline (dropped).
LineResult read_line(FILE* f, std::string* line) {
    line->clear();
    for (;;) {
        int c = std::getc(f);
        if (c == EOF) return line->empty() ? LineResult::eof_at_start : LineResult::eof_inside;
        // Tested before the length, so a line of exactly kMaxLine bytes plus its newline is still
        // accepted.
        if (c == '\n') return LineResult::line;
        if (line->size() >= kMaxLine) return LineResult::too_long;
        line->push_back(static_cast<char>(c));
    }
}

// Takes plain digits only, so a sign or a space fails. Six digits at most keep n within 999999, so
// the sum cannot overflow before the range check; leading zeros pass, "000640" giving 640.
bool parse_dimension(const std::string& v, int* out) {
    if (v.empty() || v.size() > 6) return false;
    long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxDimension) return false;
    *out = static_cast<int>(n);
    return true;
}

// Splits at the first colon; a second one fails the digit test. Zero parts are accepted here and
// left to the caller to judge, and the outputs stay untouched on failure.
bool parse_ratio(const std::string& v, int* num, int* den) {
    size_t colon = v.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) return false;
    long long parts[2] = {0, 0};
    const std::string pieces[2] = {v.substr(0, colon), v.substr(colon + 1)};
    for (int i = 0; i < 2; ++i) {
        // Nine digits reach 999999999 at most, which fits the int results.
        if (pieces[i].size() > 9) return false;
        for (char c : pieces[i]) {
            if (c < '0' || c > '9') return false;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    *num = static_cast<int>(parts[0]);
    *den = static_cast<int>(parts[1]);
    return true;
}

}  // namespace

// Returns -1 when the size is unknown. On success the read position is put back, so it can be
// called in mid-stream.
long long stream_size(FILE* f) {
    // Only a regular file has a size: a pipe or a device seeks to an end of 0
    // (or not at all) whatever it holds.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    long long here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    long long end = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0) return -1;
    return end;
}

bool parse_y4m_header(const std::string& line, Y4mHeader* header, std::string* problem) {
    const size_t magic_len = sizeof(kMagic) - 1;
    // The magic must be the whole first word: "YUV4MPEG2X" is refused, while the bare word passes
    // here and fails below for want of a width.
    if (line.compare(0, magic_len, kMagic) != 0 || (line.size() > magic_len && line[magic_len] != ' ')) {
        *problem = "not a YUV4MPEG2 file (the header does not start with \"YUV4MPEG2 \")";
        return false;
    }
    // Filled locally and copied out only at the end, so a failed parse leaves the caller's header
    // as it was.
    Y4mHeader h;
    bool have_w = false, have_h = false;
    // Applies when the header has no C tag.
    std::string colour = "420jpeg";
    size_t pos = magic_len;
    // Each token is one tag letter and its value up to the next space: "W640 H480" gives W with
    // "640", then H with "480". A repeated tag overrides the earlier one.
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        const char tag = line[pos];
        const std::string value = line.substr(pos + 1, end - pos - 1);
        pos = end;
        switch (tag) {
            case 'W':
                if (!parse_dimension(value, &h.width)) {
                    *problem = "malformed header: width W" + printable(value) + " is not a number in 1.." +
                               std::to_string(kMaxDimension);
                    return false;
                }
                have_w = true;
                break;
            case 'H':
                if (!parse_dimension(value, &h.height)) {
                    *problem = "malformed header: height H" + printable(value) + " is not a number in 1.." +
                               std::to_string(kMaxDimension);
                    return false;
                }
                have_h = true;
                break;
            case 'F': {
                int num = 0, den = 0;
                if (!parse_ratio(value, &num, &den)) {
                    *problem = "malformed header: frame rate F" + printable(value) + " is not of the form N:D";
                    return false;
                }
                // A rate with a zero part, such as F0:0, is not an error; the header keeps its
                // default rate.
                if (num > 0 && den > 0) {
                    h.rate_num = num;
                    h.rate_den = den;
                }
                break;
            }
            case 'C':
                colour = value;
                break;
            default:  // interlacing, aspect, comments and unknown tags do not matter here
                break;
        }
    }
    if (!have_w || !have_h) {
        *problem = std::string("malformed header: no ") + (!have_w ? "width (W)" : "height (H)");
        return false;
    }
    // The 4:2:0 names differ in where the chroma samples sit, a difference not carried any
    // further. Names are matched whole, so a variant such as "420p10" is refused.
    if (colour == "420jpeg" || colour == "420paldv" || colour == "420mpeg2" || colour == "420") {
        h.format = PixelFormat::nv12;
    } else if (colour == "422") {
        h.format = PixelFormat::yuy2;
    } else {
        *problem = "colour space C" + printable(colour) + " is not supported (only 8-bit 4:2:0 and 4:2:2; ffmpeg -i IN -pix_fmt yuv420p out.y4m converts)";
        return false;
    }
    std::string size = size_problem(h.format, h.width, h.height);
    if (!size.empty()) {
        *problem = size;
        return false;
    }
    *header = h;
    return true;
}

Y4mReader::~Y4mReader() {
    if (file_) std::fclose(file_);
}

bool Y4mReader::open(const std::string& path, std::string* problem) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *problem = path + ": " + std::strerror(errno);
        return false;
    }
    return open(f, path, problem);
}

// Takes over the FILE even when it fails; the destructor closes it.
bool Y4mReader::open(FILE* file, const std::string& name, std::string* problem) {
    file_ = file;
    name_ = name;
    std::string line;
    const LineResult got = read_line(file_, &line);
    if (got == LineResult::eof_at_start) {
        *problem = name_ + ": empty file, no YUV4MPEG2 header";
        return false;
    }
    // An unfinished line is reported as a damaged header only if it begins with the magic.
    // Anything else goes on to the parser, which says it is not a YUV4MPEG2 file.
    if (got != LineResult::line && line.compare(0, sizeof(kMagic) - 1, kMagic) == 0) {
        *problem = name_ + (got == LineResult::eof_inside ? ": truncated header (no end of line)"
                                                           : ": malformed header (longer than " +
                                                                 std::to_string(kMaxLine) + " bytes)");
        return false;
    }
    std::string what;
    if (!parse_y4m_header(line, &header_, &what)) {
        *problem = name_ + ": " + what;
        return false;
    }
    const long long header_end = ftello(file_);
    size_ = stream_size(file_);
    if (size_ >= 0 && header_end >= 0) {
        // A 640x480 4:2:0 frame takes 460800 + 6 bytes. Parameters after FRAME would lengthen that
        // line, so the quotient is only an estimate; a partial last frame is rounded away.
        const long long per_frame = static_cast<long long>(frame_bytes(header_.format, header_.width,
                                                                       header_.height)) + 6;  // "FRAME\n"
        frames_estimate_ = static_cast<long>((size_ - header_end) / per_frame);
    }
    return true;
}

ReadResult Y4mReader::next(Frame* frame, std::string* problem) {
    const long index = frames_read_ + 1;
    const std::string where = name_ + ": frame " + std::to_string(index) + ": ";
    std::string line;
    switch (read_line(file_, &line)) {
        case LineResult::eof_at_start:
            // getc returns EOF for a failed read as well, so the error flag separates that from a
            // clean end between frames.
            if (std::ferror(file_)) {
                *problem = where + "read error: " + std::strerror(errno);
                return ReadResult::error;
            }
            return ReadResult::end;
        case LineResult::eof_inside:
            *problem = where + "truncated frame header";
            return ReadResult::error;
        case LineResult::too_long:
            *problem = where + "malformed frame header (longer than " + std::to_string(kMaxLine) + " bytes)";
            return ReadResult::error;
        case LineResult::line:
            break;
    }
    const size_t tag_len = sizeof(kFrameTag) - 1;
    // Parameters after "FRAME " are accepted and ignored, but a longer word such as "FRAMES" is
    // not.
    if (line.compare(0, tag_len, kFrameTag) != 0 || (line.size() > tag_len && line[tag_len] != ' ')) {
        *problem = where + "expected \"FRAME\", found \"" + printable(line) + "\"";
        return ReadResult::error;
    }
    const size_t bytes = frame_bytes(header_.format, header_.width, header_.height);
    // With a known size, a short frame is caught before the buffer is grown or read. Pipes have
    // size_ -1 and rely on the fread count below.
    if (size_ >= 0) {
        long long here = ftello(file_);
        if (here >= 0 && size_ - here < static_cast<long long>(bytes)) {
            *problem = where + "truncated (" + std::to_string(size_ - here) + " of " + std::to_string(bytes) +
                       " bytes)";
            return ReadResult::error;
        }
    }
    planar_.resize(bytes);
    size_t got = std::fread(planar_.data(), 1, bytes, file_);
    if (got != bytes) {
        *problem = where + "truncated (" + std::to_string(got) + " of " + std::to_string(bytes) + " bytes)";
        return ReadResult::error;
    }
    if (header_.format == PixelFormat::nv12) {
        i420_to_nv12(planar_.data(), header_.width, header_.height, frame);
    } else {
        planar422_to_yuy2(planar_.data(), header_.width, header_.height, frame);
    }
    // Computed from the frame index rather than summed, so rounding does not build up: at
    // F30000:1001, index 30 gives 30 * 1001 / 30000 = 1.001 seconds. Without a usable rate the
    // time is -1.
    frame->time = header_.rate_num > 0 && header_.rate_den > 0
                      ? static_cast<double>(frames_read_) * header_.rate_den / header_.rate_num
                      : -1;
    ++frames_read_;
    return ReadResult::frame;
}

// A file that was not closed is removed, as the video writer removes its own:
// a failed run leaves no partial .y4m behind.
Y4mWriter::~Y4mWriter() {
    if (!file_) return;
    std::fclose(file_);
    std::remove(path_.c_str());
}

bool Y4mWriter::open(const std::string& path, int width, int height, PixelFormat format, std::string* problem) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *problem = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    const char* colour = format == PixelFormat::nv12 ? "420jpeg" : "422";
    // The rate goes out here, so it has to be set before open. If this fails, file_ stays set and
    // the destructor removes the file.
    if (std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C%s\n", width, height, rate_num_, rate_den_, colour) < 0) {
        *problem = path + ": write error: " + std::strerror(errno);
        return false;
    }
    return true;
}

// No size is written per frame, so each frame must have the width, height and format given to
// open, or a reader would lose its place.
bool Y4mWriter::write(const Frame& frame, std::string* problem) {
    frame_to_planar(frame, &planar_);
    if (std::fputs("FRAME\n", file_) < 0 || std::fwrite(planar_.data(), 1, planar_.size(), file_) != planar_.size()) {
        *problem = path_ + ": write error: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Y4mWriter::close(std::string* problem) {
    // Closing again, or without an open file, succeeds and does nothing.
    if (!file_) return true;
    // fclose flushes what stdio still buffers, so a full disk may show only here.
    int rc = std::fclose(file_);
    // Cleared even on failure, since the stream is gone either way; the destructor would otherwise
    // close it twice, or delete a finished file.
    file_ = nullptr;
    if (rc != 0) {
        *problem = path_ + ": write error: " + std::strerror(errno);
        std::remove(path_.c_str());
        return false;
    }
    return true;
}

}  // namespace kemtrack
