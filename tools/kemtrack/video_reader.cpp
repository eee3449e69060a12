/*
 * Reads video files, standard input and cameras through FFmpeg and hands out upright NV12 or YUY2
 * frames. open() picks the demuxer, stream, decoder, size, turn and output format and must succeed
 * before next() is called; next() then feeds packets to the decoder until a picture comes out,
 * copies or converts it, stamps its time and turns it if needed. Both share one State, which also
 * gathers why a stream ended before its announced end, for ended_early(). Built without FFmpeg,
 * the same methods are stubs and open() fails with advice on converting the input.
 */
#include "video_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "ffmpeg_log.h"

#if KEMTRACK_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#endif

namespace kemtrack {

// The prefix is 10 characters long, so /dev/video0 matches; a shorter path compares unequal.
bool is_camera_path(const std::string& path) { return path.compare(0, 10, "/dev/video") == 0; }

#if KEMTRACK_HAVE_FFMPEG

bool have_video() { return true; }

struct VideoSource::State {
    std::string name;  // for messages
    bool camera = false;
    bool pipe = false;  // standard input: no seeking
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* sws = nullptr;
    // Index into fmt->streams, negative until open() has chosen one; frame_rate() relies on that.
    int stream = -1;
    int coded_width = 0, coded_height = 0;
    int width = 0, height = 0;  // of the stored picture (cut to even)
    int rotation = 0;           // clockwise turn that shows it upright
    Frame stored;               // the stored picture, when it is turned
    PixelFormat format = PixelFormat::nv12;
    // What frame_count() reports: the listed count, else one worked out from duration and rate,
    // else -1.
    long estimate = -1;
    long listed = -1;  // frames the container lists, when it does
    // Frames taken from the decoder and copied so far; messages use it for frame numbers and for
    // the place where reading stopped.
    long decoded = 0;
    // Set once the decoder has been told that no more packets follow; it may still hold finished
    // pictures.
    bool draining = false;
    bool finished = false;
    std::string stop_reason;  // why reading stopped before the stream's end
    std::string demuxer_cut;  // what the demuxer said when the file ended inside an element
    // Adds up over the whole stream and is not reset by a good picture; next() gives up on a
    // decoding error once it passes 1000.
    int bad_packets = 0;
    double seconds = -1;    // the stream's duration, when the container gives it
    double period = 0;      // seconds per frame at the average rate
    double last_time = -1;  // of the last frame handed out
    double first_time = -1;  // a camera's first timestamp (its clock's, not 0)

    // Also runs after an open() that failed halfway: the FFmpeg free functions accept null
    // pointers. The watch is withdrawn first, while the context it was given still exists.
    ~State() {
        if (fmt) ffmpeg_watch(nullptr);
        sws_freeContext(sws);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }
};

namespace {

std::string av_error(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The error text, with FFmpeg's own last complaint when it adds something.
std::string explained(int code) {
    std::string text = av_error(code);
    // Callers clear the stored message before the FFmpeg call they report on; otherwise an older
    // complaint could be attached to this code.
    const std::string said = ffmpeg_last_error();
    if (!said.empty() && said != text) text += " (" + said + ")";
    return text;
}

const char kPipedMp4[] =
    "an MP4 whose index comes after its data cannot be read from a pipe; give the file name, or move the index "
    "first: ffmpeg -i IN -c copy -movflags faststart OUT.mp4";

// The J variants have the same memory layout as the plain ones and differ in sample range, which
// next() records in full_range.
bool is_yuv420(int f) { return f == AV_PIX_FMT_YUV420P || f == AV_PIX_FMT_YUVJ420P; }
bool is_yuv422(int f) { return f == AV_PIX_FMT_YUV422P || f == AV_PIX_FMT_YUVJ422P; }

// Any YUV layout with full-height, half-width chroma, whatever its bit depth
// or packing: the tracker gets it as YUY2.
bool picture_is_422(int f) {
    // An unknown format has no descriptor and counts as not 4:2:2. The component test leaves out
    // grey pictures, the flags leave out RGB and palettes, and the two shifts mean chroma halved
    // in width but not in height.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f));
    return d && d->nb_components >= 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
           d->log2_chroma_w == 1 && d->log2_chroma_h == 0;
}

// Copies row by row because FFmpeg pads its rows, so the source stride can exceed the bytes
// wanted. The source offset is signed since a linesize may be negative for pictures stored
// bottom-up.
void copy_rows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int bytes, int rows) {
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * dst_stride, src + static_cast<ptrdiff_t>(r) * src_stride, bytes);
}

}  // namespace

VideoSource::VideoSource() : s_(new State) {}
VideoSource::~VideoSource() = default;

// The size as handed out: a quarter turn swaps the sides, so a stored 1920x1080 picture with
// rotation 90 reports 1080x1920.
int VideoSource::width() const { return s_->rotation == 90 || s_->rotation == 270 ? s_->height : s_->width; }
int VideoSource::height() const { return s_->rotation == 90 || s_->rotation == 270 ? s_->width : s_->height; }
int VideoSource::rotation() const { return s_->rotation; }
PixelFormat VideoSource::format() const { return s_->format; }
long VideoSource::frame_count() const { return s_->estimate; }
// Compares the stored sizes before any turn, so rotation alone does not count as cropping.
bool VideoSource::cropped() const { return s_->width != s_->coded_width || s_->height != s_->coded_height; }

// Gives 0/0 when no rate is known, and callers must test for it before dividing. The average rate
// is preferred, with r_frame_rate as the fallback.
void VideoSource::frame_rate(int* num, int* den) const {
    *num = *den = 0;
    if (!s_->fmt || s_->stream < 0) return;
    const AVStream* st = s_->fmt->streams[s_->stream];
    AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (r.num > 0 && r.den > 0) {
        *num = r.num;
        *den = r.den;
    }
}

std::string VideoSource::description() const {
    if (!s_->dec) return {};
    const char* pix = av_get_pix_fmt_name(s_->dec->pix_fmt);
    return std::string(avcodec_get_name(s_->dec->codec_id)) + " " + (pix ? pix : "?") + " " +
           std::to_string(s_->coded_width) + "x" + std::to_string(s_->coded_height);
}

std::string VideoSource::ended_early() const { return s_->stop_reason; }

bool VideoSource::open(const VideoRequest& request, std::string* problem) {
    // The device registration is global to the process, so it runs once however many sources are
    // opened.
    static std::once_flag devices;
    std::call_once(devices, [] { avdevice_register_all(); });
    ffmpeg_log_to_stderr(request.verbose);
    State& s = *s_;
    const bool stdin_input = request.url == "-";
    s.name = stdin_input ? "standard input" : request.url;
    s.pipe = stdin_input;
    const AVInputFormat* input_format = nullptr;
    std::string format_name = request.input_format;
    // An explicit input format wins over the guess from the path.
    if (format_name.empty() && is_camera_path(request.url)) format_name = "v4l2";
    if (!format_name.empty()) {
        input_format = av_find_input_format(format_name.c_str());
        if (!input_format) {
            *problem = "--input-format " + format_name + ": this FFmpeg has no such input format (" +
                       (format_name == "v4l2" ? "install libavdevice with V4L2 support" : "see ffmpeg -formats") + ")";
            return false;
        }
        // FFmpeg's demuxer carries the name "video4linux2,v4l2", so the test is for a part of the
        // name. It also catches a camera chosen through an explicit format.
        s.camera = std::strstr(input_format->name, "video4linux2") != nullptr;
    }
    ffmpeg_clear_last_error();
    // On failure avformat_open_input frees the context and leaves s.fmt null, so the early returns
    // below need no cleanup.
    int rc = avformat_open_input(&s.fmt, stdin_input ? "pipe:0" : request.url.c_str(), input_format, nullptr);
    if (rc < 0) {
        if (s.camera) {
            if (rc == AVERROR(ENOENT))
                *problem = s.name + ": no such camera (list the cameras with: v4l2-ctl --list-devices)";
            else if (rc == AVERROR(EBUSY))
                *problem = s.name + ": the camera is busy: another program uses it; close that program and retry";
            else
                *problem = s.name + ": cannot open the camera: " + explained(rc);
        } else if (rc == AVERROR(ENOENT)) {
            *problem = s.name + ": No such file or directory";
        } else if (rc == AVERROR_INVALIDDATA) {
            *problem = s.name + ": not a video FFmpeg can read, or a cut one: " + explained(rc) +
                       "; kemtrack reads video files, .y4m, image folders and raw frames with --size and --format";
        } else {
            *problem = s.name + ": cannot open: " + explained(rc);
        }
        return false;
    }
    // The size a header claims is refused before anything decodes at it; the
    // decoders that find_stream_info opens refuse what no header gave.
    auto too_many_pixels = [&](const AVCodecParameters* par) {
        const std::string why = pixels_problem(par->width, par->height, request.max_pixels, "--max-pixels");
        if (!why.empty()) *problem = s.name + ": " + why;
        return !why.empty();
    };
    for (unsigned i = 0; i < s.fmt->nb_streams; ++i) {
        const AVStream* v = s.fmt->streams[i];
        // Attached pictures are cover art, not video, and are left out of the check. The other
        // video streams are all checked, not just the one chosen later, because probing may open a
        // decoder for each of them.
        if (v->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(v->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            too_many_pixels(v->codecpar))
            return false;
    }
    // The decoders count their buffers' pixels, padded to whole macroblocks:
    // their cap leaves room for that, the exact limit is checked here.
    const long long decoder_cap = std::min<long long>(request.max_pixels + request.max_pixels / 4 + 65536, INT_MAX);
    // For a limit of 1000000 pixels the cap is 1000000 + 250000 + 65536 = 1315536. FFmpeg takes
    // the option as text.
    const std::string max_pixels = std::to_string(decoder_cap);
    // avformat_find_stream_info expects one dictionary per stream, in stream order.
    std::vector<AVDictionary*> stream_options(s.fmt->nb_streams, nullptr);
    for (AVDictionary*& d : stream_options) av_dict_set(&d, "max_pixels", max_pixels.c_str(), 0);
    ffmpeg_watch(s.fmt);
    ffmpeg_clear_last_error();
    rc = avformat_find_stream_info(s.fmt, stream_options.empty() ? nullptr : stream_options.data());
    // FFmpeg leaves the entries it did not use in the dictionaries, so they are freed here, before
    // rc is looked at, on success and failure alike.
    for (AVDictionary*& d : stream_options) av_dict_free(&d);
    if (rc < 0) {
        *problem = s.name + ": cannot read the stream layout: " + explained(rc);
        return false;
    }
    const AVCodec* decoder = nullptr;
    // The two -1 values leave the choice of stream to FFmpeg. On success rc is the stream's index,
    // not just a status.
    rc = av_find_best_stream(s.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (rc == AVERROR_STREAM_NOT_FOUND) {
        *problem = s.name + ": no video stream in this " + s.fmt->iformat->name + " file";
        return false;
    }
    if (rc == AVERROR_DECODER_NOT_FOUND || (rc >= 0 && !decoder)) {
        // Without a decoder rc may be an error instead of an index, so a video stream is looked up
        // by type. The index serves the message alone.
        int index = rc >= 0 ? rc : 0;
        for (unsigned i = 0; rc < 0 && i < s.fmt->nb_streams; ++i)
            if (s.fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) index = static_cast<int>(i);
        const AVCodecParameters* par = s.fmt->streams[index]->codecpar;
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
        av_fourcc_make_string(tag, par->codec_tag);
        *problem = s.name + ": the video is " + avcodec_get_name(par->codec_id) + " (tag " + tag +
                   "), and this FFmpeg has no decoder for it; convert it, e.g. ffmpeg -i IN -c:v libx264 out.mp4";
        return false;
    }
    if (rc < 0) {
        *problem = s.name + ": no usable video stream: " + explained(rc);
        return false;
    }
    s.stream = rc;
    AVStream* st = s.fmt->streams[s.stream];
    // Packets of sound, subtitles and other videos would be read for nothing, so the demuxer is
    // told to drop them. next() still compares the stream index.
    for (unsigned i = 0; i < s.fmt->nb_streams; ++i)
        if (static_cast<int>(i) != s.stream) s.fmt->streams[i]->discard = AVDISCARD_ALL;

    s.dec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.picture = av_frame_alloc();
    if (!s.dec || !s.packet || !s.picture) {
        *problem = s.name + ": out of memory";
        return false;
    }
    // Probing may have filled in a size that the header did not give, so the chosen stream is
    // checked again before its decoder opens.
    if (too_many_pixels(st->codecpar)) return false;
    rc = avcodec_parameters_to_context(s.dec, st->codecpar);
    if (rc >= 0) {
        s.dec->max_pixels = decoder_cap;
        s.dec->pkt_timebase = st->time_base;
        s.dec->thread_count = 0;  // one per core
        // Frame threading makes the decoder hold back several pictures, which is why next() must
        // drain it at the end of the input.
        s.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        rc = avcodec_open2(s.dec, decoder, nullptr);
    }
    if (rc < 0) {
        *problem = s.name + ": cannot start the " + decoder->name + " decoder: " + explained(rc);
        return false;
    }
    // The size that sizes the copies in next(), which refuses a picture that differs from it.
    s.coded_width = st->codecpar->width;
    s.coded_height = st->codecpar->height;
    // Phones store portrait video as landscape pictures with a display
    // matrix; the tracker gets them as they are shown.
    size_t matrix_size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrix_size);
    if (matrix && matrix_size >= 9 * sizeof(int32_t)) {
        // FFmpeg gives the angle counterclockwise; the minus sign makes it clockwise, as rotation
        // is defined.
        const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (angle == angle) {  // not NaN
            // Rounds to the nearest quarter turn and brings it into 0 to 270: a matrix angle of 90
            // gives -90 here, then 270. NaN is kept out above because lround has no meaningful
            // result for it.
            int turn = static_cast<int>(std::lround(angle / 90.0)) * 90 % 360;
            if (turn < 0) turn += 360;
            s.rotation = turn;
        }
    }
    const bool quarter = s.rotation == 90 || s.rotation == 270;
    // Refused only when YUY2 was asked for; without a request the choice below falls back to NV12
    // for such a video.
    if (quarter && request.have_format && request.format == PixelFormat::yuy2) {
        *problem = s.name + ": the video is shown turned by " + std::to_string(s.rotation) +
                   " degrees, and a quarter turn cannot keep YUY2's chroma pairs; leave --format out (NV12)";
        return false;
    }
    // Without a request, 4:2:2 video becomes YUY2, which keeps its full-height chroma, and
    // everything else becomes NV12.
    s.format = request.have_format ? request.format
                                   : (picture_is_422(st->codecpar->format) && !quarter ? PixelFormat::yuy2
                                                                                      : PixelFormat::nv12);
    // Both formats share chroma between two neighbours in a row, so the width must be even; NV12
    // shares it between two rows as well. A 1921x1081 picture becomes 1920x1080 as NV12 but
    // 1920x1081 as YUY2.
    s.width = s.coded_width & ~1;
    s.height = s.format == PixelFormat::nv12 ? s.coded_height & ~1 : s.coded_height;
    // Must come before the general size check, which would hide the more helpful advice. FFmpeg's
    // demuxer name is a list containing "mp4".
    if ((s.width <= 0 || s.height <= 0) && s.pipe && std::strstr(s.fmt->iformat->name, "mp4")) {
        *problem = s.name + ": " + kPipedMp4;
        return false;
    }
    if (s.width <= 0 || s.height <= 0) {
        *problem = s.name + ": the video stream gives no picture size (" + std::to_string(s.coded_width) + "x" +
                   std::to_string(s.coded_height) + ")";
        return false;
    }
    // nb_frames is 0 when the container does not say, and listed then stays at -1.
    if (st->nb_frames > 0) s.listed = static_cast<long>(st->nb_frames);
    int num = 0, den = 0;
    frame_rate(&num, &den);
    double seconds = -1;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (s.fmt->duration != AV_NOPTS_VALUE && s.fmt->duration > 0)
        seconds = static_cast<double>(s.fmt->duration) / AV_TIME_BASE;
    // s.seconds is stricter than the local value, since next() uses it to decide whether the file
    // was cut. With several streams the container's duration may be that of a longer sound track,
    // which is good enough for an estimate but would make a complete video look cut.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        s.seconds = seconds;
    else if (s.fmt->nb_streams == 1)
        s.seconds = seconds;  // the container's duration is the video's
    if (num > 0) s.period = static_cast<double>(den) / num;
    // A listed count beats the calculation, which rounds to the nearest frame: 4.99 s at 25 frames
    // a second is 124.75, so 125.
    if (s.listed > 0)
        s.estimate = s.listed;
    else if (seconds > 0 && num > 0)
        s.estimate = static_cast<long>(seconds * num / den + 0.5);
    return true;
}

ReadResult VideoSource::next(Frame* frame, std::string* problem) {
    State& s = *s_;
    // After the end, further calls keep returning end without touching the decoder.
    if (s.finished) return ReadResult::end;
    const std::string where = s.name + ": frame " + std::to_string(s.decoded + 1) + ": ";
    // Asks the decoder for a picture first and reads another packet only when it wants input,
    // since one packet may yield no picture or several. The loop is left with a picture in
    // s.picture, or by returning.
    for (;;) {
        int rc = avcodec_receive_frame(s.dec, s.picture);
        if (rc == 0) break;
        if (rc == AVERROR_EOF) {
            s.finished = true;
            // The reasons are tried from the most exact to the vaguest, and the first one set
            // stays. A read error noted earlier wins over them all; then come the frame count, the
            // duration, the demuxer's message and the damaged packets.
            if (s.stop_reason.empty() && s.listed > 0 && s.decoded < s.listed)
                s.stop_reason = "the file ends early: " + std::to_string(s.decoded) + " of the " +
                                std::to_string(s.listed) + " frames it lists could be decoded";
            // Without a frame count: the last frame well before the duration.
            if (s.stop_reason.empty() && s.listed <= 0 && s.seconds > 0 && s.last_time >= 0 &&
                s.last_time + std::max(0.5, 3 * s.period) < s.seconds) {
                // The last frame's time is when it starts, so it lies before the duration even in
                // a complete file. The margin is half a second or three frames, whichever is
                // longer: 0.5 s at 25 frames a second, 1.5 s at 2.
                char buf[96];
                std::snprintf(buf, sizeof buf, "the file ends early: at %.2f s of the %.2f s it announces",
                              s.last_time, s.seconds);
                s.stop_reason = buf;
            }
            // Else the demuxer's word: the end came inside an element, however
            // close to the announced duration.
            if (s.stop_reason.empty() && !s.demuxer_cut.empty()) {
                // The plain wording stays when the duration or the last frame's time is unknown.
                char buf[96] = "the file ends early";
                if (s.seconds > 0 && s.last_time >= 0)
                    std::snprintf(buf, sizeof buf, "the file ends early: at %.2f s of the %.2f s it announces",
                                  s.last_time, s.seconds);
                s.stop_reason = std::string(buf) + " (" + s.demuxer_cut + ")";
            }
            if (s.stop_reason.empty() && s.bad_packets > 0)
                s.stop_reason = std::to_string(s.bad_packets) + " damaged packets could not be decoded";
            return ReadResult::end;
        }
        // AVERROR(EAGAIN) means that the decoder wants input and is no failure. Other errors are
        // counted and the decoder is asked again, with a limit so that a hopeless stream does not
        // go on to its end.
        if (rc != AVERROR(EAGAIN)) {
            // A damaged packet (or the cut last one): FFmpeg's decoders pick
            // up again at the next picture they can decode.
            if (++s.bad_packets > 1000) {
                *problem = where + "decoding failed: " + explained(rc);
                return ReadResult::error;
            }
            continue;
        }
        if (s.draining) {  // a decoder that wants input while draining: nothing is left
            s.finished = true;
            return ReadResult::end;
        }
        // Both messages are cleared so that what is found after the read belongs to this read.
        ffmpeg_clear_last_error();
        ffmpeg_clear_watched_error();
        rc = av_read_frame(s.fmt, s.packet);
        if (rc < 0) {
            // A demuxer that meets the end of the file inside an element (a
            // Matroska cluster or block cut off) says so, then reports a plain
            // end of file.
            const std::string demuxer_said = ffmpeg_watched_error();
            // The demuxer's complaint goes to demuxer_cut rather than stop_reason, so that the
            // frame count and the duration can give a more exact reason once the decoder is empty.
            // An I/O error may reach this point as a plain end of file, hence the look at
            // pb->error.
            if (s.pipe && s.decoded == 0 && std::strstr(s.fmt->iformat->name, "mp4"))
                s.stop_reason = kPipedMp4;
            else if (rc == AVERROR_EOF && !demuxer_said.empty())
                s.demuxer_cut = demuxer_said;
            else if (rc != AVERROR_EOF)
                s.stop_reason = "reading stopped after frame " + std::to_string(s.decoded) + ": " + explained(rc);
            else if (s.fmt->pb && s.fmt->pb->error < 0)
                s.stop_reason = "reading stopped after frame " + std::to_string(s.decoded) + ": " +
                                explained(s.fmt->pb->error);
            s.draining = true;
            // A null packet starts draining: the following rounds collect the pictures still held,
            // until the decoder reports AVERROR_EOF.
            avcodec_send_packet(s.dec, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream) {
            if (s.packet->flags & AV_PKT_FLAG_CORRUPT) ++s.bad_packets;
            rc = avcodec_send_packet(s.dec, s.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN)) ++s.bad_packets;  // a damaged packet: the next ones may decode
        }
        // Releases the packet whether or not it was sent, as av_read_frame hands out a new
        // reference every time. The decoder keeps its own.
        av_packet_unref(s.packet);
    }

    AVFrame* p = s.picture;
    // Releases the picture's buffers on every way out from here, the error returns included.
    struct Unref {
        AVFrame* f;
        ~Unref() { av_frame_unref(f); }
    } unref{p};
    // Checked before anything is copied: the loops below use the size fixed in open() and would
    // read past the end of a smaller picture.
    if (p->width != s.coded_width || p->height != s.coded_height) {
        *problem = where + "the picture size changes from " + std::to_string(s.coded_width) + "x" +
                   std::to_string(s.coded_height) + " to " + std::to_string(p->width) + "x" +
                   std::to_string(p->height) + "; kemtrack tracks one size per run (cut the video where it changes)";
        return ReadResult::error;
    }
    Frame* const out = frame;
    // A turned video is first built in s.stored, and rotate_frame writes the caller's frame at the
    // end. From here on frame means whichever is being filled, and out is the caller's.
    if (s.rotation != 0) frame = &s.stored;
    frame->allocate(s.format, s.width, s.height);
    // The format of this very picture, which may differ from what the header announced.
    const int f = p->format;
    const int w = s.width, h = s.height;
    uint8_t* dst = frame->data.data();
    if (s.format == PixelFormat::nv12 && (is_yuv420(f) || f == AV_PIX_FMT_NV12)) {
        copy_rows(p->data[0], p->linesize[0], dst, w, w, h);
        // NV12 is w * h luma bytes followed by h / 2 rows of w bytes with U and V alternating. For
        // a 4x2 picture the luma takes bytes 0 to 7 and the chroma 8 to 11: U0 V0 U1 V1.
        uint8_t* uv = dst + static_cast<size_t>(w) * h;
        if (f == AV_PIX_FMT_NV12) {
            copy_rows(p->data[1], p->linesize[1], uv, w, w, h / 2);
        } else {
            // Planar 4:2:0 keeps U and V in separate planes of half width and height; they are
            // interleaved here without changing a sample.
            for (int r = 0; r < h / 2; ++r) {
                const uint8_t* u = p->data[1] + static_cast<ptrdiff_t>(r) * p->linesize[1];
                const uint8_t* v = p->data[2] + static_cast<ptrdiff_t>(r) * p->linesize[2];
                uint8_t* d = uv + static_cast<size_t>(r) * w;
                for (int c = 0; c < w / 2; ++c) {
                    d[2 * c] = u[c];
                    d[2 * c + 1] = v[c];
                }
            }
        }
    } else if (s.format == PixelFormat::yuy2 && (is_yuv422(f) || f == AV_PIX_FMT_YUYV422)) {
        if (f == AV_PIX_FMT_YUYV422) {
            copy_rows(p->data[0], p->linesize[0], dst, 2 * w, 2 * w, h);
        } else {
            // Packs two pixels into four bytes, Y0 U Y1 V, with one chroma pair shared by both.
            // Source chroma has a row for each luma row, so nothing is averaged.
            for (int r = 0; r < h; ++r) {
                const uint8_t* y = p->data[0] + static_cast<ptrdiff_t>(r) * p->linesize[0];
                const uint8_t* u = p->data[1] + static_cast<ptrdiff_t>(r) * p->linesize[1];
                const uint8_t* v = p->data[2] + static_cast<ptrdiff_t>(r) * p->linesize[2];
                uint8_t* d = dst + static_cast<size_t>(r) * 2 * w;
                for (int c = 0; c < w / 2; ++c) {
                    d[4 * c] = y[2 * c];
                    d[4 * c + 1] = u[c];
                    d[4 * c + 2] = y[2 * c + 1];
                    d[4 * c + 3] = v[c];
                }
            }
        }
    } else {
        const AVPixelFormat target = s.format == PixelFormat::nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUYV422;
        // The context is reused while the parameters stay the same and replaced when the picture's
        // format changes. Source and target sizes are equal, so this converts the format without
        // scaling, and an odd last column or row that was cut is left out.
        s.sws = sws_getCachedContext(s.sws, w, h, static_cast<AVPixelFormat>(f), w, h, target,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!s.sws) {
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f));
            *problem = where + "libswscale cannot convert " + (name ? name : "this pixel format") + " to " +
                       format_name(s.format);
            return ReadResult::error;
        }
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        // YUY2 is one packed plane of two bytes per pixel; NV12 needs a second plane, placed right
        // after the luma as in the direct copy.
        int strides[4] = {s.format == PixelFormat::nv12 ? w : 2 * w, 0, 0, 0};
        if (s.format == PixelFormat::nv12) {
            planes[1] = dst + static_cast<size_t>(w) * h;
            strides[1] = w;
        }
        sws_scale(s.sws, p->data, p->linesize, 0, h, planes, strides);
    }
    // Full range is signalled either by the colour range or by one of the J formats, which imply
    // it.
    frame->full_range = p->color_range == AVCOL_RANGE_JPEG || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P;
    const int64_t ts = p->best_effort_timestamp;
    const AVStream* st = s.fmt->streams[s.stream];
    if (ts == AV_NOPTS_VALUE) {
        // -1 stands for an unknown time; it also reaches last_time, where it turns off the
        // duration check at the end.
        frame->time = -1;
    } else {
        // Timestamps count in units of the stream's time base: with 1/90000, a timestamp of 93600
        // and a start of 3600 give 1.04 - 0.04 = 1 s.
        double t = static_cast<double>(ts) * av_q2d(st->time_base);
        if (s.camera) {
            // A camera's first frame becomes time 0, whatever its clock shows.
            if (s.first_time < 0) s.first_time = t;
            t -= s.first_time;
        } else if (st->start_time != AV_NOPTS_VALUE) {  // times count from the first frame shown
            t -= static_cast<double>(st->start_time) * av_q2d(st->time_base);
        } else if (s.fmt->start_time != AV_NOPTS_VALUE) {
            t -= static_cast<double>(s.fmt->start_time) / AV_TIME_BASE;
        }
        frame->time = t;
    }
    s.last_time = frame->time;
    ++s.decoded;
    // Range and time are already set on s.stored at this point, so the turn starts from a complete
    // frame.
    if (s.rotation != 0 && !rotate_frame(s.stored, s.rotation, out)) {
        *problem = where + "cannot turn the picture by " + std::to_string(s.rotation) + " degrees";
        return ReadResult::error;
    }
    return ReadResult::frame;
}

#else  // built without FFmpeg

bool have_video() { return false; }

// An empty State lets the constructor and destructor stay the same as in the FFmpeg build.
struct VideoSource::State {};
VideoSource::VideoSource() : s_(new State) {}
VideoSource::~VideoSource() = default;
int VideoSource::width() const { return 0; }
int VideoSource::height() const { return 0; }
PixelFormat VideoSource::format() const { return PixelFormat::nv12; }
long VideoSource::frame_count() const { return -1; }
bool VideoSource::cropped() const { return false; }
int VideoSource::rotation() const { return 0; }
void VideoSource::frame_rate(int* num, int* den) const { *num = *den = 0; }
std::string VideoSource::description() const { return {}; }
std::string VideoSource::ended_early() const { return {}; }
// Reports an end rather than an error, so *problem is left untouched.
ReadResult VideoSource::next(Frame*, std::string*) { return ReadResult::end; }
// Fails for every input, cameras and standard input included, and names the formats that work
// without FFmpeg.
bool VideoSource::open(const VideoRequest& request, std::string* problem) {
    *problem = (request.url == "-" ? std::string("standard input") : request.url) +
               ": kemtrack was built without FFmpeg, so it reads only .y4m, image folders and raw frames; "
               "convert with: ffmpeg -i INPUT -pix_fmt yuv420p out.y4m";
    return false;
}

#endif

}  // namespace kemtrack
