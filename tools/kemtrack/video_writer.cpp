#include "video_writer.h"

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg_log.h"

#if KEMTRACK_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

namespace kemtrack {

#if KEMTRACK_HAVE_FFMPEG

namespace {

std::string av_error(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    std::string text = buf;
    const std::string said = ffmpeg_last_error();
    // The code's general text often says little, so the last logged message is added in brackets
    // unless it is empty or the same text.
    if (!said.empty() && said != text) text += " (" + said + ")";
    return text;
}

// A null codec counts as not software, so lookup results can be passed unchecked.
bool software(const AVCodec* c) { return c && !(c->capabilities & AV_CODEC_CAP_HARDWARE); }

// The first software encoder for a codec.
const AVCodec* encoder_for(AVCodecID id) {
    // The iterator's opaque cursor; it must start as null, and codecs then come in the library's
    // registration order.
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it))
        if (c->id == id && av_codec_is_encoder(c) && software(c) && !(c->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            return c;
    return nullptr;
}

// Whether the container holds the codec. Some muxers (MPEG-TS, MPEG-PS)
// cannot be asked: they hold their own default, and MPEG-TS holds H.264.
bool holds(const AVOutputFormat* of, AVCodecID id) {
    const int answer = avformat_query_codec(of, id, FF_COMPLIANCE_NORMAL);
    if (answer >= 0) return answer == 1;
    return id == of->video_codec || (id == AV_CODEC_ID_H264 && std::strcmp(of->name, "mpegts") == 0);
}

const AVCodec* default_encoder(const AVOutputFormat* of) {
    const AVCodecID preferred[] = {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_VP9, AV_CODEC_ID_VP8,
                                   AV_CODEC_ID_AV1};
    for (AVCodecID id : preferred) {
        if (!holds(of, id)) continue;
        if (id == AV_CODEC_ID_H264) {
            const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
            if (x264) return x264;
        }
        if (const AVCodec* c = encoder_for(id)) return c;
    }
    return encoder_for(of->video_codec);
}

}  // namespace

bool is_video_file_name(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: in "run.1/out" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const AVOutputFormat* of = av_guess_format(nullptr, path.c_str(), nullptr);
    // image2 writes numbered still pictures, and AVFMT_NOFILE muxers do not write through an
    // ordinary file, so neither counts as a video file.
    return of && of->video_codec != AV_CODEC_ID_NONE && std::strcmp(of->name, "image2") != 0 &&
           !(of->flags & AVFMT_NOFILE);
}

struct VideoWriter::State {
    std::string path;
    AVFormatContext* oc = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int64_t next_pts = 0;  // the least pts the next frame may have
    double step = 0.04;    // seconds per frame at the nominal rate
    double origin = -1;    // time of the first frame written: pts 0
    // These three flags record how far the file got, and the destructor decides from them what to
    // finish, close and delete.
    bool file_open = false;
    bool header_written = false;
    bool closed = false;

    // Frames reach the encoder on a thread of their own, so that encoding
    // overlaps reading and tracking (libvpx, for one, encodes a whole frame
    // inside the call). write() queues a copy and waits only while the queue
    // is full; the thread's first failure comes back from the next write or
    // from close.
    static constexpr size_t kQueued = 4;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Frame> queue;   // waiting for the encoder
    std::vector<Frame> spare;  // encoded ones, their buffers reused
    bool stopping = false;
    std::string failure;

    ~State() {
        stop(true);
        if (header_written && !closed) av_write_trailer(oc);
        if (oc && file_open) avio_closep(&oc->pb);
        if (file_open && !closed) ::unlink(path.c_str());
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&enc);
        avformat_free_context(oc);
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            Frame frame = std::move(queue.front());
            queue.pop_front();
            const bool skip = !failure.empty();
            lock.unlock();
            std::string problem;
            const bool ok = skip || put(frame, &problem);
            lock.lock();
            if (!ok) failure = problem;
            spare.push_back(std::move(frame));
            changed.notify_all();
        }
    }

    // Ends the thread once it has encoded what is queued, or at once
    // (dropping the queue) when abandoning the file.
    void stop(bool abandon) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (abandon) queue.clear();
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
    }

    // Converts one frame for the encoder, gives it its time and encodes it.
    bool put(const Frame& frame, std::string* problem) {
        const AVPixelFormat from = frame.format == PixelFormat::nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUYV422;
        sws = sws_getCachedContext(sws, frame.width, frame.height, from, enc->width, enc->height, enc->pix_fmt,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!sws) {
            *problem = path + ": libswscale cannot convert the frames for the encoder";
            return false;
        }
        int rc = av_frame_make_writable(picture);
        if (rc < 0) {
            *problem = path + ": " + av_error(rc);
            return false;
        }
        const uint8_t* planes[4] = {frame.data.data(), nullptr, nullptr, nullptr};
        int strides[4] = {frame.stride(), 0, 0, 0};
        if (frame.format == PixelFormat::nv12) {
            planes[1] = frame.data.data() + static_cast<size_t>(frame.width) * frame.height;
            strides[1] = frame.width;
        }
        sws_scale(sws, planes, strides, 0, frame.height, picture->data, picture->linesize);
        // The frame's own time when it has one and it comes after the last one;
        // else one nominal frame on.
        if (origin < 0 && frame.time >= 0) origin = frame.time;
        const double ticks = 1.0 / av_q2d(enc->time_base);  // per second
        int64_t pts = frame.time >= 0 ? static_cast<int64_t>((frame.time - origin) * ticks + 0.5) : -1;
        if (pts < next_pts) pts = next_pts == 0 ? 0 : next_pts - 1 + static_cast<int64_t>(step * ticks + 0.5);
        if (pts < next_pts) pts = next_pts;
        picture->pts = pts;
        next_pts = pts + 1;
        return encode(picture, problem);
    }

    // Sends frame (nullptr: the end) and writes every packet it gives back.
    bool encode(AVFrame* frame, std::string* problem) {
        int rc = avcodec_send_frame(enc, frame);
        if (rc < 0) {
            *problem = path + ": encoding failed: " + av_error(rc);
            return false;
        }
        // Draining until the encoder asks for more input leaves room for the next send, so EAGAIN
        // from avcodec_send_frame() needs no handling. One frame may give no packet or several.
        for (;;) {
            rc = avcodec_receive_packet(enc, packet);
            // EAGAIN ends an ordinary call; EOF ends the flush started by a null frame.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                *problem = path + ": encoding failed: " + av_error(rc);
                return false;
            }
            // The muxer may replace the stream's time base when it writes the header, so packets
            // are converted from the encoder's milliseconds to whatever it chose.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This takes over the packet's reference and leaves the packet blank, so the same one
            // can be received into again.
            rc = av_interleaved_write_frame(oc, packet);
            if (rc < 0) {
                *problem = path + ": write error: " + av_error(rc);
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() : s_(new State) {}
// Defined here because unique_ptr needs the complete State type to delete it.
VideoWriter::~VideoWriter() = default;

std::string VideoWriter::encoder() const { return s_->enc && s_->enc->codec ? s_->enc->codec->name : ""; }

bool VideoWriter::open(const std::string& path, const VideoSettings& settings, std::string* problem) {
    State& s = *s_;
    s.path = path;
    ffmpeg_clear_last_error();
    int rc = avformat_alloc_output_context2(&s.oc, nullptr, nullptr, path.c_str());
    if (rc < 0 || !s.oc) {
        *problem = path + ": cannot tell the container from the name; end it in .mp4, .mkv, .webm, .y4m, or give a "
                          "folder for PNG images";
        return false;
    }
    const AVCodec* codec = nullptr;
    if (!settings.codec.empty()) {
        codec = avcodec_find_encoder_by_name(settings.codec.c_str());
        if (!codec) {
            const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(settings.codec.c_str());
            if (d) codec = encoder_for(d->id);
        }
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
            *problem = "--codec " + settings.codec + ": this FFmpeg has no such video encoder (try libx264, mpeg4 or "
                       "libvpx-vp9; ffmpeg -encoders lists them)";
            return false;
        }
        if (avformat_query_codec(s.oc->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            *problem = path + ": a " + s.oc->oformat->name + " file cannot hold " + avcodec_get_name(codec->id) +
                       " video; choose another --codec or another extension (.mkv holds most)";
            return false;
        }
    } else {
        codec = default_encoder(s.oc->oformat);
        if (!codec) {
            *problem = path + ": this FFmpeg has no encoder for a " + s.oc->oformat->name +
                       " file; use .mp4, .mkv or .y4m";
            return false;
        }
    }
    s.enc = avcodec_alloc_context3(codec);
    s.stream = avformat_new_stream(s.oc, nullptr);
    s.picture = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.enc || !s.stream || !s.picture || !s.packet) {
        *problem = path + ": out of memory";
        return false;
    }
    AVRational rate{settings.rate_num, settings.rate_den};
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    s.enc->width = settings.width;
    s.enc->height = settings.height;
    // Milliseconds: the source's own frame times fit, variable rates included.
    // An encoder bound to a list of frame rates (MPEG-1/2) counts in frames
    // of the listed rate nearest the source's, and AVI, whose index counts
    // frames at its time base, in frames of the source's rate.
    s.enc->time_base = AVRational{1, 1000};
    if (codec->supported_framerates)
        rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    if (codec->supported_framerates || std::strcmp(s.oc->oformat->name, "avi") == 0) s.enc->time_base = av_inv_q(rate);
    s.step = av_q2d(av_inv_q(rate));
    s.enc->framerate = rate;
    s.enc->color_range = settings.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // A few encoder threads: libx264 keeps frames per thread, and at 1080p
    // one per core of a large machine costs most of a gigabyte.
    s.enc->thread_count = 6;
    s.enc->gop_size = 50;
    // The encoder's own 4:2:0 planar format when it has one (what players take).
    s.enc->pix_fmt = AV_PIX_FMT_NONE;
    if (codec->pix_fmts) {
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == AV_PIX_FMT_YUV420P) s.enc->pix_fmt = *f;
        if (s.enc->pix_fmt == AV_PIX_FMT_NONE) s.enc->pix_fmt = codec->pix_fmts[0];
    } else {
        s.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    }
    if (std::strcmp(codec->name, "libx264") == 0) {
        av_opt_set(s.enc->priv_data, "preset", "veryfast", 0);
        av_opt_set(s.enc->priv_data, "crf", "20", 0);
    } else if (codec->id == AV_CODEC_ID_MPEG4 || codec->id == AV_CODEC_ID_MPEG2VIDEO ||
               codec->id == AV_CODEC_ID_MPEG1VIDEO) {
        s.enc->flags |= AV_CODEC_FLAG_QSCALE;
        s.enc->global_quality = FF_QP2LAMBDA * 3;
    } else if (std::strcmp(codec->name, "libvpx-vp9") == 0) {
        // libvpx's defaults (good quality, one thread per frame) take tens of
        // times H.264's time; real-time settings with row threads come close.
        av_opt_set(s.enc->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(s.enc->priv_data, "cpu-used", 8, 0);
        av_opt_set_int(s.enc->priv_data, "row-mt", 1, 0);
        av_opt_set_int(s.enc->priv_data, "lag-in-frames", 0, 0);
        av_opt_set_int(s.enc->priv_data, "crf", 30, 0);
        s.enc->bit_rate = 0;
    }
    if (s.oc->oformat->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(s.enc, codec, nullptr);
    if (rc < 0) {
        *problem = path + ": cannot start the " + codec->name + " encoder at " + std::to_string(settings.width) + "x" +
                   std::to_string(settings.height) + ": " + av_error(rc) +
                   (settings.codec.empty() ? "; use .mp4, .mkv, .webm or .y4m, or choose an encoder with --codec"
                                           : "");
        return false;
    }
    rc = avcodec_parameters_from_context(s.stream->codecpar, s.enc);
    s.stream->time_base = s.enc->time_base;
    s.stream->avg_frame_rate = rate;
    if (rc >= 0) {
        s.picture->format = s.enc->pix_fmt;
        s.picture->width = settings.width;
        s.picture->height = settings.height;
        rc = av_frame_get_buffer(s.picture, 0);
    }
    if (rc < 0) {
        *problem = path + ": cannot set up the encoder: " + av_error(rc);
        return false;
    }
    rc = avio_open(&s.oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        *problem = path + ": cannot create: " + av_error(rc);
        return false;
    }
    s.file_open = true;
    rc = avformat_write_header(s.oc, nullptr);
    if (rc < 0) {
        *problem = path + ": cannot write the header: " + av_error(rc);
        return false;
    }
    s.header_written = true;
    return true;
}

bool VideoWriter::write(const Frame& frame, std::string* problem) {
    State& s = *s_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.worker.joinable()) s.worker = std::thread(&State::run, &s);
    s.changed.wait(lock, [&] { return !s.failure.empty() || s.queue.size() < State::kQueued; });
    if (!s.failure.empty()) {
        *problem = s.failure;
        return false;
    }
    Frame copy;
    if (!s.spare.empty()) {
        copy = std::move(s.spare.back());
        s.spare.pop_back();
    }
    copy = frame;  // into the reused buffer
    s.queue.push_back(std::move(copy));
    s.changed.notify_all();
    return true;
}

bool VideoWriter::close(std::string* problem) {
    State& s = *s_;
    s.stop(false);
    if (!s.failure.empty()) {
        *problem = s.failure;
        return false;
    }
    if (!s.encode(nullptr, problem)) return false;
    int rc = av_write_trailer(s.oc);
    s.header_written = false;
    if (rc < 0) {
        *problem = s.path + ": cannot finish the file: " + av_error(rc);
        return false;
    }
    rc = avio_closep(&s.oc->pb);
    s.file_open = false;
    if (rc < 0) {
        ::unlink(s.path.c_str());
        *problem = s.path + ": write error: " + av_error(rc);
        return false;
    }
    s.closed = true;
    return true;
}

#else  // built without FFmpeg

bool is_video_file_name(const std::string& path) {
    // The match is case-sensitive, and a name that is nothing but the extension does not count.
    for (const char* ext : {".mp4", ".mkv", ".webm", ".mov", ".avi", ".m4v"})
        if (path.size() > std::strlen(ext) &&
            path.compare(path.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}
// Empty, but unique_ptr still needs a complete type.
struct VideoWriter::State {};
VideoWriter::VideoWriter() : s_(new State) {}
VideoWriter::~VideoWriter() = default;
std::string VideoWriter::encoder() const { return {}; }
bool VideoWriter::open(const std::string& path, const VideoSettings&, std::string* problem) {
    *problem = path + ": kemtrack was built without FFmpeg; render to a .y4m file or a folder of PNG images";
    return false;
}
bool VideoWriter::write(const Frame&, std::string*) { return false; }
bool VideoWriter::close(std::string*) { return false; }

#endif

}  // namespace kemtrack
