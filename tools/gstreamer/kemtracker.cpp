// kemtracker follows one object through the frames that pass it, in place:
// the pixels go on unchanged (unless draw is set), each frame gets a
// region-of-interest meta of type "kem" with the object's box and, with
// post-messages, the bus a "kem-track" element message.
//
// The object is given by the box property and registered with the library on
// the next frame, which reports that box (tracked, confidence 100) as kemtrack
// does; every later frame is tracked. When the frame size or format changes
// mid-stream the last box is scaled to the new size and registered anew on
// the first frame of the new caps, so the track goes on.
//
// The library reads a frame as packed planes (NV12: the chroma plane right
// after the luma plane, both at one stride) and treats a wider stride as
// picture. Frames laid out that way are handed over as they are; any other
// layout (row padding, planes apart, as GstVideoMeta describes them) is packed
// first, so padded and packed frames give the same results.
#include "kemtracker.h"

#include <cstring>
#include <string>

#include <gst/video/video.h>
#include <kem/kem.h>

#include "groundtruth.h"
#include "overlay.h"
#include "random_state.h"

// The property's value is passed to kem_object_tracking_set_mode as it is, without a translation
// table, so both enums have to agree.
static_assert(static_cast<int>(GST_KEM_TRACKER_MODE_CLASSIC) == kem_tracking_mode_classic &&
                  static_cast<int>(GST_KEM_TRACKER_MODE_ACCURATE) == kem_tracking_mode_accurate,
              "the mode property holds the library's values");

GST_DEBUG_CATEGORY_STATIC(gst_kem_tracker_debug);
// GST_WARNING_OBJECT and its relatives log to the category named here.
#define GST_CAT_DEFAULT gst_kem_tracker_debug

// GObject hands out the instance zero-filled, so a field that gst_kem_tracker_init leaves alone
// starts as null, 0 or FALSE. Properties can be set from an application thread while frames flow,
// hence the lock; the streaming fields are used without it.
struct _GstKemTracker {
    GstVideoFilter parent;

    // Properties, under the object lock.
    gchar* box_text;        // the box property as last accepted
    // Kept as typed, not yet as a rectangle: their meaning depends on box_format, which may be set
    // after the box.
    double box[4];          // its four numbers
    gboolean have_box;      // box_text parsed
    // Set by a new box and by start, taken by the next frame. Separate from have_box, which stays
    // set so that a restart can register the same box again.
    gboolean box_pending;   // to be registered on the next frame
    GstKemTrackerBoxFormat box_format;
    gboolean draw;
    gboolean post_messages;
    GstKemTrackerMode mode;
    gint64 seed;            // the detector's draws: srand48(seed)'s state, or a fresh process's for -1

    // Streaming state.
    kem_object_tracking_internal* handle;
    gboolean registered;     // the handle holds the object
    // Stays set across gap frames until a real frame arrives to register on.
    gboolean caps_changed;   // register the last box, scaled, on the next frame
    kem_rect last;           // the box reported for the last frame
    // The size of the frame that last belongs to. It is updated together with last, not when caps
    // arrive, since it is the divisor when the box is scaled.
    int last_width, last_height;
    GstVideoFormat last_format;
    kem_image packed;        // work frame for layouts the library cannot read as they are
    kemtrack::TrackPalette palette;
};

enum { PROP_0, PROP_BOX, PROP_BOX_FORMAT, PROP_MODE, PROP_DRAW, PROP_POST_MESSAGES, PROP_SEED };

#define DEFAULT_SEED (-1)

// Both pads use the same caps, as the pixels are neither converted nor resized.
#define KEM_TRACKER_CAPS GST_VIDEO_CAPS_MAKE("{ NV12, YUY2 }")

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KEM_TRACKER_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(KEM_TRACKER_CAPS));

// Also defines gst_kem_tracker_parent_class, which finalize needs to chain up.
G_DEFINE_TYPE(GstKemTracker, gst_kem_tracker, GST_TYPE_VIDEO_FILTER)

static GType gst_kem_tracker_box_format_get_type() {
    static GType type = 0;
    // GLib keeps pointing at this table after registration, so it has to be static. The all-zero
    // entry ends it.
    static const GEnumValue values[] = {
        {GST_KEM_TRACKER_BOX_XYWH, "x,y,w,h: left, top, width, height", "xywh"},
        {GST_KEM_TRACKER_BOX_LTRB, "left,top,right,bottom (right and bottom exclusive)", "ltrb"},
        {0, nullptr, nullptr}};
    // g_once_init_enter lets exactly one thread register the type; others wait until it is set.
    // Registering the same name twice would fail.
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstKemTrackerBoxFormat", values));
    return type;
}

static GType gst_kem_tracker_mode_get_type() {
    static GType type = 0;
    static const GEnumValue values[] = {
        {GST_KEM_TRACKER_MODE_CLASSIC, "The colour tracker with its detector", "classic"},
        {GST_KEM_TRACKER_MODE_ACCURATE,
         "A template tracker beside the colour tracker: more accurate, slower, graded confidence", "accurate"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstKemTrackerMode", values));
    return type;
}

// The library's log lines go to the element's debug category.
static void kem_log_to(GstDebugLevel level, const char* format, va_list args) {
    // Higher levels are more verbose: with the threshold at warning, errors and warnings pass
    // while info and debug lines are dropped before they are formatted.
    if (level <= gst_debug_category_get_threshold(gst_kem_tracker_debug))
        gst_debug_log_valist(gst_kem_tracker_debug, level, "kem", "", 0, nullptr, format, args);
}
static void kem_log_error(const char* format, va_list args) { kem_log_to(GST_LEVEL_ERROR, format, args); }
static void kem_log_warning(const char* format, va_list args) { kem_log_to(GST_LEVEL_WARNING, format, args); }
static void kem_log_info(const char* format, va_list args) { kem_log_to(GST_LEVEL_INFO, format, args); }
static void kem_log_debug(const char* format, va_list args) { kem_log_to(GST_LEVEL_DEBUG, format, args); }

// A library failure as an element error: the code's name and what it means.
static void post_library_error(GstKemTracker* self, const char* call, kem_err code) {
    // The first text is for the user, the second, with the call and the raw code, is debug detail.
    // Posting an error does not stop the stream by itself, so callers also return a failure.
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("kem: %s: %s", kem_err_to_string(code), kem_err_describe(code)),
                      ("%s returned %d", call, static_cast<int>(code)));
}

// The library's view of a mapped frame: the frame itself when its layout is
// the packed one, else the packed work copy.
static kem_err frame_image(GstKemTracker* self, const GstVideoFrame* frame, kem_image* image) {
    const bool nv12 = GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_NV12;
    const int w = GST_VIDEO_FRAME_WIDTH(frame), h = GST_VIDEO_FRAME_HEIGHT(frame);
    // YUY2 takes two bytes per pixel, NV12 luma one. An NV12 chroma row is as long as a luma row,
    // since each U, V pair serves two pixels.
    const int row = nv12 ? w : 2 * w;
    const kem_image_format format = nv12 ? kem_image_format_nv12 : kem_image_format_yuy2;
    auto* luma = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const int luma_stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    const size_t luma_bytes = static_cast<size_t>(row) * h;
    // For 640x480, NV12 gives 307200 + 640 * 240 = 460800 bytes, YUY2 1280 * 480 = 614400.
    const size_t bytes = nv12 ? luma_bytes + static_cast<size_t>(row) * (h / 2) : luma_bytes;
    // The image record holds its size in 32 bits; a larger frame would be cut off by the cast
    // below.
    if (bytes > 0xffffffffu) return kem_err_invalid_argument;
    // Equal strides are not enough for NV12: the chroma plane must also begin at the very byte
    // where the luma plane ends, because the image carries a single data pointer.
    bool packed = luma_stride == row;
    if (nv12)
        packed = packed && GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1) == row &&
                 static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1)) == luma + luma_bytes;
    // Nothing is copied here. The image points into the mapped buffer, so it can be used only
    // until the frame is unmapped.
    if (packed) {
        *image = kem_image{luma, static_cast<uint32_t>(bytes), w, h, format, row, 0};
        return kem_success;
    }
    // The copy is laid out with no padding. At NV12 width 638 and a source stride of 640, luma row
    // 1 is read from byte 640 and written to byte 638. The image handed back shares the work
    // frame's pixels, which stay the element's own and are overwritten by the next frame that
    // needs packing.
    const kem_err err = kem_image_recreate(&self->packed, w, h, row, format);
    if (err != kem_success) return err;
    for (int y = 0; y < h; ++y)
        std::memcpy(self->packed.data + static_cast<size_t>(y) * row, luma + static_cast<size_t>(y) * luma_stride,
                    static_cast<size_t>(row));
    if (nv12) {
        const auto* chroma = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1));
        const int chroma_stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1);
        for (int y = 0; y < h / 2; ++y)
            std::memcpy(self->packed.data + luma_bytes + static_cast<size_t>(y) * row,
                        chroma + static_cast<size_t>(y) * chroma_stride, static_cast<size_t>(row));
    }
    *image = self->packed;
    return kem_success;
}

// Takes the buffer's real planes and strides rather than the packed work copy, so that what is
// drawn reaches the frame going downstream. For YUY2 the second plane stays null.
static kemtrack::Canvas frame_canvas(GstVideoFrame* frame) {
    kemtrack::Canvas c;
    const bool nv12 = GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_NV12;
    c.format = nv12 ? kemtrack::PixelFormat::nv12 : kemtrack::PixelFormat::yuy2;
    c.width = GST_VIDEO_FRAME_WIDTH(frame);
    c.height = GST_VIDEO_FRAME_HEIGHT(frame);
    for (int p = 0; p < (nv12 ? 2 : 1); ++p) {
        c.plane[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
        c.pitch[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
    }
    return c;
}

// The box property's numbers as a box, in the format that holds now.
static kemtrack::Box requested_box(const double v[4], GstKemTrackerBoxFormat format) {
    // With ltrb, "10,20,50,60" is a box of 40x40 at (10, 20); with xywh the same text is 50x60.
    if (format == GST_KEM_TRACKER_BOX_LTRB) return kemtrack::Box{v[0], v[1], v[2] - v[0], v[3] - v[1]};
    return kemtrack::Box{v[0], v[1], v[2], v[3]};
}

// Publishes one result in up to two ways. A lost object is published too, with tracked set to
// false, so consumers have to look at that field and not just at the presence of the meta.
static void attach_result(GstKemTracker* self, GstBuffer* buf, const kem_object_tracking_result& r, gboolean post) {
    const kem_rect& b = r.rect;
    const int w = b.right - b.left, h = b.bottom - b.top;
    // Metadata can be added only to a writable buffer. Otherwise the frame goes on without it, and
    // the message is still posted.
    if (gst_buffer_is_writable(buf)) {
        GstVideoRegionOfInterestMeta* meta =
            gst_buffer_add_video_region_of_interest_meta(buf, "kem", b.left, b.top, w, h);
        meta->id = r.object_id;
        // The meta takes over the structure and frees it with the buffer.
        gst_video_region_of_interest_meta_add_param(
            meta, gst_structure_new("kem-track", "tracked", G_TYPE_BOOLEAN, r.is_tracked ? TRUE : FALSE, "confidence",
                                    G_TYPE_INT, r.confidence, nullptr));
    } else {
        GST_WARNING_OBJECT(self, "buffer not writable, no region-of-interest meta");
    }
    if (!post) return;
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
    // A buffer without a timestamp has GST_CLOCK_TIME_NONE here, and its running time comes out as
    // that value as well.
    const GstClockTime pts = GST_BUFFER_PTS(buf);
    GstStructure* s = gst_structure_new(
        "kem-track", "running-time", G_TYPE_UINT64, gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts),
        "pts", G_TYPE_UINT64, pts, "x", G_TYPE_INT, b.left, "y", G_TYPE_INT, b.top, "width", G_TYPE_INT, w, "height",
        G_TYPE_INT, h, "tracked", G_TYPE_BOOLEAN, r.is_tracked ? TRUE : FALSE, "confidence", G_TYPE_INT, r.confidence,
        nullptr);
    // The message owns the structure and posting takes over the message, so nothing is freed here.
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// Handles one frame: take a snapshot of the properties, decide whether to start a track or go on
// with one, run the library, then draw and publish. This replaces GstVideoFilter's own
// transform_ip, so checking for caps and mapping the frame are done here.
static GstFlowReturn gst_kem_tracker_transform_ip(GstBaseTransform* trans, GstBuffer* buf) {
    GstKemTracker* self = GST_KEM_TRACKER(trans);
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    if (G_UNLIKELY(!filter->negotiated)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("frame before caps"));
        return GST_FLOW_NOT_NEGOTIATED;
    }

    GST_OBJECT_LOCK(self);
    // All properties are copied under one lock, so this frame sees one consistent set. The lock is
    // given up before the library runs or a message is posted, as posting takes it again.
    const gboolean requested = self->box_pending;
    double numbers[4];
    std::memcpy(numbers, self->box, sizeof numbers);
    const GstKemTrackerBoxFormat box_format = self->box_format;
    std::string text;
    // Copied because the property's string can be freed by another thread once the lock is
    // released; the warning below still quotes it.
    if (requested) text = self->box_text ? self->box_text : "";
    // Cleared in the same locked section that read it, so a box set from now on is kept for the
    // following frame.
    self->box_pending = FALSE;
    const gboolean draw = self->draw, post = self->post_messages;
    const gint64 seed = self->seed;
    const GstKemTrackerMode mode = self->mode;
    GST_OBJECT_UNLOCK(self);

    // Without an object the frame passes untouched, with no meta and no message.
    if (!requested && !self->registered) return GST_FLOW_OK;
    // A gap holds no picture: nothing to track in it, and a box still to be
    // registered waits for the next real frame.
    if (GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_GAP)) {
        if (requested) {
            GST_OBJECT_LOCK(self);
            // The flag was already taken above, so it is put back. If the box was emptied in the
            // meantime, have_box is false and nothing is pending; if a newer box was set, that one
            // is registered.
            self->box_pending = self->box_pending || self->have_box;
            GST_OBJECT_UNLOCK(self);
        }
        return GST_FLOW_OK;
    }

    const int width = GST_VIDEO_INFO_WIDTH(&filter->in_info), height = GST_VIDEO_INFO_HEIGHT(&filter->in_info);
    // Where to (re)start the track in this frame, if anywhere.
    bool start = false;
    kem_rect start_rect{};
    std::string problem;
    if (requested) {
        // A box that start_rect refuses costs only a warning. A registered object goes on being
        // tracked, or is rescaled below if the caps changed.
        if (kemtrack::start_rect(requested_box(numbers, box_format), width, height, &start_rect, &problem))
            start = true;
        else
            GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("box \"%s\": %s; ignored", text.c_str(), problem.c_str()),
                                (nullptr));
    }
    // A valid new box takes precedence over the scaled one, since it is already given in the new
    // frame's pixels.
    if (!start && self->caps_changed && self->registered) {
        // From 640x480 to 1280x720, sx is 2 and sy is 1.5, so a box at (100, 100) of 40x40 moves
        // to (200, 150) and becomes 80x60. A change of format alone gives factors of 1.
        const double sx = static_cast<double>(width) / self->last_width;
        const double sy = static_cast<double>(height) / self->last_height;
        const kemtrack::Box scaled{self->last.left * sx, self->last.top * sy,
                                   (self->last.right - self->last.left) * sx, (self->last.bottom - self->last.top) * sy};
        if (kemtrack::start_rect(scaled, width, height, &start_rect, &problem)) {
            start = true;
        } else {
            GST_ELEMENT_WARNING(self, STREAM, FAILED, ("the object's box has no pixel left in the %dx%d frames: %s",
                                                       width, height, problem.c_str()), (nullptr));
            // The object is given up here: later frames pass untouched until a new box is set or
            // the element is restarted.
            kem_object_tracking_reset(self->handle);
            self->registered = FALSE;
        }
    }
    // Cleared whichever way the track went on, or each following frame would register the object
    // again.
    self->caps_changed = FALSE;
    if (!start && !self->registered) return GST_FLOW_OK;

    GstVideoFrame frame;
    // Write access is requested only for drawing. NO_REF keeps the mapping from taking another
    // reference, which would make the buffer count as not writable; the caller's reference holds
    // it meanwhile.
    const int flags = (draw ? GST_MAP_READWRITE : GST_MAP_READ) | GST_VIDEO_FRAME_MAP_FLAG_NO_REF;
    if (!gst_video_frame_map(&frame, &filter->in_info, buf, static_cast<GstMapFlags>(flags))) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("could not map the frame"), (nullptr));
        return GST_FLOW_ERROR;
    }
    kem_image image;
    // From here on each way out has to unmap the frame, errors included.
    kem_err err = frame_image(self, &frame, &image);
    if (err != kem_success) {
        gst_video_frame_unmap(&frame);
        post_library_error(self, "kem_image_recreate", err);
        return GST_FLOW_ERROR;
    }

    kem_object_tracking_result result{};
    if (start) {
        // The old object is removed before the new one is added, so the handle holds one object at
        // a time.
        if (self->registered) kem_object_tracking_reset(self->handle);
        // Cleared before the calls that can fail: after an error the element does not claim an
        // object that the handle lacks.
        self->registered = FALSE;
        // Every registration starts the draws anew, so that a track depends
        // only on its frames, its box, the mode and the seed.
        unsigned short state[3];
        // A negative seed: a fresh process's state, as kemtrack's without --seed.
        kemtrack::srand48_state(seed >= 0, static_cast<unsigned long>(seed), state);
        // Mode and random state are set before the object is added, so both apply from its first
        // frame. Each step runs only if the one before succeeded, and call keeps the name of the
        // last one tried for the error message.
        err = kem_object_tracking_set_mode(self->handle, mode);
        const char* call = "kem_object_tracking_set_mode";
        if (err == kem_success) {
            err = kem_object_tracking_set_random_state(self->handle, state);
            call = "kem_object_tracking_set_random_state";
        }
        if (err == kem_success) {
            err = kem_object_tracking_add_object(self->handle, &image, &start_rect);
            call = "kem_object_tracking_add_object";
        }
        if (err != kem_success) {
            gst_video_frame_unmap(&frame);
            post_library_error(self, call, err);
            return GST_FLOW_ERROR;
        }
        self->registered = TRUE;
        int id = 0;
        kem_object_tracking_get_object_ids(self->handle, &id, 1);
        // The starting frame is not tracked. Its result is made up from the box itself, with the
        // id that the library gave the object.
        result = kem_object_tracking_result{1, id, 100, start_rect};
    } else {
        // A negative return is an error code; the last argument leaves room for one result.
        const int n = kem_object_tracking_run(self->handle, &image, &result, 1);
        if (n < 0) {
            gst_video_frame_unmap(&frame);
            post_library_error(self, "kem_object_tracking_run", n);
            return GST_FLOW_ERROR;
        }
    }
    // Drawing comes after the library has read the frame, which may share these very pixels; the
    // other way round it would track the drawn outline.
    if (draw) kemtrack::draw_track(frame_canvas(&frame), result.rect, result.is_tracked != 0, result.confidence,
                                   self->palette);
    gst_video_frame_unmap(&frame);

    // Remembered for lost frames as well, so a change of caps registers whatever box was reported
    // last.
    self->last = result.rect;
    self->last_width = width;
    self->last_height = height;
    attach_result(self, buf, result, post);
    return GST_FLOW_OK;
}

// Runs when caps are negotiated, before their first frame. It only notes the change: registering
// the object again needs a picture, so that is left to the next frame.
static gboolean gst_kem_tracker_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                                         GstVideoInfo*) {
    GstKemTracker* self = GST_KEM_TRACKER(filter);
    // The drawing colours depend on whether luma spans 0 to 255 or the narrower video range, so
    // they are worked out anew for all caps, even at an unchanged size.
    self->palette = kemtrack::track_palette(in_info->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255);
    // The size is compared with the last tracked frame, the format with the previous caps. New
    // caps that differ in neither, in frame rate for example, leave the track alone.
    if (self->registered &&
        (GST_VIDEO_INFO_WIDTH(in_info) != self->last_width || GST_VIDEO_INFO_HEIGHT(in_info) != self->last_height ||
         GST_VIDEO_INFO_FORMAT(in_info) != self->last_format))
        self->caps_changed = TRUE;
    self->last_format = GST_VIDEO_INFO_FORMAT(in_info);
    return TRUE;
}

// Creates the tracking handle, which lives until stop. Returning FALSE keeps the element from
// starting.
static gboolean gst_kem_tracker_start(GstBaseTransform* trans) {
    GstKemTracker* self = GST_KEM_TRACKER(trans);
    kem_object_tracking_config config;
    // The defaults come first, as this call fills the whole record and the log functions are then
    // put over it.
    kem_object_tracking_get_default_config(&config);
    config.log_error = kem_log_error;
    config.log_warning = kem_log_warning;
    config.log_info = kem_log_info;
    config.log_debug = kem_log_debug;
    const kem_err err = kem_object_tracking_create(&config, &self->handle);
    if (err != kem_success) {
        post_library_error(self, "kem_object_tracking_create", err);
        return FALSE;
    }
    self->registered = FALSE;
    self->caps_changed = FALSE;
    // A new stream starts from the box the property holds.
    GST_OBJECT_LOCK(self);
    // After a stop and a new start, the box is registered again without being set again, on the
    // first real frame.
    self->box_pending = self->have_box;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// Releases what the stream needed. The properties stay, which is what lets start pick the box up
// again.
static gboolean gst_kem_tracker_stop(GstBaseTransform* trans) {
    GstKemTracker* self = GST_KEM_TRACKER(trans);
    kem_object_tracking_destroy(self->handle);
    self->handle = nullptr;
    self->registered = FALSE;
    kem_image_destroy(&self->packed);
    return TRUE;
}

// Each change is made under the object lock, because the streaming thread may be reading the same
// fields for a frame.
static void gst_kem_tracker_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstKemTracker* self = GST_KEM_TRACKER(object);
    switch (id) {
        case PROP_BOX: {
            const gchar* text = g_value_get_string(value);
            kemtrack::Box parsed;
            if (!text || !*text) {
                // No box: nothing to register; a registered object stays.
                GST_OBJECT_LOCK(self);
                g_free(self->box_text);
                self->box_text = nullptr;
                self->have_box = FALSE;
                self->box_pending = FALSE;
                GST_OBJECT_UNLOCK(self);
            } else if (!kemtrack::parse_box(text, &parsed)) {
                // Reported without the lock held: posting a message takes the object lock, which
                // is not recursive. The previous box stays in force.
                GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                                    ("box \"%s\": expected four numbers separated by commas, x,y,w,h "
                                     "(or left,top,right,bottom with box-format=ltrb); ignored",
                                     text),
                                    (nullptr));
            } else {
                GST_OBJECT_LOCK(self);
                g_free(self->box_text);
                // Copied, since the GValue owns its string and may release it after this call.
                self->box_text = g_strdup(text);
                self->box[0] = parsed.x;
                self->box[1] = parsed.y;
                // With box-format=ltrb these two hold right and bottom; requested_box turns them
                // into a width and a height when the frame arrives.
                self->box[2] = parsed.w;
                self->box[3] = parsed.h;
                self->have_box = TRUE;
                // Set even if the text equals the old one, so setting the same box again restarts
                // the track there.
                self->box_pending = TRUE;
                GST_OBJECT_UNLOCK(self);
            }
            break;
        }
        case PROP_BOX_FORMAT:
            GST_OBJECT_LOCK(self);
            // Does not make a box pending, so a registered object is unaffected; the new format
            // counts when a box is next registered.
            self->box_format = static_cast<GstKemTrackerBoxFormat>(g_value_get_enum(value));
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_MODE:
            GST_OBJECT_LOCK(self);
            self->mode = static_cast<GstKemTrackerMode>(g_value_get_enum(value));
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_DRAW:
            GST_OBJECT_LOCK(self);
            self->draw = g_value_get_boolean(value);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_POST_MESSAGES:
            GST_OBJECT_LOCK(self);
            self->post_messages = g_value_get_boolean(value);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_SEED:
            GST_OBJECT_LOCK(self);
            self->seed = g_value_get_int64(value);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void gst_kem_tracker_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstKemTracker* self = GST_KEM_TRACKER(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        // The string is copied into the value while the lock is held, so a concurrent change
        // cannot free it halfway.
        case PROP_BOX: g_value_set_string(value, self->box_text); break;
        case PROP_BOX_FORMAT: g_value_set_enum(value, self->box_format); break;
        case PROP_MODE: g_value_set_enum(value, self->mode); break;
        case PROP_DRAW: g_value_set_boolean(value, self->draw); break;
        case PROP_POST_MESSAGES: g_value_set_boolean(value, self->post_messages); break;
        case PROP_SEED: g_value_set_int64(value, self->seed); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_kem_tracker_finalize(GObject* object) {
    GstKemTracker* self = GST_KEM_TRACKER(object);
    g_free(self->box_text);
    kem_image_destroy(&self->packed);
    // Goes last, because the parent class tears down the parts of the instance it owns.
    G_OBJECT_CLASS(gst_kem_tracker_parent_class)->finalize(object);
}

static void gst_kem_tracker_class_init(GstKemTrackerClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(gst_kem_tracker_debug, "kemtracker", 0, "kem object tracker (and the library's log)");

    object_class->set_property = gst_kem_tracker_set_property;
    object_class->get_property = gst_kem_tracker_get_property;
    object_class->finalize = gst_kem_tracker_finalize;

    // The properties may be changed while playing, which the locking in set_property allows for.
    // The names and texts are literals, so GObject need not copy them.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    // The null default means no box: until one is set, frames just pass through.
    g_object_class_install_property(
        object_class, PROP_BOX,
        g_param_spec_string("box", "Box",
                            "The object in the next frame, in pixels: \"x,y,w,h\" (or left,top,right,bottom, see "
                            "box-format). Setting it while playing registers the object anew",
                            nullptr, flags));
    g_object_class_install_property(
        object_class, PROP_BOX_FORMAT,
        g_param_spec_enum("box-format", "Box format", "How the four numbers of box read",
                          gst_kem_tracker_box_format_get_type(), GST_KEM_TRACKER_BOX_XYWH, flags));
    g_object_class_install_property(
        object_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode",
                          "Tracking mode of the object; takes effect when it is registered next (the next box, or new "
                          "caps)",
                          gst_kem_tracker_mode_get_type(), GST_KEM_TRACKER_MODE_CLASSIC, flags));
    g_object_class_install_property(
        object_class, PROP_DRAW,
        g_param_spec_boolean("draw", "Draw",
                             "Draw the box and the confidence into the frame: green while tracked, red and dashed "
                             "when lost",
                             FALSE, flags));
    g_object_class_install_property(
        object_class, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "Post a kem-track element message per frame (running-time, pts, x, y, width, height, "
                             "tracked, confidence)",
                             TRUE, flags));
    // The upper limit is the largest 32-bit value because the state uses just 32 bits of the seed:
    // 65536 gives the words 0x330E, 0, 1. With -1 all three words are 0.
    g_object_class_install_property(
        object_class, PROP_SEED,
        g_param_spec_int64("seed", "Seed",
                           "The detector's random draws start from srand48(seed)'s state at each registration of the "
                           "object; -1: from the state a fresh process starts in, as kemtrack without --seed. The "
                           "draws are the element's own: other trackers and lrand48 in the process leave its results "
                           "alone. Takes effect at the next registration",
                           -1, G_MAXUINT32, DEFAULT_SEED, flags));
    // Marks the enum types as part of the plugin's interface, so that the generated documentation
    // lists their values.
    gst_type_mark_as_plugin_api(gst_kem_tracker_box_format_get_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(gst_kem_tracker_mode_get_type(), static_cast<GstPluginAPIFlags>(0));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "kem object tracker", "Filter/Analyzer/Video",
        "Follows one object through NV12 or YUY2 video with the kem library: a region-of-interest meta and a "
        "kem-track message per frame, the box drawn into the frame on request",
        "kem developers");

    trans_class->start = GST_DEBUG_FUNCPTR(gst_kem_tracker_start);
    trans_class->stop = GST_DEBUG_FUNCPTR(gst_kem_tracker_stop);
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(gst_kem_tracker_transform_ip);
    // Input and output caps are the same here, so TRUE would switch the element to passthrough.
    // With the next setting also FALSE, transform_ip would then not be called at all.
    trans_class->passthrough_on_same_caps = FALSE;
    trans_class->transform_ip_on_passthrough = FALSE;
    filter_class->set_info = GST_DEBUG_FUNCPTR(gst_kem_tracker_set_info);
}

// The defaults are repeated from the property definitions, because GObject applies those by itself
// only to construct properties, and these are not.
static void gst_kem_tracker_init(GstKemTracker* self) {
    self->box_format = GST_KEM_TRACKER_BOX_XYWH;
    self->post_messages = TRUE;
    self->seed = DEFAULT_SEED;
    self->mode = GST_KEM_TRACKER_MODE_CLASSIC;
    // Matches neither of the accepted formats until the first caps are stored.
    self->last_format = GST_VIDEO_FORMAT_UNKNOWN;
    // Makes the base class hand over the input buffer itself, writable, instead of allocating an
    // output buffer; there is no copying transform to fall back on.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}
