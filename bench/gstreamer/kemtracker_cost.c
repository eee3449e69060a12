/* kem_gst_bench [FRAMES] [PLUGIN]: the cost of kemtracker per 640x480 NV12
 * frame beyond the library's calls on the same frames.
 *
 * The same frames (videotestsrc's moving ball, made once) go three ways, each
 * timed in CPU time of the one thread they run on, eleven times interleaved,
 * the fastest run kept (the one least disturbed by other load):
 *   C        kem_object_tracking_add_object on the first, _run on the others;
 *   element  pushed through kemtracker in a harness (meta, message, mapping);
 *   identity pushed through identity in the same harness, the cost of moving
 *            a buffer through any element, taken off the element's time.
 * The element's own cost is element - identity - C, given as a share of C;
 * draw=true and frames with padded rows (which the element packs before the
 * library reads them) are shown beside it. The boxes of element and C must agree. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <kem/kem.h>

#define WIDTH 640
#define HEIGHT 480
#define BOX "282,202,76,76"
#define REPEATS 11

static const kem_rect start_rect = {282, 202, 358, 278};

typedef struct {
    guint8** data;
    int n;
    gsize size;
    int stride; /* a row pitch above WIDTH: rows padded, described by a GstVideoMeta */
} Frames;

/* CPU time of the calling thread, in microseconds: everything timed runs on
 * it, and time spent waiting for a core under other load does not count. */
static gint64 thread_time(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (gint64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void die(const char* what) {
    fprintf(stderr, "kem_gst_bench: %s\n", what);
    exit(1);
}

static Frames make_frames(int n) {
    gchar* launch = g_strdup_printf(
        "videotestsrc pattern=ball num-buffers=%d ! video/x-raw,format=NV12,width=%d,height=%d,framerate=30/1 ! "
        "appsink name=sink sync=false",
        n, WIDTH, HEIGHT);
    GstElement* pipeline = gst_parse_launch(launch, NULL);
    if (!pipeline) die("cannot build the source pipeline");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    Frames f = {g_new0(guint8*, n), 0, (gsize)WIDTH * HEIGHT * 3 / 2, WIDTH};
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample* sample;
    while (f.n < n && (sample = gst_app_sink_pull_sample(GST_APP_SINK(sink)))) {
        GstBuffer* buf = gst_sample_get_buffer(sample);
        if (gst_buffer_get_size(buf) != f.size) die("unexpected frame layout");
        f.data[f.n] = g_malloc(f.size);
        gst_buffer_extract(buf, 0, f.data[f.n], f.size);
        ++f.n;
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    g_free(launch);
    if (f.n != n) die("the source gave fewer frames");
    return f;
}

/* The frames with each row padded to stride bytes. */
static Frames padded_frames(const Frames* f, int stride) {
    Frames p = {g_new0(guint8*, f->n), f->n, (gsize)stride * HEIGHT * 3 / 2, stride};
    for (int i = 0; i < f->n; ++i) {
        p.data[i] = g_malloc0(p.size);
        for (int y = 0; y < HEIGHT * 3 / 2; ++y)
            memcpy(p.data[i] + (gsize)y * stride, f->data[i] + (gsize)y * WIDTH, WIDTH);
    }
    return p;
}

static void free_frames(Frames* f) {
    for (int i = 0; i < f->n; ++i) g_free(f->data[i]);
    g_free(f->data);
}

static kem_image image_of(const Frames* f, int i) {
    kem_image img = {f->data[i], (uint32_t)f->size, WIDTH, HEIGHT, kem_image_format_nv12, WIDTH, 0};
    return img;
}

/* Seconds for the library's calls on every frame; the last box in *last. */
static double time_c(const Frames* f, kem_rect* last) {
    kem_object_tracking_internal* h = NULL;
    if (kem_object_tracking_create(NULL, &h) != kem_success) die("create failed");
    const gint64 t0 = thread_time();
    kem_image img = image_of(f, 0);
    if (kem_object_tracking_add_object(h, &img, &start_rect) != kem_success) die("add_object failed");
    kem_object_tracking_result r;
    for (int i = 1; i < f->n; ++i) {
        img = image_of(f, i);
        if (kem_object_tracking_run(h, &img, &r, 1) != 1) die("run failed");
    }
    const gint64 t1 = thread_time();
    *last = r.rect;
    kem_object_tracking_destroy(h);
    return (double)(t1 - t0) * 1e-6;
}

/* Seconds for pushing every frame (wrapped, not copied; read-only unless the
 * element draws into them) through the element and pulling it again; the last
 * box from its meta in *last. */
static double time_element(const Frames* f, const char* factory, gboolean draw, kem_rect* last) {
    GstHarness* h = gst_harness_new(factory);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    if (strcmp(factory, "kemtracker") == 0) g_object_set(h->element, "box", BOX, "draw", draw, NULL);
    gchar* caps = g_strdup_printf("video/x-raw,format=NV12,width=%d,height=%d,framerate=30/1", WIDTH, HEIGHT);
    gst_harness_set_src_caps_str(h, caps);
    g_free(caps);
    const gint64 t0 = thread_time();
    for (int i = 0; i < f->n; ++i) {
        GstBuffer* in = gst_buffer_new_wrapped_full(draw ? 0 : GST_MEMORY_FLAG_READONLY, f->data[i], f->size, 0,
                                                    f->size, NULL, NULL);
        GST_BUFFER_PTS(in) = gst_util_uint64_scale(i, GST_SECOND, 30);
        if (f->stride != WIDTH) {
            gsize offset[GST_VIDEO_MAX_PLANES] = {0, (gsize)f->stride * HEIGHT};
            gint stride[GST_VIDEO_MAX_PLANES] = {f->stride, f->stride};
            gst_buffer_add_video_meta_full(in, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, WIDTH, HEIGHT, 2,
                                           offset, stride);
        }
        if (gst_harness_push(h, in) != GST_FLOW_OK) die("push failed");
        GstBuffer* out = gst_harness_pull(h);
        if (i == f->n - 1 && last) {
            GstVideoRegionOfInterestMeta* roi = gst_buffer_get_video_region_of_interest_meta(out);
            if (!roi) die("no region-of-interest meta");
            last->left = (int)roi->x;
            last->top = (int)roi->y;
            last->right = (int)(roi->x + roi->w);
            last->bottom = (int)(roi->y + roi->h);
        }
        gst_buffer_unref(out);
    }
    const gint64 t1 = thread_time();
    gst_bus_set_flushing(bus, TRUE);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
    return (double)(t1 - t0) * 1e-6;
}

static double fastest(const double* v) {
    double m = v[0];
    for (int r = 1; r < REPEATS; ++r) m = v[r] < m ? v[r] : m;
    return m;
}

static gboolean same_rect(const kem_rect* a, const kem_rect* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    const int n = argc > 1 ? atoi(argv[1]) : 300;
    const char* plugin_path = argc > 2 ? argv[2] : KEM_GST_PLUGIN;
    if (n < 2) die("give at least 2 frames");
    GError* error = NULL;
    GstPlugin* plugin = gst_plugin_load_file(plugin_path, &error);
    if (!plugin) die(error ? error->message : "cannot load the plugin");
    Frames f = make_frames(n);

    /* The element draws into a copy of the frames, made anew for each run. */
    Frames scratch = padded_frames(&f, WIDTH);
    Frames padded = padded_frames(&f, WIDTH + 64);

    double c[REPEATS], element[REPEATS], drawn[REPEATS], identity[REPEATS], repacked[REPEATS];
    kem_rect c_last, element_last, drawn_last, padded_last;
    time_element(&f, "kemtracker", FALSE, NULL); /* warm-up */
    for (int r = 0; r < REPEATS; ++r) {
        c[r] = time_c(&f, &c_last);
        element[r] = time_element(&f, "kemtracker", FALSE, &element_last);
        identity[r] = time_element(&f, "identity", FALSE, NULL);
        for (int i = 0; i < n; ++i) memcpy(scratch.data[i], f.data[i], f.size);
        drawn[r] = time_element(&scratch, "kemtracker", TRUE, &drawn_last);
        repacked[r] = time_element(&padded, "kemtracker", FALSE, &padded_last);
    }
    if (!same_rect(&c_last, &element_last) || !same_rect(&c_last, &drawn_last) || !same_rect(&c_last, &padded_last))
        die("the element's last box differs from the C API's");
    const double tc = fastest(c), te = fastest(element), ti = fastest(identity), td = fastest(drawn);
    const double tp = fastest(repacked);
    const double per = 1e6 / n;
    printf("kemtracker, %d frames %dx%d NV12, fastest of %d runs, per frame:\n", n, WIDTH, HEIGHT, REPEATS);
    printf("  C API calls           %9.1f us\n", tc * per);
    printf("  kemtracker            %9.1f us\n", te * per);
    printf("  identity (baseline)   %9.1f us\n", ti * per);
    printf("  kemtracker draw=true  %9.1f us\n", td * per);
    printf("  kemtracker, padded    %9.1f us (rows of %d bytes, packed by the element)\n", tp * per, padded.stride);
    printf("  element's own cost    %9.1f us = %.2f %% of the C calls (target: under 5 %%)\n", (te - ti - tc) * per,
           100.0 * (te - ti - tc) / tc);
    printf("  with drawing          %9.1f us = %.2f %% of the C calls\n", (td - ti - tc) * per,
           100.0 * (td - ti - tc) / tc);
    printf("  padded frames         %9.1f us = %.2f %% of the C calls\n", (tp - ti - tc) * per,
           100.0 * (tp - ti - tc) / tc);
    free_frames(&f);
    free_frames(&scratch);
    free_frames(&padded);
    gst_object_unref(plugin);
    return 0;
}
