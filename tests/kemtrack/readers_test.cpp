// The .y4m, raw and image-folder readers: what they accept, how they hand the
// frames over, and the one-line messages for what they refuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/stat.h>

#include "colour.h"
#include "image_codec.h"
#include "image_folder.h"
#include "kemtrack_fixtures.h"
#include "raw_reader.h"
#include "y4m.h"

using namespace kemtrack;
using kemtrack_test::TempDir;
using kemtrack_test::write_file;

namespace {

// Each row is parsed on its own. The size and format columns are read only for accepted lines, the
// problem column only for refused ones.
TEST(Y4mHeader, AcceptsAndRefuses) {
    struct Case {
        const char* line;
        bool ok;
        int w, h;
        PixelFormat format;
        const char* problem;  // part of the message when refused
    } cases[] = {
        {"YUV4MPEG2 W352 H288 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG", true, 352, 288, PixelFormat::nv12, ""},
        {"YUV4MPEG2 W4 H2", true, 4, 2, PixelFormat::nv12, ""},  // no C: 4:2:0
        {"YUV4MPEG2 C420mpeg2 H2 W4", true, 4, 2, PixelFormat::nv12, ""},
        {"YUV4MPEG2 W4 H2 C420paldv", true, 4, 2, PixelFormat::nv12, ""},
        {"YUV4MPEG2 W6 H3 C422", true, 6, 3, PixelFormat::yuy2, ""},  // 4:2:2 needs only an even width
        {"YUV4MPEG2  W4  H2 ", true, 4, 2, PixelFormat::nv12, ""},
        {"YUV4MPEG W4 H2", false, 0, 0, PixelFormat::nv12, "not a YUV4MPEG2 file"},
        {"YUV4MPEG2W4 H2", false, 0, 0, PixelFormat::nv12, "not a YUV4MPEG2 file"},
        {"YUV4MPEG2 H2", false, 0, 0, PixelFormat::nv12, "no width"},
        {"YUV4MPEG2 W4", false, 0, 0, PixelFormat::nv12, "no height"},
        {"YUV4MPEG2 W0 H2", false, 0, 0, PixelFormat::nv12, "width W0"},
        {"YUV4MPEG2 W-4 H2", false, 0, 0, PixelFormat::nv12, "width W-4"},
        {"YUV4MPEG2 W4 H99999", false, 0, 0, PixelFormat::nv12, "height H99999"},
        {"YUV4MPEG2 W4x H2", false, 0, 0, PixelFormat::nv12, "width W4x"},
        {"YUV4MPEG2 W4 H2 F25", false, 0, 0, PixelFormat::nv12, "frame rate"},
        {"YUV4MPEG2 W5 H2", false, 0, 0, PixelFormat::nv12, "width 5 is odd"},
        {"YUV4MPEG2 W4 H3 C420jpeg", false, 0, 0, PixelFormat::nv12, "height 3 is odd"},
        {"YUV4MPEG2 W5 H2 C422", false, 0, 0, PixelFormat::nv12, "width 5 is odd"},
        {"YUV4MPEG2 W4 H2 C444", false, 0, 0, PixelFormat::nv12, "colour space C444 is not supported"},
        {"YUV4MPEG2 W4 H2 Cmono", false, 0, 0, PixelFormat::nv12, "colour space Cmono"},
        {"YUV4MPEG2 W4 H2 C420p10", false, 0, 0, PixelFormat::nv12, "colour space C420p10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Y4mHeader h;
        std::string problem;
        // The outcome is settled before the fields or the message are looked at. A mismatch here
        // ends the test, so later rows are not tried; the trace names the row that failed.
        ASSERT_EQ(parse_y4m_header(c.line, &h, &problem), c.ok) << problem;
        if (c.ok) {
            EXPECT_EQ(h.width, c.w);
            EXPECT_EQ(h.height, c.h);
            EXPECT_EQ(h.format, c.format);
        } else {
            // Only a part of the message is compared, so its wording around that part may change
            // freely.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

// Reads a whole in-memory file; returns the frames, or the first message.
std::vector<Frame> read_y4m(const std::string& bytes, std::string* problem) {
    // The reader opens a path, so the bytes go through a real file. The folder vanishes on return,
    // which is fine because the frames returned hold their own data.
    TempDir dir;
    write_file(dir.file("in.y4m"), bytes);
    Y4mReader r;
    std::vector<Frame> frames;
    // Cleared so that a message found afterwards comes from this read and not from an earlier one
    // by the same caller.
    problem->clear();
    // A file refused at its header gives no frames, and the message is left in problem.
    if (!r.open(dir.file("in.y4m"), problem)) return frames;
    for (;;) {
        Frame f;
        ReadResult rr = r.next(&f, problem);
        // A clean end and a fault both leave the loop with the frames read so far. Callers tell
        // them apart by whether problem is empty.
        if (rr != ReadResult::frame) break;
        frames.push_back(f);
    }
    return frames;
}

// A 4x2 frame in 4:2:0 has 8 luma bytes and 2 each of U and V, 12 in all, and the next FRAME
// follows with no separator. The second frame header carries a parameter, which must be skipped
// and not taken for picture data. Its chroma "5678" is U "56" and V "78", interleaved to "5768".
TEST(Y4mReader, HandsOut420AsNv12And422AsYuy2) {
    std::string problem;
    // 4x2 4:2:0: Y "abcdefgh", U "12", V "34" -> NV12 Y then U,V interleaved.
    auto frames = read_y4m("YUV4MPEG2 W4 H2 C420jpeg\nFRAME\nabcdefgh1234FRAME Ixyz\nABCDEFGH5678", &problem);
    ASSERT_EQ(frames.size(), 2u) << problem;
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_EQ(frames[0].format, PixelFormat::nv12);
    EXPECT_EQ(std::string(frames[0].data.begin(), frames[0].data.end()), "abcdefgh1324");
    EXPECT_EQ(std::string(frames[1].data.begin(), frames[1].data.end()), "ABCDEFGH5768");
    // 4x1 4:2:2: Y "abcd", U "12", V "34" -> YUY2 a1b3c2d4.
    frames = read_y4m("YUV4MPEG2 W4 H1 C422\nFRAME\nabcd1234", &problem);
    ASSERT_EQ(frames.size(), 1u) << problem;
    EXPECT_EQ(frames[0].format, PixelFormat::yuy2);
    EXPECT_EQ(std::string(frames[0].data.begin(), frames[0].data.end()), "a1b3c2d4");
}

// A fault must not cost the good frames before it: frames_before is how many are still handed out.
// Frame numbers in the messages count from 1, so a fault after one good frame is in frame 2.
TEST(Y4mReader, NamesTheFileAndTheFrameOfEachFault) {
    struct Case {
        // A std::string and not a char pointer, because some rows are built by adding thousands of
        // filler characters to pass the header length limit.
        std::string bytes;
        size_t frames_before;
        const char* problem;
    } cases[] = {
        {"", 0, "empty file"},
        {"YUV4MPEG2 W4 H2", 0, "truncated header"},
        {"RIFF\x10\0\0\0WAVEfmt ", 0, "not a YUV4MPEG2 file"},
        {"YUV4MPEG2 W4 H2 X" + std::string(5000, 'x') + "\n", 0, "malformed header (longer than"},
        {"YUV4MPEG2 W4 H2\nFRAME\nabcdefgh12", 0, "frame 1: truncated (10 of 12 bytes)"},
        {"YUV4MPEG2 W4 H2\nFRAME\nabcdefgh1234FRAME\nabc", 1, "frame 2: truncated (3 of 12 bytes)"},
        {"YUV4MPEG2 W4 H2\nFRAME\nabcdefgh1234FRAM", 1, "frame 2: truncated frame header"},
        {"YUV4MPEG2 W4 H2\nFRAMES\nabcdefgh1234", 0, "frame 1: expected \"FRAME\""},
        {"YUV4MPEG2 W4 H2\nFRAME\nabcdefgh1234garbage\n", 1, "frame 2: expected \"FRAME\", found \"garbage\""},
        {"YUV4MPEG2 W4 H2\nFRAME" + std::string(5000, ' '), 0, "frame 1: malformed frame header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        std::string problem;
        auto frames = read_y4m(c.bytes, &problem);
        EXPECT_EQ(frames.size(), c.frames_before);
        // Both the file name and the fault must be in the one message, since the caller gets
        // nothing else to show.
        EXPECT_NE(problem.find("in.y4m: "), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // Text quoted from the file must not bring its newline along: "garbage\n" is shown as
        // "garbage".
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

// Writes the same frame twice in each format and reads it back, so the reader's and writer's
// conversions between planar and interleaved chroma must be inverses of each other.
TEST(Y4mWriter, WritesWhatTheReaderReadsBack) {
    TempDir dir;
    for (PixelFormat format : {PixelFormat::nv12, PixelFormat::yuy2}) {
        Frame f;
        f.allocate(format, 6, 4);
        // 7 is odd, so i * 7 modulo 256 does not repeat within 256 bytes. The frames have 36 bytes
        // (NV12) and 48 (YUY2), so any two swapped bytes show up in the comparison.
        for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<uint8_t>(i * 7);
        Y4mWriter w;
        std::string problem;
        ASSERT_TRUE(w.open(dir.file("out.y4m"), 6, 4, format, &problem)) << problem;
        // The && chain stops at the first failure, leaving its message in problem. The file is
        // closed before the reader opens it, so that buffered data is on disk.
        ASSERT_TRUE(w.write(f, &problem) && w.write(f, &problem) && w.close(&problem)) << problem;
        Y4mReader r;
        ASSERT_TRUE(r.open(dir.file("out.y4m"), &problem)) << problem;
        EXPECT_EQ(r.format(), format);
        // The count is known before any frame is read.
        EXPECT_EQ(r.frame_count(), 2);
        Frame back;
        ASSERT_EQ(r.next(&back, &problem), ReadResult::frame);
        EXPECT_EQ(back.data, f.data);
        // The same Frame object is passed again, so next must cope with one that already holds
        // data.
        ASSERT_EQ(r.next(&back, &problem), ReadResult::frame);
        EXPECT_EQ(r.next(&back, &problem), ReadResult::end);
    }
}

// A raw file has no header, so its size is the only check on the width, height and format given by
// the caller.
TEST(RawReader, NeedsWholeFramesAndEvenSizes) {
    TempDir dir;
    const std::string path = dir.file("in.raw");
    write_file(path, std::string(2 * 12, 'x'));  // two 4x2 NV12 frames
    std::string problem;
    {
        RawReader r;
        ASSERT_TRUE(r.open(path, 4, 2, PixelFormat::nv12, &problem)) << problem;
        EXPECT_EQ(r.frame_count(), 2);
        Frame f;
        EXPECT_EQ(r.next(&f, &problem), ReadResult::frame);
        EXPECT_EQ(r.next(&f, &problem), ReadResult::frame);
        EXPECT_EQ(r.next(&f, &problem), ReadResult::end);
    }
    // The file has 24 bytes. A 4x6 NV12 frame needs 4 * 6 * 3 / 2 = 36, and a 10x1 YUY2 frame
    // needs 20, which leaves 4 over. The odd sizes would take 15 and 18 bytes, which do not divide
    // 24 either, but the message has to name the odd side, as the more useful fault.
    struct Case {
        int w, h;
        PixelFormat format;
        const char* problem;
    } cases[] = {
        {4, 6, PixelFormat::nv12, "24 bytes is not a whole number of 4x6 nv12 frames (36 bytes each)"},
        {10, 1, PixelFormat::yuy2, "not a whole number of 10x1 yuy2 frames (20 bytes each)"},
        {5, 2, PixelFormat::nv12, "width 5 is odd"},
        {4, 3, PixelFormat::nv12, "height 3 is odd"},
    };
    for (const Case& c : cases) {
        RawReader r;
        EXPECT_FALSE(r.open(path, c.w, c.h, c.format, &problem));
        EXPECT_NE(problem.find(path + ": "), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // A missing file is reported in the system's own words, after its path.
    RawReader missing;
    EXPECT_FALSE(missing.open(dir.file("none.raw"), 4, 2, PixelFormat::nv12, &problem));
    EXPECT_NE(problem.find("none.raw: No such file or directory"), std::string::npos) << problem;
}

// Where the length cannot be known in advance, the whole-frames check on the size cannot apply, so
// the reader has to accept the source and go on until it runs dry.
TEST(RawReader, PipesAndDevicesAreReadToTheirEnd) {
    TempDir dir;
    const std::string fifo = dir.file("frames.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // Two 4x2 NV12 frames through a pipe, written while the reader reads.
    std::thread writer([&] {
        FILE* w = std::fopen(fifo.c_str(), "wb");
        if (!w) return;
        const std::string bytes(2 * 12, 'y');
        std::fwrite(bytes.data(), 1, bytes.size(), w);
        std::fclose(w);
    });
    // /dev/zero never ends, so for it only a few frames are read and no end is expected.
    struct Case {
        std::string path;
        int frames_at_least;
        bool ends;
    } cases[] = {{fifo, 2, true}, {"/dev/zero", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RawReader r;
        std::string problem;
        ASSERT_TRUE(r.open(c.path, 4, 2, PixelFormat::nv12, &problem)) << problem;
        // -1 stands for an unknown number of frames; code that uses the count must allow for it.
        EXPECT_EQ(r.frame_count(), -1);
        Frame f;
        for (int i = 0; i < c.frames_at_least; ++i) ASSERT_EQ(r.next(&f, &problem), ReadResult::frame) << problem;
        if (c.ends) {
            EXPECT_EQ(r.next(&f, &problem), ReadResult::end) << problem;
        }
    }
    // The thread refers to the local fifo name, so it has to finish before the test returns.
    writer.join();
}

// A solid-colour RGB image of w x h written as PNG.
void write_rgb_png(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    std::string problem;
    // ASSERT_TRUE returns from the function it is in, which must therefore be void. A failure is
    // recorded, but the calling test carries on.
    ASSERT_TRUE(write_png(path, rgb.data(), w, h, &problem)) << problem;
}

TEST(ImageFolder, OrdersByNumberAndConvertsToEitherFormat) {
    if (!have_png_writer()) GTEST_SKIP() << "built without libpng";
    TempDir dir;
    // write_file does not create folders, so both levels must exist before the first picture is
    // written.
    ASSERT_EQ(system(("mkdir -p " + dir.file("seq/img")).c_str()), 0);
    // Frame numbers 2, 10, 1: numeric order, not name order. Grey stays grey.
    write_rgb_png(dir.file("seq/img/2.png"), 6, 4, 200, 200, 200);
    write_rgb_png(dir.file("seq/img/10.png"), 6, 4, 50, 50, 50);
    write_rgb_png(dir.file("seq/img/1.png"), 6, 4, 255, 0, 0);
    // Only pictures may count as frames: with this file beside them the count must still be 3.
    write_file(dir.file("seq/img/notes.txt"), "not an image");
    write_file(dir.file("seq/groundtruth_rect.txt"), "1,1,2,2\n");
    for (PixelFormat format : {PixelFormat::nv12, PixelFormat::yuy2}) {
        ImageFolderSource s;
        std::string problem;
        ASSERT_TRUE(s.open(dir.file("seq"), format, &problem)) << problem;
        EXPECT_EQ(s.frame_count(), 3);
        // The ground truth lies beside img, in the folder that was opened, and not among the
        // pictures.
        EXPECT_EQ(s.groundtruth_path(), dir.file("seq/groundtruth_rect.txt"));
        Frame f;
        ASSERT_EQ(s.next(&f, &problem), ReadResult::frame) << problem;
        EXPECT_EQ(f.format, format);
        ASSERT_EQ(f.data.size(), frame_bytes(format, 6, 4));
        // The first frame must be 1.png, the red one. Sorted by name, 10.png would come before
        // 2.png and the grey checks below would fail.
        const Yuv red = yuv_of(255, 0, 0, true);
        EXPECT_EQ(f.data[0], red.y);
        // A 6x4 NV12 frame has 24 luma bytes, so its first U is at 24 and its first V at 25. YUY2
        // stores Y U Y V, which puts them at 1 and 3.
        EXPECT_EQ(f.data[format == PixelFormat::nv12 ? 24 : 1], red.u);
        ASSERT_EQ(s.next(&f, &problem), ReadResult::frame);
        EXPECT_EQ(f.data[0], 200);
        EXPECT_EQ(f.data[format == PixelFormat::nv12 ? 25 : 3], 128);  // V of grey
        ASSERT_EQ(s.next(&f, &problem), ReadResult::frame);
        EXPECT_EQ(f.data[0], 50);
        EXPECT_EQ(s.next(&f, &problem), ReadResult::end);
    }
    // A folder named with a slash at its end (as a shell completes it) gives
    // the same paths, with no doubled slash in them or in messages.
    ImageFolderSource slash;
    std::string problem;
    ASSERT_TRUE(slash.open(dir.file("seq") + "/", PixelFormat::nv12, &problem)) << problem;
    EXPECT_EQ(slash.groundtruth_path(), dir.file("seq/groundtruth_rect.txt"));
    // Any of the 6x4 pictures has 24 pixels, over a limit of 1, so the open must fail. That brings
    // out a message whose path can be checked, and find giving 0 means the message starts with it.
    slash.set_max_pixels(1, "--max-pixels");
    EXPECT_FALSE(slash.open(dir.file("seq") + "/", PixelFormat::nv12, &problem));
    EXPECT_EQ(problem.find(dir.file("seq/img/1.png") + ": "), 0u) << problem;
}

// The folder is opened again after each change to 0003.png, with a new source each time, so that
// no state from an earlier open plays a part.
TEST(ImageFolder, RefusesMixedSizesAndCropsOddOnes) {
    if (!have_png_writer()) GTEST_SKIP() << "built without libpng";
    TempDir dir;
    write_rgb_png(dir.file("0001.png"), 7, 5, 10, 20, 30);
    write_rgb_png(dir.file("0002.png"), 7, 5, 10, 20, 30);
    ImageFolderSource s;
    std::string problem;
    ASSERT_TRUE(s.open(dir.path(), PixelFormat::nv12, &problem)) << problem;
    EXPECT_TRUE(s.cropped());
    // 4:2:0 needs even sides, so 7x5 loses one column and one row. The frame then has 6 * 4 * 3 /
    // 2 = 36 bytes.
    EXPECT_EQ(s.width(), 6);
    EXPECT_EQ(s.height(), 4);
    Frame f;
    ASSERT_EQ(s.next(&f, &problem), ReadResult::frame) << problem;
    EXPECT_EQ(f.data.size(), 36u);

    write_rgb_png(dir.file("0003.png"), 8, 6, 10, 20, 30);
    ImageFolderSource mixed;
    // The odd one out is the last of three pictures, so open must look at the sizes of them all
    // and not leave it to next.
    EXPECT_FALSE(mixed.open(dir.path(), PixelFormat::nv12, &problem));
    EXPECT_NE(problem.find("0003.png: image is 8x6, but "), std::string::npos) << problem;

    // Replaces the 8x6 picture with a PNG signature followed by junk. The name and the signature
    // are right, so it is the decoding that has to fail, already in open.
    write_file(dir.file("0003.png"), "\x89PNG\r\n\x1a\n broken");
    ImageFolderSource broken;
    EXPECT_FALSE(broken.open(dir.path(), PixelFormat::nv12, &problem));
    EXPECT_NE(problem.find("0003.png: cannot decode PNG"), std::string::npos) << problem;

    // A folder without pictures is an error at open, not a sequence of no frames.
    TempDir empty;
    ImageFolderSource none;
    EXPECT_FALSE(none.open(empty.path(), PixelFormat::nv12, &problem));
    EXPECT_NE(problem.find("no .jpg or .png images"), std::string::npos) << problem;
}

#if KEMTRACK_HAVE_JPEG

// A JPEG whose data ends early is refused, however libjpeg notices it: the
// file ends, or an end marker comes inside the compressed data. One whose
// header claims more pixels than the limit is refused before decoding.
TEST(ImageFolder, DecodesJpegAndRefusesOnesThatEndEarlyOrClaimTooMuch) {
    const std::string jpeg = kemtrack_test::encode_jpeg(64, 32);
    std::string huge = jpeg;
    // FF C0 marks the baseline frame header. After the marker come two bytes of length and one of
    // precision, so height and width, two bytes each, start at offset 5. Hex 4000 is 16384.
    const size_t sof = huge.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    huge.replace(sof + 5, 4, std::string("\x40\x00\x40\x00", 4));  // 16384 x 16384
    // Damage to the compressed data shows only on decoding, so those rows open and fail at the
    // second frame. Faults visible in a header stop the open. In the huge row the mismatch with
    // the first picture is what gets reported; in the limit row 64 * 32 = 2048 pixels exceed 1024
    // at the very first picture.
    const struct {
        const char* what;
        std::string second;        // the second frame's file
        long long max_pixels;      // the folder's limit
        bool opens;                // open accepts the folder
        const char* message;
    } cases[] = {
        {"whole", jpeg, kDefaultMaxPixels, true, nullptr},
        {"cut", jpeg.substr(0, jpeg.size() * 3 / 4), kDefaultMaxPixels, true, "0002.JPEG: cannot decode JPEG: "},
        {"end marker inside the data", jpeg.substr(0, jpeg.size() * 3 / 4) + "\xff\xd9", kDefaultMaxPixels, true,
         "0002.JPEG: cannot decode JPEG: Corrupt JPEG data: premature end of data segment"},
        {"huge header", huge, kDefaultMaxPixels, false,
         "0002.JPEG: image is 16384x16384, but "},
        {"limit", jpeg, 32 * 32, false,
         "0001.jpg: the picture is 64x32, more than the limit of 1024 pixels (32x32); max_pixels raises it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("0001.jpg"), jpeg);
        // The upper-case .JPEG ending is deliberate: the folder must take it as a picture just
        // like .jpg.
        write_file(dir.file("0002.JPEG"), c.second);
        ImageFolderSource s;
        s.set_max_pixels(c.max_pixels, "max_pixels");
        std::string problem;
        ASSERT_EQ(s.open(dir.path(), PixelFormat::nv12, &problem), c.opens) << problem;
        if (c.opens) {
            Frame f;
            ASSERT_EQ(s.next(&f, &problem), ReadResult::frame) << problem;
            // The first pixel lies in the flat block of value 90. JPEG is lossy, so a difference
            // of 2 is allowed.
            EXPECT_NEAR(f.data[0], 90, 2);
            // The first frame is whole in each row that opens, so a fault in the second must come
            // as an error and not as an early end.
            EXPECT_EQ(s.next(&f, &problem), c.message ? ReadResult::error : ReadResult::frame);
        }
        if (c.message) {
            EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
        }
    }
    // A lone image whose header claims more than the default limit.
    TempDir dir;
    // With no other picture to differ from, the limit itself must refuse this one: 16384 * 16384
    // is 268435456 pixels, four times the default. No option name was set here, so the message
    // uses the default one, --max-pixels.
    write_file(dir.file("0001.jpg"), huge);
    ImageFolderSource s;
    std::string problem;
    EXPECT_FALSE(s.open(dir.path(), PixelFormat::nv12, &problem));
    EXPECT_NE(problem.find("0001.jpg: the picture is 16384x16384, more than the limit of 67108864 pixels (8192x8192); "
                           "--max-pixels raises it"),
              std::string::npos)
        << problem;
}
#endif

}  // namespace
