/* kemtracker under GStreamer's check framework: the element's boxes (in its
 * region-of-interest metas and its kem-track messages) against the library's
 * own calls on the same frames, frames with padding, a decoded H.264 file,
 * changes while playing, drawing, bad input. Run with GST_TRACERS=leaks, which
 * makes any leaked GStreamer object a failure. */
#include <string.h>

#include <gst/app/gstappsink.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <kem/kem.h>

#include "redetection_frames.h"

/* The box of the videotestsrc ball in its first 320x240 frame (the ball's
 * pixels span 142..178 x 102..138). */
#define BALL_BOX "140,100,40,40"
/* The same box as BALL_BOX written as corners: 140 + 40 = 180 and 100 + 40 = 140, with right and
   bottom one past the last pixel. The two must change together, as the element gets the text and
   the C API gets this. */
static const kem_rect ball_rect = {140, 100, 180, 140};

/* One tracking result in the form in which the element's metas, its messages and the C API are
   compared. test_seed compares whole arrays of these with memcmp, which works because the six
   fields are all of int size and leave no padding. */
typedef struct {
    int x, y, w, h;
    gboolean tracked;
    int confidence;
} Track;

static Track track_of_rect(const kem_rect* r, gboolean tracked, int confidence) {
    Track t = {r->left, r->top, r->right - r->left, r->bottom - r->top, tracked, confidence};
    return t;
}

/* Exact equality with no tolerance: the element has to give the very numbers of the library. a is
   the result under test and b the expected one, in the order in which the failure text prints
   them. */
static void assert_same_track(const Track* a, const Track* b, const char* what, guint frame) {
    fail_unless(a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h && a->tracked == b->tracked &&
                    a->confidence == b->confidence,
                "%s, frame %u: %d,%d,%d,%d tracked %d confidence %d, expected %d,%d,%d,%d tracked %d confidence %d",
                what, frame, a->x, a->y, a->w, a->h, a->tracked, a->confidence, b->x, b->y, b->w, b->h, b->tracked,
                b->confidence);
}

/* The element's result on a buffer, from its region-of-interest meta (the
 * only one of type "kem"). */
static gboolean track_of_meta(GstBuffer* buf, Track* t) {
    gpointer state = NULL;
    GstMeta* m;
    int found = 0;
    while ((m = gst_buffer_iterate_meta_filtered(buf, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE))) {
        GstVideoRegionOfInterestMeta* roi = (GstVideoRegionOfInterestMeta*)m;
        /* Other elements may attach regions of interest of their own, so those with another type
           are passed over. Quarks are integers, so the types compare without strcmp. */
        if (roi->roi_type != g_quark_from_static_string("kem")) continue;
        GstStructure* s = gst_video_region_of_interest_meta_get_param(roi, "kem-track");
        fail_unless(s != NULL, "kem meta without its kem-track parameter");
        t->x = (int)roi->x;
        t->y = (int)roi->y;
        t->w = (int)roi->w;
        t->h = (int)roi->h;
        fail_unless(gst_structure_get_boolean(s, "tracked", &t->tracked));
        fail_unless(gst_structure_get_int(s, "confidence", &t->confidence));
        ++found;
    }
    /* A second result on one buffer would leave it open which one counts, so it fails. With none,
       t is left untouched and the caller gets FALSE, which some tests ask for. */
    fail_unless(found <= 1, "%d kem metas on one buffer", found);
    return found == 1;
}

typedef struct {
    Track track;
    guint64 pts, running_time;
} Message;

/* Every kem-track message waiting on the bus, in order; an error there fails. */
static GArray* pop_messages(GstBus* bus) {
    GArray* out = g_array_new(FALSE, TRUE, sizeof(Message));
    GstMessage* msg;
    /* Popping with a filter throws away the waiting messages of other types, warnings included, so
       look for a warning with pop_problem before calling this. */
    while ((msg = gst_bus_pop_filtered(bus, (GstMessageType)(GST_MESSAGE_ELEMENT | GST_MESSAGE_ERROR)))) {
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = NULL;
            gst_message_parse_error(msg, &err, NULL);
            fail("error on the bus: %s", err->message);
        }
        const GstStructure* s = gst_message_get_structure(msg);
        if (gst_structure_has_name(s, "kem-track")) {
            Message m;
            fail_unless(gst_structure_get(s, "x", G_TYPE_INT, &m.track.x, "y", G_TYPE_INT, &m.track.y, "width",
                                          G_TYPE_INT, &m.track.w, "height", G_TYPE_INT, &m.track.h, "tracked",
                                          G_TYPE_BOOLEAN, &m.track.tracked, "confidence", G_TYPE_INT,
                                          &m.track.confidence, "pts", G_TYPE_UINT64, &m.pts, "running-time",
                                          G_TYPE_UINT64, &m.running_time, NULL),
                        "incomplete kem-track message");
            g_array_append_val(out, m);
        }
        gst_message_unref(msg);
    }
    return out;
}

/* The first warning or error on the bus (NULL when none), its text in *text. */
static GstMessage* pop_problem(GstBus* bus, GstMessageType type, gchar** text) {
    /* As in pop_messages, waiting messages of other types are dropped. The caller owns the
       returned message and the text; with no message *text keeps its old value, so callers set it
       to NULL first. */
    GstMessage* msg = gst_bus_pop_filtered(bus, type);
    if (!msg) return NULL;
    GError* err = NULL;
    if (type == GST_MESSAGE_WARNING)
        gst_message_parse_warning(msg, &err, NULL);
    else
        gst_message_parse_error(msg, &err, NULL);
    *text = g_strdup(err->message);
    g_error_free(err);
    return msg;
}

/* The library's view of a buffer: its frame copied into packed planes (the
 * layout of GStreamer's default strides for these sizes). */
typedef struct {
    /* Owns the memory that image.data points into. The frame stays mapped from pack to unpack, so
       the image may be used between those two calls and not after. */
    GstBuffer* buf;
    GstVideoFrame frame;
    kem_image image;
} Packed;

static void pack(Packed* p, GstBuffer* buf, const GstVideoInfo* info) {
    GstVideoInfo packed;
    GstVideoFrame src;
    const gboolean nv12 = GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_NV12;
    const int w = GST_VIDEO_INFO_WIDTH(info), h = GST_VIDEO_INFO_HEIGHT(info);
    gst_video_info_set_format(&packed, GST_VIDEO_INFO_FORMAT(info), w, h);
    /* GStreamer rounds default strides up to a multiple of 4, so a width of 322 would get 324
       bytes per NV12 row. This check keeps to sizes whose rows are already tight, such as 320,
       with 320 bytes in NV12 and 640 in YUY2. */
    fail_unless(GST_VIDEO_INFO_PLANE_STRIDE(&packed, 0) == (nv12 ? w : 2 * w));
    p->buf = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&packed), NULL);
    /* Mapping goes by the buffer's GstVideoMeta when it has one, so padded frames are read with
       their own strides, and the copy below drops the padding row by row. */
    fail_unless(gst_video_frame_map(&src, info, buf, GST_MAP_READ));
    fail_unless(gst_video_frame_map(&p->frame, &packed, p->buf, GST_MAP_READWRITE));
    fail_unless(gst_video_frame_copy(&p->frame, &src));
    gst_video_frame_unmap(&src);
    p->image.data = GST_VIDEO_FRAME_PLANE_DATA(&p->frame, 0);
    p->image.size = (uint32_t)(nv12 ? w * h * 3 / 2 : 2 * w * h);
    p->image.width = w;
    p->image.height = h;
    p->image.format = nv12 ? kem_image_format_nv12 : kem_image_format_yuy2;
    p->image.stride = GST_VIDEO_INFO_PLANE_STRIDE(&packed, 0);
    p->image.rotation = 0;
}

static void unpack(Packed* p) {
    gst_video_frame_unmap(&p->frame);
    gst_buffer_unref(p->buf);
}

/* The C API on the same frame: registers start (after removing any object,
 * the draws started from srand48(seed)'s state, or a fresh process's for a
 * negative seed) and reports it as the element does, or tracks. */
static Track reference_step_seeded(kem_object_tracking_internal* handle, GstBuffer* buf, const GstVideoInfo* info,
                                   const kem_rect* start, gint64 seed) {
    Packed p;
    Track t;
    pack(&p, buf, info);
    if (start) {
        /* srand48 keeps 0x330E in the low 16 bits of the 48-bit state and the seed's low 32 bits
           above it, and state[0] is the lowest word: 0x421234 becomes 0x330E, 0x1234, 0x0042. A
           negative seed gives three zeros. */
        const unsigned short state[3] = {seed < 0 ? 0 : 0x330E, seed < 0 ? 0 : (unsigned short)(seed & 0xFFFF),
                                         seed < 0 ? 0 : (unsigned short)((seed >> 16) & 0xFFFF)};
        fail_unless(kem_object_tracking_reset(handle) == kem_success);
        fail_unless(kem_object_tracking_set_random_state(handle, state) == kem_success);
        fail_unless(kem_object_tracking_add_object(handle, &p.image, start) == kem_success);
        /* The frame that registers is not tracked, so its expected result is the start box itself,
           tracked with confidence 100; ball_rect gives 140,100,40,40. */
        t = track_of_rect(start, TRUE, 100);
    } else {
        kem_object_tracking_result r;
        fail_unless(kem_object_tracking_run(handle, &p.image, &r, 1) == 1);
        t = track_of_rect(&r.rect, r.is_tracked != 0, r.confidence);
    }
    unpack(&p);
    return t;
}

static Track reference_step(kem_object_tracking_internal* handle, GstBuffer* buf, const GstVideoInfo* info,
                            const kem_rect* start) {
    /* Seed -1 stands for an element whose seed property was left alone, the case in the tests
       other than test_seed. */
    return reference_step_seeded(handle, buf, info, start, -1);
}

static kem_object_tracking_internal* reference_new_in(int mode) {
    kem_object_tracking_internal* handle = NULL;
    fail_unless(kem_object_tracking_create(NULL, &handle) == kem_success);
    /* The mode is set before any object exists; test_box_while_playing changes it later, just
       before registering again. The caller destroys the handle. */
    fail_unless(kem_object_tracking_set_mode(handle, mode) == kem_success);
    return handle;
}

/* Tests that leave the element's mode alone compare with this handle, so they also depend on
   classic being the element's default. */
static kem_object_tracking_internal* reference_new(void) { return reference_new_in(kem_tracking_mode_classic); }

/* The centre of the ball (the bright luma pixels) in a frame. */
static void ball_centre(GstBuffer* buf, const GstVideoInfo* info, int* cx, int* cy) {
    GstVideoFrame f;
    fail_unless(gst_video_frame_map(&f, info, buf, GST_MAP_READ));
    const guint8* y0 = GST_VIDEO_FRAME_COMP_DATA(&f, 0);
    /* The pixel step is 1 byte for NV12 and 2 for YUY2, where luma and chroma bytes alternate, so
       the same loop reads the luma of both. */
    const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&f, 0), step = GST_VIDEO_FRAME_COMP_PSTRIDE(&f, 0);
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&f); ++y)
        for (int x = 0; x < GST_VIDEO_FRAME_WIDTH(&f); ++x)
            if (y0[y * stride + x * step] > 160) {
                sx += x;
                sy += y;
                ++n;
            }
    gst_video_frame_unmap(&f);
    fail_unless(n > 0, "no ball in the frame");
    *cx = (int)(sx / n);
    *cy = (int)(sy / n);
}

static void assert_follows_ball(const Track* t, GstBuffer* buf, const GstVideoInfo* info, guint frame) {
    /* A check that does not depend on the library: element and reference could agree on a box that
       has lost the ball, and this would still fail. The ball's centre needs to lie in the box,
       right and bottom edges excluded. */
    int cx, cy;
    ball_centre(buf, info, &cx, &cy);
    fail_unless(t->tracked && cx >= t->x && cx < t->x + t->w && cy >= t->y && cy < t->y + t->h,
                "frame %u: the ball's centre %d,%d is outside the box %d,%d,%d,%d", frame, cx, cy, t->x, t->y, t->w,
                t->h);
}

/* The next sample, or NULL at the end of the stream; an error in the pipeline,
 * or no sample for half a minute, fails instead of waiting. */
static GstSample* next_sample(GstElement* pipeline, GstElement* sink) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND);
    /* The pull returns NULL both at the end of the stream and on timeout, so the end is asked for
       separately. */
    if (sample || gst_app_sink_is_eos(GST_APP_SINK(sink))) return sample;
    GstBus* bus = gst_element_get_bus(pipeline);
    /* Reached only when the test is about to fail, so it does no harm that this pop drops the
       kem-track messages check_pipeline_against_c_api would collect at the end. */
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    GError* err = NULL;
    if (msg) gst_message_parse_error(msg, &err, NULL);
    fail("the pipeline stopped: %s", err ? err->message : "no frame for 30 s");
    return NULL;
}

static gchar* ball_caps(const char* format, int width, int height) {
    return g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=25/1", format, width, height);
}

/* n frames of videotestsrc's moving ball, each in memory of its own; made at
 * 320x240 and scaled when scaled is set (the ball itself keeps its size in
 * videotestsrc's own frames of other sizes). */
static GPtrArray* ball_frames_from(const char* format, int width, int height, int n, gboolean scaled) {
    gchar* caps = ball_caps(format, width, height);
    /* With scaled set, the fixed 320x240 caps come right after the source and the conversion
       follows, so the ball grows or shrinks with the picture and moves as in the unscaled frames. */
    gchar* launch = g_strdup_printf(
        "videotestsrc pattern=ball num-buffers=%d ! %s%s ! appsink name=sink sync=false", n,
        scaled ? "video/x-raw,width=320,height=240,framerate=25/1 ! videoscale ! videoconvert ! " : "", caps);
    GstElement* pipeline = gst_parse_launch(launch, NULL);
    fail_unless(pipeline != NULL);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GPtrArray* frames = g_ptr_array_new_with_free_func((GDestroyNotify)gst_buffer_unref);
    fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    GstSample* sample;
    while ((sample = next_sample(pipeline, sink))) {
        /* A deep copy, because the sample's buffer goes away with the sample or back to a pool,
           while the tests use the frames after the pipeline is gone. */
        g_ptr_array_add(frames, gst_buffer_copy_deep(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    g_free(launch);
    g_free(caps);
    fail_unless(frames->len == (guint)n);
    return frames;
}

static GPtrArray* ball_frames(const char* format, int width, int height, int n) {
    return ball_frames_from(format, width, height, n, FALSE);
}

/* kemtracker in a harness, with a bus of its own for its messages. */
static GstHarness* tracker_harness(const char* caps, const char* box, GstBus** bus) {
    GstHarness* h = gst_harness_new("kemtracker");
    *bus = gst_bus_new();
    /* Outside a pipeline nothing gives the element a bus, and without one its messages would be
       dropped. */
    gst_element_set_bus(h->element, *bus);
    /* With box NULL the element starts without an object, so a test can set box-format first or
       check that no box gives no result. */
    if (box) g_object_set(h->element, "box", box, NULL);
    gst_harness_set_src_caps_str(h, caps);
    return h;
}

static void harness_free(GstHarness* h, GstBus* bus) {
    /* The element lets go of the bus first, then goes itself, and the last reference to the bus is
       dropped here; a reference left over would count as a leak under the tracer. */
    gst_element_set_bus(h->element, NULL);
    gst_harness_teardown(h);
    gst_object_unref(bus);
}

/* Pushes a copy of frame, returns the element's output and its result. */
static GstBuffer* push_frame(GstHarness* h, GstBuffer* frame, Track* t) {
    /* gst_harness_push takes ownership of the buffer, and the element may write metas or drawing
       into it, so it gets a deep copy; the caller's frame stays unmarked for the reference and for
       a second harness. */
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_copy_deep(frame)), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h);
    fail_unless(out != NULL);
    if (t) fail_unless(track_of_meta(out, t), "no kem meta on a tracked frame");
    return out;
}

static void video_info_of(const char* caps_text, GstVideoInfo* info) {
    GstCaps* caps = gst_caps_from_string(caps_text);
    fail_unless(gst_video_info_from_caps(info, caps));
    gst_caps_unref(caps);
}

/* Runs a launch line ending in "appsink name=sink" to the end of the stream and
 * checks every frame: meta, message and the C API's result agree, and the box
 * holds the ball. */
static void check_pipeline_against_c_api(const char* launch, const kem_rect* start, int mode) {
    GstElement* pipeline = gst_parse_launch(launch, NULL);
    fail_unless(pipeline != NULL, "cannot build %s", launch);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus* bus = gst_element_get_bus(pipeline);
    /* The reference advances on the element's own output buffers, one step per sample. This needs
       draw to be off, since drawn pixels would change what the reference sees. */
    kem_object_tracking_internal* ref = reference_new_in(mode);
    GArray* metas = g_array_new(FALSE, TRUE, sizeof(Message));
    fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    GstSample* sample;
    guint n = 0;
    while ((sample = next_sample(pipeline, sink))) {
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        fail_unless(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        Message m;
        fail_unless(track_of_meta(buf, &m.track), "frame %u without a kem meta", n);
        m.pts = GST_BUFFER_PTS(buf);
        m.running_time = gst_segment_to_running_time(gst_sample_get_segment(sample), GST_FORMAT_TIME, m.pts);
        const Track expected = reference_step(ref, buf, &info, n == 0 ? start : NULL);
        assert_same_track(&m.track, &expected, "meta against the C API", n);
        assert_follows_ball(&m.track, buf, &info, n);
        g_array_append_val(metas, m);
        gst_sample_unref(sample);
        ++n;
    }
    /* After the end of the stream every frame has passed the element, so the number of messages
       can be held against the number of samples. */
    GArray* messages = pop_messages(bus);
    fail_unless(n >= 20, "%u frames", n);
    fail_unless_equals_int(messages->len, n);
    for (guint i = 0; i < n; ++i) {
        const Message* a = &g_array_index(messages, Message, i);
        const Message* b = &g_array_index(metas, Message, i);
        assert_same_track(&a->track, &b->track, "message against meta", i);
        fail_unless(a->pts == b->pts && a->running_time == b->running_time, "frame %u: times %" G_GUINT64_FORMAT
                    ", %" G_GUINT64_FORMAT " against %" G_GUINT64_FORMAT ", %" G_GUINT64_FORMAT, i, a->pts,
                    a->running_time, b->pts, b->running_time);
    }
    g_array_unref(messages);
    g_array_unref(metas);
    kem_object_tracking_destroy(ref);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

/* The order matters: test_draw takes index 0 to be NV12, and test_same_as_c_api splits its loop
   index over this list and modes. */
static const char* const formats[] = {"NV12", "YUY2"};

static const char* const modes[] = {"classic", "accurate"};

/* Each format in each mode. */
GST_START_TEST(test_same_as_c_api) {
    /* The loop index counts 0 to 3 with the format changing fastest, so 3 is YUY2 in accurate
       mode. */
    const int format = __i__ % 2, mode = __i__ / 2;
    /* Starting at 1 s, so that running time and timestamps are checked apart
     * from the frame numbers. */
    gchar* launch = g_strdup_printf(
        "videotestsrc pattern=ball num-buffers=40 timestamp-offset=1000000000 ! "
        "video/x-raw,format=%s,width=320,height=240,framerate=25/1 ! kemtracker box=" BALL_BOX " mode=%s ! "
        "appsink name=sink sync=false",
        formats[format], modes[mode]);
    check_pipeline_against_c_api(launch, &ball_rect,
                                 mode == 0 ? kem_tracking_mode_classic : kem_tracking_mode_accurate);
    g_free(launch);
}
GST_END_TEST;

GST_START_TEST(test_h264_file) {
    /* kemtracker_suite adds this test only when the variable is set. The clip has to open with the
       ball at BALL_BOX, because the start box is the same as for videotestsrc. */
    const gchar* clip = g_getenv("KEM_GST_CLIP");
    fail_unless(clip != NULL, "KEM_GST_CLIP names the generated H.264 clip");
    gchar* launch = g_strdup_printf(
        "filesrc location=\"%s\" ! decodebin ! videoconvert ! video/x-raw,format=NV12 ! kemtracker box=" BALL_BOX
        " ! appsink name=sink sync=false",
        clip);
    check_pipeline_against_c_api(launch, &ball_rect, kem_tracking_mode_classic);
    g_free(launch);
}
GST_END_TEST;

/* Copies of the frames with row padding and the planes apart, as GstVideoMeta
 * describes them; the padding bytes are white, ball-coloured, so that reading
 * them as picture would show. */
static GstBuffer* padded_copy(GstBuffer* packed, const GstVideoInfo* info) {
    const gboolean nv12 = GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_NV12;
    const int w = GST_VIDEO_INFO_WIDTH(info), h = GST_VIDEO_INFO_HEIGHT(info);
    const int row = nv12 ? w : 2 * w;
    /* For 320x240 NV12 the strides are 384 and 416 and the chroma starts at 32 + 384 * 240 + 4096
       = 96288. Each value differs from the default, and the two strides differ from each other, so
       using the luma stride for chroma would show. */
    gint stride[GST_VIDEO_MAX_PLANES] = {row + 64, row + 96};
    gsize offset[GST_VIDEO_MAX_PLANES] = {32, 32 + (gsize)stride[0] * h + 4096};
    const gsize size = nv12 ? offset[1] + (gsize)stride[1] * (h / 2) : offset[0] + (gsize)stride[0] * h;
    GstBuffer* buf = gst_buffer_new_allocate(NULL, size, NULL);
    gst_buffer_memset(buf, 0, 235, size);
    gst_buffer_add_video_meta_full(buf, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(info), w, h, nv12 ? 2 : 1,
                                   offset, stride);
    GstVideoFrame src, dst;
    fail_unless(gst_video_frame_map(&src, info, packed, GST_MAP_READ));
    fail_unless(gst_video_frame_map(&dst, info, buf, GST_MAP_WRITE));
    /* Makes sure the mapping took the layout from the meta; with info's own strides the padding
       would not be tested. */
    fail_unless(GST_VIDEO_FRAME_PLANE_STRIDE(&dst, 0) == stride[0]);
    fail_unless(gst_video_frame_copy(&dst, &src));
    gst_video_frame_unmap(&dst);
    gst_video_frame_unmap(&src);
    GST_BUFFER_PTS(buf) = GST_BUFFER_PTS(packed);
    GST_BUFFER_DURATION(buf) = GST_BUFFER_DURATION(packed);
    return buf;
}

GST_START_TEST(test_padded_frames) {
    const char* format = formats[__i__];
    gchar* caps = ball_caps(format, 320, 240);
    GstVideoInfo info;
    video_info_of(caps, &info);
    GPtrArray* frames = ball_frames(format, 320, 240, 30);
    GstBus *packed_bus, *padded_bus;
    GstHarness* packed = tracker_harness(caps, BALL_BOX, &packed_bus);
    GstHarness* padded = tracker_harness(caps, BALL_BOX, &padded_bus);
    kem_object_tracking_internal* ref = reference_new();
    /* Three trackers run in step on the same pictures: an element on packed frames, one on padded
       frames and the library. Comparing padded with packed first tells a layout problem from a
       tracking problem. */
    for (guint i = 0; i < frames->len; ++i) {
        GstBuffer* frame = g_ptr_array_index(frames, i);
        GstBuffer* with_padding = padded_copy(frame, &info);
        Track a, b;
        gst_buffer_unref(push_frame(packed, frame, &a));
        gst_buffer_unref(push_frame(padded, with_padding, &b));
        gst_buffer_unref(with_padding);
        const Track expected = reference_step(ref, frame, &info, i == 0 ? &ball_rect : NULL);
        assert_same_track(&b, &a, "padded against packed", i);
        assert_same_track(&a, &expected, "packed against the C API", i);
        assert_follows_ball(&a, frame, &info, i);
    }
    kem_object_tracking_destroy(ref);
    harness_free(packed, packed_bus);
    harness_free(padded, padded_bus);
    g_ptr_array_unref(frames);
    g_free(caps);
}
GST_END_TEST;

/* A new box while playing registers the object anew on the next frame; the
 * same numbers read as left,top,right,bottom with box-format=ltrb. A new mode
 * waits for that registration. */
GST_START_TEST(test_box_while_playing) {
    /* Both cases describe the same rectangles, so they expect the same results: 40,30,60,50 as
       position and size reaches to 40 + 60 = 100 and 30 + 50 = 80, the corners given in the ltrb
       case. */
    static const struct {
        const char* format;
        const char* start, *box;
        kem_rect rect;
    } cases[] = {
        {"xywh", BALL_BOX, "40,30,60,50", {40, 30, 100, 80}},
        {"ltrb", "140,100,180,140", "40,30,100,80", {40, 30, 100, 80}},
    };
    gchar* caps = ball_caps("NV12", 320, 240);
    GstVideoInfo info;
    video_info_of(caps, &info);
    GPtrArray* frames = ball_frames("NV12", 320, 240, 30);
    GstBus* bus;
    GstHarness* h = tracker_harness(caps, NULL, &bus);
    /* The format goes in before the box, so that the start text is read in it: 140,100,180,140 as
       position and size would be a box 180 wide. */
    gst_util_set_object_arg(G_OBJECT(h->element), "box-format", cases[__i__].format);
    g_object_set(h->element, "box", cases[__i__].start, NULL);
    kem_object_tracking_internal* ref = reference_new();
    for (guint i = 0; i < frames->len; ++i) {
        GstBuffer* frame = g_ptr_array_index(frames, i);
        /* The element's mode changes at frame 10 while the reference stays classic until the new
           box at frame 15. Frames 10 to 14 thus show that the running track keeps its mode. */
        if (i == 10) gst_util_set_object_arg(G_OBJECT(h->element), "mode", "accurate");
        if (i == 15) {
            g_object_set(h->element, "box", cases[__i__].box, NULL);
            fail_unless(kem_object_tracking_set_mode(ref, kem_tracking_mode_accurate) == kem_success);
        }
        Track t;
        gst_buffer_unref(push_frame(h, frame, &t));
        const kem_rect* start = i == 0 ? &ball_rect : i == 15 ? &cases[__i__].rect : NULL;
        const Track expected = reference_step(ref, frame, &info, start);
        assert_same_track(&t, &expected, "against the C API", i);
    }
    gchar* box = NULL;
    g_object_get(h->element, "box", &box, NULL);
    fail_unless_equals_string(box, cases[__i__].box);
    g_free(box);
    kem_object_tracking_destroy(ref);
    harness_free(h, bus);
    g_ptr_array_unref(frames);
    g_free(caps);
}
GST_END_TEST;

/* New caps mid-stream (the same scene scaled, or in the other format): the
 * last box, scaled to the new size, is registered on the first frame of the
 * new caps and the track goes on. */
GST_START_TEST(test_caps_change) {
    static const struct {
        const char* format;
        int width, height;
    } after[] = {{"NV12", 640, 480}, {"YUY2", 320, 240}, {"NV12", 160, 120}};
    gchar* caps0 = ball_caps("NV12", 320, 240);
    gchar* caps1 = ball_caps(after[__i__].format, after[__i__].width, after[__i__].height);
    GstVideoInfo info0, info1;
    video_info_of(caps0, &info0);
    video_info_of(caps1, &info1);
    /* Both series show the same motion at the same frame numbers, so frame 20 of the second goes
       on where frame 19 of the first left off. */
    GPtrArray* first = ball_frames("NV12", 320, 240, 40);
    GPtrArray* second = ball_frames_from(after[__i__].format, after[__i__].width, after[__i__].height, 40, TRUE);
    GstBus* bus;
    GstHarness* h = tracker_harness(caps0, BALL_BOX, &bus);
    kem_object_tracking_internal* ref = reference_new();
    Track t = {0};
    /* The first 20 frames go without the reference, which starts afresh at the change just as the
       element registers again; t keeps the last box for the scaling below. */
    for (guint i = 0; i < 20; ++i) {
        GstBuffer* frame = g_ptr_array_index(first, i);
        gst_buffer_unref(push_frame(h, frame, &t));
        assert_follows_ball(&t, frame, &info0, i);
    }
    gst_harness_set_src_caps_str(h, caps1);
    const double sx = after[__i__].width / 320.0, sy = after[__i__].height / 240.0;
    /* The corners are rounded, not the size. Halving a box with x = 141 and w = 41 gives left 71
       and right (int)(91 + 0.5) = 91, a width of 20, where rounding the width itself would give
       21. */
    const kem_rect scaled = {(int)(t.x * sx + 0.5), (int)(t.y * sy + 0.5), (int)((t.x + t.w) * sx + 0.5),
                             (int)((t.y + t.h) * sy + 0.5)};
    for (guint i = 20; i < 40; ++i) {
        GstBuffer* frame = g_ptr_array_index(second, i);
        gst_buffer_unref(push_frame(h, frame, &t));
        const Track expected = reference_step(ref, frame, &info1, i == 20 ? &scaled : NULL);
        assert_same_track(&t, &expected, "after new caps, against the C API", i);
        assert_follows_ball(&t, frame, &info1, i);
    }
    kem_object_tracking_destroy(ref);
    harness_free(h, bus);
    g_ptr_array_unref(first);
    g_ptr_array_unref(second);
    g_free(caps0);
    g_free(caps1);
}
GST_END_TEST;

/* The rendered box as kemtrack draws it on a 320x240 frame: an outline 2 pixels
 * thick, and the confidence in digits 2 pixels per dot (up to three digits,
 * each 4 dots wide, 5 high) 12 rows above the box, or inside it below its top
 * edge when there is no room. */
static gboolean in_drawing(const Track* t, int x, int y) {
    const int th = 2, scale = 2;
    const gboolean in_box = x >= t->x && x < t->x + t->w && y >= t->y && y < t->y + t->h;
    const gboolean in_band = in_box && (x < t->x + th || x >= t->x + t->w - th || y < t->y + th ||
                                        y >= t->y + t->h - th);
    /* A box at y = 100 has its label in rows 88 to 97; at y = 11 there is no room above (11 - 12
       is negative), so it moves to rows 14 to 23 inside the box. */
    const int ty = t->y - 5 * scale - 2 >= 0 ? t->y - 5 * scale - 2 : t->y + th + 1;
    /* Room for three digits, 24 by 10 pixels, whether or not all are drawn: the area says where
       pixels may change, not that they do. */
    const gboolean in_label = x >= t->x && x < t->x + 3 * 4 * scale && y >= ty && y < ty + 5 * scale;
    return in_band || in_label;
}

GST_START_TEST(test_draw) {
    const char* format = formats[__i__];
    const gboolean nv12 = __i__ == 0;
    gchar* caps = ball_caps(format, 320, 240);
    GstVideoInfo info;
    video_info_of(caps, &info);
    GPtrArray* frames = ball_frames(format, 320, 240, 12);
    GstBus *plain_bus, *drawn_bus;
    GstHarness* plain = tracker_harness(caps, BALL_BOX, &plain_bus);
    GstHarness* drawn = tracker_harness(caps, BALL_BOX, &drawn_bus);
    g_object_set(drawn->element, "draw", TRUE, NULL);
    for (guint i = 0; i < frames->len; ++i) {
        GstBuffer* frame = g_ptr_array_index(frames, i);
        Track a, b;
        GstBuffer* out_plain = push_frame(plain, frame, &a);
        GstBuffer* out_drawn = push_frame(drawn, frame, &b);
        /* Equal results on each frame show that drawing goes into the output and does not reach
           the tracking. */
        assert_same_track(&b, &a, "drawn against plain", i);
        GstVideoFrame p, d;
        fail_unless(gst_video_frame_map(&p, &info, out_plain, GST_MAP_READ));
        fail_unless(gst_video_frame_map(&d, &info, out_drawn, GST_MAP_READ));
        const guint8* py = GST_VIDEO_FRAME_COMP_DATA(&p, 0);
        const guint8* dy = GST_VIDEO_FRAME_COMP_DATA(&d, 0);
        const int ys = GST_VIDEO_FRAME_COMP_STRIDE(&p, 0), step = GST_VIDEO_FRAME_COMP_PSTRIDE(&p, 0);
        /* The box's top left pixel is part of the outline, so it serves as the colour to compare
           the rest with and the test needs no fixed value. */
        const guint8 outline = dy[a.y * ys + a.x * step];
        int changed = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const int k = y * ys + x * step;
                const gboolean inside = in_drawing(&a, x, y);
                if (!inside && py[k] != dy[k]) fail("frame %u: luma changed at %d,%d outside the box", i, x, y);
                changed += py[k] != dy[k];
                /* While the label is above the box, the drawn area inside the box is the outline
                   alone, which must be of one colour. */
                const gboolean band = inside && x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
                if (band && dy[k] != outline) fail("frame %u: outline pixel %d,%d not in the box colour", i, x, y);
            }
        /* An outline 2 pixels thick on a 40x40 box has 40 * 40 - 36 * 36 = 304 pixels; asking for
           2 * (40 + 40) = 160 leaves room for pixels that already had the colour. */
        fail_unless(changed >= 2 * (a.w + a.h), "frame %u: only %d pixels drawn", i, changed);
        /* Chroma: a sample may change only where one of the pixels it covers is drawn. */
        for (int c = 1; c <= 2; ++c) {
            const guint8* pc = GST_VIDEO_FRAME_COMP_DATA(&p, c);
            const guint8* dc = GST_VIDEO_FRAME_COMP_DATA(&d, c);
            const int cs = GST_VIDEO_FRAME_COMP_STRIDE(&p, c), cstep = GST_VIDEO_FRAME_COMP_PSTRIDE(&p, c);
            const int ch = GST_VIDEO_FRAME_COMP_HEIGHT(&p, c), cw = GST_VIDEO_FRAME_COMP_WIDTH(&p, c);
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    const int k = y * cs + x * cstep;
                    /* A chroma sample covers two luma columns in both formats and, in NV12, two
                       rows as well; YUY2 has chroma on each row. Sample 70,50 in NV12 covers
                       140..141 x 100..101. */
                    const int x0 = 2 * x, y0 = nv12 ? 2 * y : y;
                    const gboolean covered = in_drawing(&a, x0, y0) || in_drawing(&a, x0 + 1, y0) ||
                                             (nv12 && (in_drawing(&a, x0, y0 + 1) || in_drawing(&a, x0 + 1, y0 + 1)));
                    if (!covered && pc[k] != dc[k])
                        fail("frame %u: chroma changed at %d,%d outside the box", i, x0, y0);
                }
        }
        gst_video_frame_unmap(&p);
        gst_video_frame_unmap(&d);
        gst_buffer_unref(out_plain);
        gst_buffer_unref(out_drawn);
    }
    harness_free(plain, plain_bus);
    harness_free(drawn, drawn_bus);
    g_ptr_array_unref(frames);
    g_free(caps);
}
GST_END_TEST;

/* Bad boxes are warnings and change nothing: text that is not four numbers
 * at once, a box with no pixel in the frame when its frame comes. */
GST_START_TEST(test_bad_box) {
    /* The first five texts are malformed and rejected when set. The other three are four numbers,
       but 400,300 lies outside a 320x240 frame and widths 0 and -5 hold no pixel, which shows when
       the frame arrives. */
    static const struct {
        const char* box;
        gboolean warns_at_once;
    } cases[] = {
        {"1,2,3", TRUE},        {"1,2,3,4,5", TRUE},      {"a,b,c,d", TRUE}, {"10;10;20;20", TRUE},
        {"10,10,20,20x", TRUE}, {"400,300,20,20", FALSE}, {"10,10,0,20", FALSE}, {"10,10,-5,20", FALSE},
    };
    gchar* caps = ball_caps("NV12", 320, 240);
    GstVideoInfo info;
    video_info_of(caps, &info);
    GPtrArray* frames = ball_frames("NV12", 320, 240, 16);
    for (guint c = 0; c < G_N_ELEMENTS(cases); ++c) {
        GstBus* bus;
        GstHarness* h = tracker_harness(caps, BALL_BOX, &bus);
        kem_object_tracking_internal* ref = reference_new();
        for (guint i = 0; i < frames->len; ++i) {
            GstBuffer* frame = g_ptr_array_index(frames, i);
            gchar* text = NULL;
            GstMessage* warning;
            if (i == 8) {
                g_object_set(h->element, "box", cases[c].box, NULL);
                warning = pop_problem(bus, GST_MESSAGE_WARNING, &text);
                fail_unless((warning != NULL) == cases[c].warns_at_once, "box \"%s\": warning at once: %s",
                            cases[c].box, text ? text : "none");
                if (warning) {
                    fail_unless(strstr(text, cases[c].box) != NULL, "the warning does not name the box: %s", text);
                    gchar* box = NULL;
                    /* The property must still read as the old box, which shows that the rejected
                       text was not stored. */
                    g_object_get(h->element, "box", &box, NULL);
                    fail_unless_equals_string(box, BALL_BOX);
                    g_free(box);
                    gst_message_unref(warning);
                    g_free(text);
                    text = NULL;
                }
            }
            Track t;
            gst_buffer_unref(push_frame(h, frame, &t));
            /* A well-formed box is judged against the frame it meets, so its warning is on the bus
               once push_frame returns. */
            if (i == 8 && !cases[c].warns_at_once) {
                warning = pop_problem(bus, GST_MESSAGE_WARNING, &text);
                fail_unless(warning != NULL, "box \"%s\": no warning with its frame", cases[c].box);
                fail_unless(strstr(text, cases[c].box) != NULL, "the warning does not name the box: %s", text);
                gst_message_unref(warning);
                g_free(text);
            }
            /* The reference is never told of the bad box, so equal results mean that the old track
               was not disturbed or registered again. */
            const Track expected = reference_step(ref, frame, &info, i == 0 ? &ball_rect : NULL);
            assert_same_track(&t, &expected, "the old track goes on", i);
        }
        fail_unless(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR) == NULL);
        kem_object_tracking_destroy(ref);
        harness_free(h, bus);
    }
    g_ptr_array_unref(frames);
    g_free(caps);
}
GST_END_TEST;

/* A box the library refuses (a single pixel) is an element error that names
 * the code and says what it means. */
GST_START_TEST(test_library_error) {
    gchar* caps = ball_caps("NV12", 320, 240);
    GPtrArray* frames = ball_frames("NV12", 320, 240, 1);
    GstBus* bus;
    GstHarness* h = tracker_harness(caps, "10,10,1,1", &bus);
    /* Pushed directly, since push_frame insists on GST_FLOW_OK. The failure must stop the stream,
       not just post a message. */
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_copy_deep(g_ptr_array_index(frames, 0))), GST_FLOW_ERROR);
    gchar* text = NULL;
    GstMessage* error = pop_problem(bus, GST_MESSAGE_ERROR, &text);
    fail_unless(error != NULL);
    fail_unless(strstr(text, "kem_err_invalid_argument") != NULL, "%s", text);
    fail_unless(strstr(text, kem_err_describe(kem_err_invalid_argument)) != NULL, "%s", text);
    gst_message_unref(error);
    g_free(text);
    harness_free(h, bus);
    g_ptr_array_unref(frames);
    g_free(caps);
}
GST_END_TEST;

/* Caps other than NV12 / YUY2 raw video in system memory are refused; in a
 * pipeline the refusal reaches the bus as an error. */
GST_START_TEST(test_refused_caps) {
    /* Each entry is wrong in one respect: another format (NV21 has NV12's layout with the chroma
       bytes swapped), memory that is not system memory, or data that is not raw video. */
    static const char* const refused[] = {
        "video/x-raw,format=I420,width=320,height=240,framerate=25/1",
        "video/x-raw,format=RGB,width=320,height=240,framerate=25/1",
        "video/x-raw,format=NV21,width=320,height=240,framerate=25/1",
        "video/x-raw(memory:GLMemory),format=NV12,width=320,height=240,framerate=25/1",
        "video/x-h264,width=320,height=240",
    };
    GstElement* tracker = gst_element_factory_make("kemtracker", NULL);
    fail_unless(tracker != NULL);
    GstPad* pad = gst_element_get_static_pad(tracker, "sink");
    for (guint c = 0; c < G_N_ELEMENTS(refused); ++c) {
        GstCaps* caps = gst_caps_from_string(refused[c]);
        fail_if(gst_pad_query_accept_caps(pad, caps), "%s accepted", refused[c]);
        gst_caps_unref(caps);
    }
    /* The counterpart: NV12 must pass, here with an unusual size and a variable frame rate (0/1),
       so that refusing everything would not do. */
    GstCaps* nv12 = gst_caps_from_string("video/x-raw,format=NV12,width=322,height=98,framerate=0/1");
    fail_unless(gst_pad_query_accept_caps(pad, nv12));
    gst_caps_unref(nv12);
    gst_object_unref(pad);
    gst_object_unref(tracker);
    for (guint c = 0; c < 2; ++c) {
        gchar* launch = g_strdup_printf("videotestsrc num-buffers=2 ! video/x-raw,format=%s ! kemtracker ! fakesink",
                                        c == 0 ? "I420" : "RGB");
        GstElement* pipeline = gst_parse_launch(launch, NULL);
        fail_unless(pipeline != NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        /* The result of the state change is not looked at; the bus decides. Waiting for the end of
           the stream too lets a wrongly accepted format fail at once instead of after 30 s. */
        GstMessage* msg =
            gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, (GstMessageType)(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        fail_unless(msg != NULL && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR, "%s reached the end of the stream",
                    launch);
        gst_message_unref(msg);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        g_free(launch);
    }
}
GST_END_TEST;

/* No box, no result; post-messages=false keeps the metas and drops the
 * messages; a gap buffer is passed over, the box waiting for a real frame. */
GST_START_TEST(test_outputs_on_request) {
    gchar* caps = ball_caps("NV12", 320, 240);
    GstVideoInfo info;
    video_info_of(caps, &info);
    GPtrArray* frames = ball_frames("NV12", 320, 240, 6);
    GstBus* bus;
    GstHarness* h = tracker_harness(caps, NULL, &bus);
    Track t;
    for (guint i = 0; i < 3; ++i) {
        GstBuffer* out = push_frame(h, g_ptr_array_index(frames, i), NULL);
        fail_if(track_of_meta(out, &t), "a result without a box");
        gst_buffer_unref(out);
    }
    g_object_set(h->element, "box", BALL_BOX, "post-messages", FALSE, NULL);
    GstBuffer* gap = gst_buffer_copy_deep(g_ptr_array_index(frames, 2));
    GST_BUFFER_FLAG_SET(gap, GST_BUFFER_FLAG_GAP);
    GstBuffer* out = push_frame(h, gap, NULL);
    fail_if(track_of_meta(out, &t), "a result on a gap");
    gst_buffer_unref(out);
    gst_buffer_unref(gap);
    kem_object_tracking_internal* ref = reference_new();
    /* Registration is expected on frame 3, the first real one after the gap, not on the gap. The
       last frame is kept back for the shared buffer below. */
    for (guint i = 3; i < frames->len - 1; ++i) {
        GstBuffer* frame = g_ptr_array_index(frames, i);
        gst_buffer_unref(push_frame(h, frame, &t));
        const Track expected = reference_step(ref, frame, &info, i == 3 ? &ball_rect : NULL);
        assert_same_track(&t, &expected, "after a gap, against the C API", i);
    }
    kem_object_tracking_destroy(ref);
    /* A buffer shared with another branch (as after a tee) gets its meta on a
     * copy of its own; the shared one stays as it was. */
    GstBuffer* shared = gst_buffer_copy_deep(g_ptr_array_index(frames, frames->len - 1));
    /* The extra reference makes the buffer read-only for the element, so a meta can only go on a
       copy. */
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_ref(shared)), GST_FLOW_OK);
    out = gst_harness_pull(h);
    fail_unless(track_of_meta(out, &t));
    fail_if(track_of_meta(shared, &t), "meta added to a buffer the element did not own");
    gst_buffer_unref(out);
    gst_buffer_unref(shared);
    GArray* messages = pop_messages(bus);
    /* This bus has not been read before, so the zero covers the whole test; pop_messages also
       fails on an error. */
    fail_unless_equals_int(messages->len, 0);
    g_array_unref(messages);
    harness_free(h, bus);
    g_ptr_array_unref(frames);
    g_free(caps);
}
GST_END_TEST;

/* The seed gives the element's detector draws of its own: on a clip whose
 * results depend on them, each seed gives the C API's results from the same
 * state, whatever else in the process draws from lrand48 between frames, and
 * the seeds do not all give the same boxes. */
GST_START_TEST(test_seed) {
    /* -1 leaves the property alone. 0x421234 fills both seed words of the state (0x1234 and
       0x0042), while 7 fills the low one and leaves the high one zero. */
    static const gint64 seeds[] = {-1, 0x421234, 7};
    const gboolean yuy2 = __i__ == 1;
    gchar* caps = ball_caps(yuy2 ? "YUY2" : "NV12", 320, 240);
    GstVideoInfo info;
    video_info_of(caps, &info);
    const kem_rect start = redetection_start(yuy2);
    gchar* box = g_strdup_printf("%d,%d,%d,%d", start.left, start.top, start.right - start.left,
                                 start.bottom - start.top);
    Track tracks[G_N_ELEMENTS(seeds)][REDETECTION_FRAMES];
    for (guint k = 0; k < G_N_ELEMENTS(seeds); ++k) {
        GstBus* bus;
        GstHarness* h = tracker_harness(caps, box, &bus);
        if (seeds[k] >= 0) g_object_set(h->element, "seed", seeds[k], NULL);
        kem_object_tracking_internal* ref = reference_new();
        /* Sets the process-wide generator to the same point for each seed, so differences between
           seeds cannot come from it; the lrand48 call in the loop then moves it between element
           and reference. */
        srand48(99);
        for (int i = 0; i < REDETECTION_FRAMES; ++i) {
            GstBuffer* frame = redetection_frame(yuy2, i);
            gst_buffer_unref(push_frame(h, frame, &tracks[k][i]));
            (void)lrand48();
            const Track expected = reference_step_seeded(ref, frame, &info, i == 0 ? &start : NULL, seeds[k]);
            assert_same_track(&tracks[k][i], &expected, "seeded, against the C API", (guint)i);
            gst_buffer_unref(frame);
        }
        kem_object_tracking_destroy(ref);
        harness_free(h, bus);
    }
    gboolean all_same = TRUE;
    /* One difference from the first run is enough. The comparison covers all frames of a run. */
    for (guint k = 1; k < G_N_ELEMENTS(seeds); ++k)
        all_same = all_same && memcmp(tracks[k], tracks[0], sizeof tracks[0]) == 0;
    fail_if(all_same, "every seed gave the same boxes: the clip does not show the draws");
    g_free(box);
    g_free(caps);
}
GST_END_TEST;

static Suite* kemtracker_suite(void) {
    Suite* s = suite_create("kemtracker");
    TCase* tc = tcase_create("general");
    suite_add_tcase(s, tc);
    /* The upper bound of a loop test is exclusive. Where it is a plain 2 or 3 it repeats the
       number of cases inside the test, or of formats in test_seed, so a new case needs a new bound
       here. */
    tcase_add_loop_test(tc, test_same_as_c_api, 0, G_N_ELEMENTS(formats) * G_N_ELEMENTS(modes));
    tcase_add_loop_test(tc, test_padded_frames, 0, G_N_ELEMENTS(formats));
    tcase_add_loop_test(tc, test_box_while_playing, 0, 2);
    tcase_add_loop_test(tc, test_caps_change, 0, 3);
    tcase_add_loop_test(tc, test_draw, 0, G_N_ELEMENTS(formats));
    tcase_add_test(tc, test_bad_box);
    tcase_add_test(tc, test_library_error);
    tcase_add_test(tc, test_refused_caps);
    tcase_add_test(tc, test_outputs_on_request);
    tcase_add_loop_test(tc, test_seed, 0, 2);
    /* Without a clip the test is left out rather than failed. */
    if (g_getenv("KEM_GST_CLIP")) tcase_add_test(tc, test_h264_file);
    return s;
}

/* The macro builds its main around a function called kemtracker_suite, so the two names belong
   together. */
GST_CHECK_MAIN(kemtracker);
