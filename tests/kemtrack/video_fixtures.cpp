/*
 * Turns a computed scene into a video file and decodes video files back into frames, so tests can
 * compare both with known boxes. Writing runs from the scene's raw picture through swscale, the
 * encoder and the muxer; one Encoder object holds the FFmpeg state for that whole path. The order
 * matters: encoder opened, stream parameters copied, header written, frames sent, encoder flushed,
 * trailer written. Reading goes through kemtrack's own VideoSource, and both directions report
 * failure through *problem.
 */
#include "video_fixtures.h"

#include "scene.h"
#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kemtrack_test {

namespace {

std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Owns the FFmpeg objects of one output file, so every early return in write_scene_video releases
// whatever exists by then. The stream is not freed separately because it belongs to oc.
struct Encoder {
    AVFormatContext* oc = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    AVFrame* pic = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    ~Encoder() {
        sws_freeContext(sws);
        av_packet_free(&pkt);
        av_frame_free(&pic);
        avcodec_free_context(&enc);
        // avformat_free_context does not close the output file, so this has to come first.
        if (oc && oc->pb) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
    // Sends one picture, or null to start the flush, then writes every packet that is ready.
    // EAGAIN (more input wanted) and EOF (flush complete) both count as success.
    bool drain(AVFrame* f, std::string* problem) {
        int rc = avcodec_send_frame(enc, f);
        if (rc < 0) return *problem = "send_frame: " + av_text(rc), false;
        while ((rc = avcodec_receive_packet(enc, pkt)) == 0) {
            // The muxer may have replaced the stream's time base while writing the header: with
            // 1/1000 units, frame 1 at 1/25 becomes 40.
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if ((rc = av_interleaved_write_frame(oc, pkt)) < 0) return *problem = "write: " + av_text(rc), false;
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? true : (*problem = av_text(rc), false);
    }
};

}  // namespace

std::vector<kemtrack::Box> write_scene_video(const std::string& path, const VideoRecipe& recipe, std::string* problem) {
    const AVPixelFormat pix = av_get_pix_fmt(recipe.pix_fmt.c_str());
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pix);
    // Chroma halved across but not down; yuv420p halves both and therefore takes the NV12 path.
    const bool planar422 = d && d->log2_chroma_w == 1 && d->log2_chroma_h == 0;  // 4:2:2 of any depth
    kem_scene::options o;
    o.fmt = planar422 ? kem_scene::format::yuy2 : kem_scene::format::nv12;
    o.width = recipe.width;
    o.height = recipe.height;
    o.object = {20.0f, 16.0f, 24.0f, 20.0f};
    o.vx = 1.0f;
    o.vy = 0.5f;
    kem_scene::scene scene(o);

    Encoder e;
    const AVCodec* codec = avcodec_find_encoder_by_name(recipe.encoder.c_str());
    if (!codec) return *problem = "no encoder " + recipe.encoder, std::vector<kemtrack::Box>();
    if (avformat_alloc_output_context2(&e.oc, nullptr, recipe.muxer.empty() ? nullptr : recipe.muxer.c_str(),
                                       path.c_str()) < 0)
        return *problem = "no muxer for " + path, std::vector<kemtrack::Box>();
    e.enc = avcodec_alloc_context3(codec);
    e.st = avformat_new_stream(e.oc, nullptr);
    e.pic = av_frame_alloc();
    e.pkt = av_packet_alloc();
    e.enc->width = recipe.width;
    e.enc->height = recipe.height;
    e.enc->pix_fmt = pix;
    // One tick is one frame at a fixed rate, or one millisecond when times are listed, matching
    // the pts set below.
    e.enc->time_base = recipe.times_ms.empty() ? AVRational{1, recipe.rate} : AVRational{1, 1000};
    e.enc->framerate = AVRational{recipe.rate, 1};
    e.enc->gop_size = 12;
    e.enc->thread_count = 1;
    // Such containers keep the codec headers apart from the packets, and the encoder must know
    // this before it is opened.
    if (e.oc->oformat->flags & AVFMT_GLOBALHEADER) e.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (!recipe.options.empty()) av_dict_parse_string(&opts, recipe.options.c_str(), "=", ":", 0);
    int rc = avcodec_open2(e.enc, codec, &opts);
    av_dict_free(&opts);
    if (rc < 0) return *problem = "open encoder: " + av_text(rc), std::vector<kemtrack::Box>();
    // Opening the encoder fills in its extradata, so copying any earlier would lose it.
    avcodec_parameters_from_context(e.st->codecpar, e.enc);
    e.st->time_base = e.enc->time_base;
    e.st->avg_frame_rate = AVRational{recipe.rate, 1};
    if (recipe.display_angle != 0) {
        uint8_t* m = av_stream_new_side_data(e.st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        if (!m) return *problem = "side data", std::vector<kemtrack::Box>();
        av_display_rotation_set(reinterpret_cast<int32_t*>(m), recipe.display_angle);
    }
    if ((rc = avio_open(&e.oc->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return *problem = "create: " + av_text(rc), std::vector<kemtrack::Box>();
    AVDictionary* mux = nullptr;
    if (recipe.faststart) av_dict_set(&mux, "movflags", "faststart", 0);
    rc = avformat_write_header(e.oc, &mux);
    av_dict_free(&mux);
    if (rc < 0) return *problem = "header: " + av_text(rc), std::vector<kemtrack::Box>();

    std::vector<kemtrack::Box> truth;
    for (int i = 0; i < recipe.frames; ++i) {
        kem_scene::frame f = scene.render(i);
        truth.push_back(kemtrack::Box{f.truth.x, f.truth.y, f.truth.width, f.truth.height});
        // The encoder may still hold the previous picture, so each frame gets a fresh buffer.
        // Unref also resets the format and size, hence setting them again.
        av_frame_unref(e.pic);
        e.pic->format = pix;
        e.pic->width = f.width;
        e.pic->height = f.height;
        if (av_frame_get_buffer(e.pic, 0) < 0) return *problem = "frame buffer", std::vector<kemtrack::Box>();
        const AVPixelFormat from = o.fmt == kem_scene::format::nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUYV422;
        e.sws = sws_getCachedContext(e.sws, f.width, f.height, from, f.width, f.height, pix, SWS_POINT, nullptr,
                                     nullptr, nullptr);
        // NV12 chroma follows the luma: at stride 96 and height 64 it starts at byte 6144. Packed
        // YUYV uses only the first plane.
        const uint8_t* planes[4] = {f.data.data(), f.data.data() + static_cast<size_t>(f.stride) * f.height, nullptr,
                                    nullptr};
        const int strides[4] = {f.stride, f.stride, 0, 0};
        sws_scale(e.sws, planes, strides, 0, f.height, e.pic->data, e.pic->linesize);
        // A non-empty times_ms needs an entry for each frame.
        e.pic->pts = recipe.times_ms.empty() ? i : recipe.times_ms[static_cast<size_t>(i)];
        if (!e.drain(e.pic, problem)) return {};
    }
    // Delivers packets the encoder held back, which must precede the trailer.
    if (!e.drain(nullptr, problem)) return {};
    if ((rc = av_write_trailer(e.oc)) < 0) return *problem = "trailer: " + av_text(rc), std::vector<kemtrack::Box>();
    return truth;
}

// Frames are appended to out, which should start empty; after a failure it keeps those already
// decoded.
bool read_video(const std::string& path, DecodedVideo* out, std::string* problem) {
    kemtrack::VideoSource source;
    kemtrack::VideoRequest request;
    request.url = path;
    if (!source.open(request, problem)) return false;
    out->width = source.width();
    out->height = source.height();
    out->listed_frames = source.frame_count();
    out->description = source.description();
    kemtrack::Frame f;
    for (;;) {
        kemtrack::ReadResult r = source.next(&f, problem);
        if (r == kemtrack::ReadResult::error) return false;
        if (r == kemtrack::ReadResult::end) break;
        out->frames.push_back(f);
    }
    // A truncated file can still reach a normal end, so a non-empty ended_early() text turns that
    // into failure.
    return source.ended_early().empty() || (*problem = source.ended_early(), false);
}

}  // namespace kemtrack_test
