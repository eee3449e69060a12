// The public tracking handle.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kem/kem_memory.h"
#include "kem/kem_object_tracking.h"
#include "kem/kem_tracker.h"
#include "detector/random_draws.h"
#include "handle.h"
#include "template/template_tracker.h"
#include "support/report.h"


namespace {

const kem_object_tracking_config default_config = {
    {1, 0, 1, 0, "KEM 1.0.1-1354 - Object Tracking 1.0.0"}, {0, 0}, {0, 0}, {0, 0}, nullptr, nullptr, nullptr, nullptr, 0};

struct tracker_frame {
    int format_code;  // 1 NV12, 2 YUY2
    int width;        // row length in pixels as the tracker reads it
};

// Maps a kem_image onto the tracker's format code and row width.
// Returns kem_err_not_supported for any other format.
kem_err map_format(const kem_image* image, tracker_frame* out) {
    if (image->format == kem_image_format_nv12) {
        out->format_code = 1;
        out->width = image->stride;
        return kem_success;
    }
    if (image->format == kem_image_format_yuy2) {
        out->format_code = 2;
        out->width = image->stride / 2;
        return kem_success;
    }
    return kem_err_not_supported;
}

// The image record must state a size that holds its layout: NV12 the luma
// plane and h / 2 chroma rows at the stride (s * h * 3 / 2 bytes, as
// kem_image_create sizes it), YUY2 h rows at the stride. The tracker never
// reads a chroma row past h / 2 (the last row of an odd height takes the row
// above) nor a byte past the row length it is given, so any stride that holds
// the row will do. A record without data, without pixels or whose size is
// short (0 included) is refused before anything is read.
bool image_is_readable(const kem_image* image) {
    if (!image->data || image->width <= 0 || image->height <= 0) return false;
    const int64_t stride = image->stride;
    const int64_t plane = stride * image->height;
    int64_t needed;
    if (image->format == kem_image_format_nv12) {
        if (stride < image->width) return false;
        needed = plane + plane / 2;
    } else {
        if (stride < 2 * static_cast<int64_t>(image->width)) return false;
        needed = plane;
    }
    if (needed > 0x7fffffff) return false;
    return static_cast<int64_t>(image->size) >= needed;
}

struct result_box {
    kem_rect rect;
    bool visible;  // at least one column and one row inside the image
};

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The tracker's box as the caller receives it: 0 <= left <= right <= width - 1
// and 0 <= top <= bottom <= height. The tracker reads whole rows of the stride,
// so its box can follow content into the padding right of the image's width;
// such a box, and one the tracker left above or below the image, has no pixel
// in the image and is not visible.
result_box clip_to_image(int x, int y, int w, int h, int width, int height) {
    const int64_t right = static_cast<int64_t>(x) + w;
    const int64_t bottom = static_cast<int64_t>(y) + h;
    result_box b;
    b.visible = x < width && right > 0 && y < height && bottom > 0;
    const int64_t left = clamp64(x, 0, width - 1);
    const int64_t top = clamp64(y, 0, height);
    b.rect.left = static_cast<int32_t>(left);
    b.rect.top = static_cast<int32_t>(top);
    b.rect.right = static_cast<int32_t>(clamp64(right, left, width - 1));
    b.rect.bottom = static_cast<int32_t>(clamp64(bottom, top, height));
    return b;
}

// Rounds down; beyond the int range it saturates, not a number gives 0.
int floored(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(std::floor(v));
}

// One object of the accurate mode: its template tracker, with the colour
// tracker of the slot as its re-detector.
void run_accurate(kem_object_tracking_internal* handle, int slot, const kem_image* image, const tracker_frame& tf,
                  kem_object_tracking_result* r) {
    template_result t;
    template_tracker_track(handle->templates[slot], handle->trackers[slot], image->data, tf.width, image->height,
                           tf.format_code, &t);
    const int x = floored(t.x), y = floored(t.y);
    const int w = floored(t.x + t.w) - x, h = floored(t.y + t.h) - y;
    const result_box box = clip_to_image(x, y, w, h, image->width, image->height);
    const bool tracked = box.visible && t.tracked != 0;
    r->is_tracked = tracked ? 1 : 0;
    r->confidence = tracked ? t.confidence : 0;
    r->object_id = handle->object_ids[slot];
    r->rect = box.rect;
}

// The state the handle's detectors draw from: its own, or empty for lrand48.
unsigned short* draw_state(kem_object_tracking_internal* handle) {
    return handle->own_random_state ? handle->random_state : nullptr;
}

}  // namespace

extern "C" KEM_API kem_err kem_object_tracking_set_mode(kem_object_tracking_internal* handle, int mode) {
    if (!handle || (mode != kem_tracking_mode_classic && mode != kem_tracking_mode_accurate))
        KEM_REFUSE(kem_err_invalid_argument);
    handle->tracking_mode = mode;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_get_mode(kem_object_tracking_internal* handle, int* mode) {
    if (!handle || !mode) KEM_REFUSE(kem_err_invalid_argument);
    *mode = handle->tracking_mode;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_get_default_config(kem_object_tracking_config* config) {
    if (!config) return kem_err_invalid_argument;
    *config = default_config;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_create(const kem_object_tracking_config* config,
                                                      kem_object_tracking_internal** handle) {
    if (!handle) KEM_REFUSE(kem_err_invalid_argument);
    kem_object_tracking_internal* kem_oti =
        static_cast<kem_object_tracking_internal*>(kem_malloc(sizeof(kem_object_tracking_internal)));
    if (!kem_oti) {
        KEM_EXCEPTION(kem_err_nomem,
                      "from kem_oti = (kem_object_tracking_internal*)kem_malloc(sizeof(kem_object_tracking_internal))");
        *handle = nullptr;
        return kem_err_nomem;
    }
    std::memset(kem_oti, 0, sizeof(*kem_oti));
    if (!config) config = &default_config;

    if (config->log_debug) kem_log_set_external_debug(config->log_debug);
    if (config->log_error) kem_log_set_external_error(config->log_error);
    if (config->log_info) kem_log_set_external_info(config->log_info);
    if (config->log_warning) kem_log_set_external_warning(config->log_warning);

    if ((config->capability[0] == 0 && config->request[0] == 1) ||
        (config->capability[1] == 0 && config->request[1] == 1)) {
        kem_free(kem_oti);
        *handle = nullptr;
        KEM_REFUSE(kem_err_not_supported);
    }

    kem_oti->version = config->version;
    kem_oti->max_supported_num_objects = 1;
    kem_oti->max_num_objects = 1;
    *handle = kem_oti;
    return kem_success;
}

static void destroy_trackers(kem_object_tracking_internal* handle) {
    for (int i = 0; i < handle->num_objects; ++i) {
        if (handle->trackers[i]) object_tracker_destroy(&handle->trackers[i]);
        template_tracker_destroy(&handle->templates[i]);
    }
}

extern "C" KEM_API void kem_object_tracking_destroy(kem_object_tracking_internal* handle) {
    if (!handle) return;
    destroy_trackers(handle);
    kem_free(handle);
}

extern "C" KEM_API kem_err kem_object_tracking_reset(kem_object_tracking_internal* handle) {
    if (!handle) KEM_REFUSE(kem_err_invalid_argument);
    destroy_trackers(handle);
    handle->num_objects = 0;
    std::memset(handle->object_ids, 0, sizeof(handle->object_ids));
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_set_parameters(kem_object_tracking_internal* handle,
                                                              const kem_object_tracking_parameters* params) {
    if (!handle || !params || params->max_num_objects < 1 ||
        params->max_num_objects > handle->max_supported_num_objects)
        KEM_REFUSE(kem_err_invalid_argument);
    handle->max_num_objects = params->max_num_objects;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_get_parameters(kem_object_tracking_internal* handle,
                                                              kem_object_tracking_parameters* params) {
    if (!handle || !params) KEM_REFUSE(kem_err_invalid_argument);
    params->max_num_objects = handle->max_num_objects;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_add_object(kem_object_tracking_internal* handle,
                                                          const kem_image* image, const kem_rect* rect) {
    if (!handle || !image || !rect || rect->left >= rect->right || rect->top >= rect->bottom)
        KEM_REFUSE(kem_err_invalid_argument);
    tracker_frame tf;
    if (map_format(image, &tf) != kem_success) KEM_REFUSE(kem_err_not_supported);
    if (handle->num_objects >= handle->max_num_objects) KEM_REFUSE(kem_err_out_of_bound);
    if (!image_is_readable(image)) KEM_REFUSE(kem_err_invalid_argument);

    // A rectangle reaching past the right or bottom edge is moved inside when it
    // fits; one larger than the frame cannot be tracked. A negative corner is
    // the tracker's to refuse (object_tracker_init reports it).
    int x = rect->left;
    int y = rect->top;
    const int64_t w64 = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t h64 = static_cast<int64_t>(rect->bottom) - rect->top;
    if (w64 > image->width || h64 > image->height) KEM_REFUSE(kem_err_invalid_argument);
    const int w = static_cast<int>(w64);
    const int h = static_cast<int>(h64);
    if (x >= 0 && x + w > image->width) x = image->width - w;
    if (y >= 0 && y + h > image->height) y = image->height - h;

    const kem::scoped_random_state draws(draw_state(handle));
    const int slot = handle->num_objects;
    if (object_tracker_create(&handle->trackers[slot]) != kem_success) KEM_REFUSE(kem_err_nomem);
    kem_err rc = object_tracker_init(handle->trackers[slot], image->data, tf.width, image->height, tf.format_code,
                                     x, y, w, h, 1);
    if (rc == kem_success && handle->tracking_mode == kem_tracking_mode_accurate) {
        rc = template_tracker_create(&handle->templates[slot]);
        if (rc == kem_success)
            rc = template_tracker_init(handle->templates[slot], image->data, tf.width, image->height, tf.format_code,
                                       x, y, w, h);
    }
    if (rc != kem_success) {
        object_tracker_destroy(&handle->trackers[slot]);
        template_tracker_destroy(&handle->templates[slot]);
        return rc;
    }
    int id = 0;
    for (int i = 0; i < handle->num_objects; ++i)
        if (handle->object_ids[i] > id) id = handle->object_ids[i];
    handle->object_ids[slot] = id + 1;
    handle->num_objects++;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_remove_object(kem_object_tracking_internal* handle, int id) {
    if (!handle || id < 1) KEM_REFUSE(kem_err_invalid_argument);
    int found = -1;
    for (int i = 0; i < handle->num_objects; ++i) {
        if (handle->object_ids[i] == id) {
            found = i;
            break;
        }
    }
    if (found < 0) KEM_REFUSE(kem_err_no_such_object);
    if (object_tracker_destroy(&handle->trackers[found]) != kem_success) KEM_REFUSE(kem_err_invalid_status);
    template_tracker_destroy(&handle->templates[found]);
    handle->num_objects--;
    const int last = handle->num_objects;
    handle->trackers[found] = handle->trackers[last];
    handle->templates[found] = handle->templates[last];
    handle->object_ids[found] = handle->object_ids[last];
    handle->trackers[last] = nullptr;
    handle->templates[last] = nullptr;
    handle->object_ids[last] = 0;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_run(kem_object_tracking_internal* handle, const kem_image* image,
                                                   kem_object_tracking_result* results, int capacity) {
    if (!handle || !image || !results) KEM_REFUSE(kem_err_invalid_argument);
    tracker_frame tf;
    if (map_format(image, &tf) != kem_success) KEM_REFUSE(kem_err_not_supported);
    const int n = handle->num_objects < capacity ? handle->num_objects : capacity;
    if (n <= 0) return n;
    if (!image_is_readable(image)) KEM_REFUSE(kem_err_invalid_argument);

    const kem::scoped_random_state draws(draw_state(handle));
    for (int i = 0; i < n; ++i) {
        if (handle->templates[i]) {
            run_accurate(handle, i, image, tf, &results[i]);
            continue;
        }
        int x = 0, y = 0, w = 0, h = 0;
        object_tracker_track(handle->trackers[i], image->data, tf.width, image->height, tf.format_code, &x, &y, &w, &h);
        kem_object_tracking_result& r = results[i];
        const result_box box = clip_to_image(x, y, w, h, image->width, image->height);
        const bool tracked = box.visible && object_tracker_is_success(handle->trackers[i]) != 0;
        r.is_tracked = tracked ? 1 : 0;
        r.confidence = tracked ? 100 : 0;
        r.object_id = handle->object_ids[i];
        r.rect = box.rect;
    }
    return n;
}

extern "C" KEM_API int kem_object_tracking_get_object_ids(const kem_object_tracking_internal* handle, int* ids,
                                                         int capacity) {
    if (!handle || capacity < 0 || (!ids && capacity > 0)) KEM_REFUSE(kem_err_invalid_argument);
    for (int i = 0; i < handle->num_objects && i < capacity; ++i) ids[i] = handle->object_ids[i];
    return handle->num_objects;
}

extern "C" KEM_API kem_err kem_object_tracking_set_random_state(kem_object_tracking_internal* handle,
                                                               const unsigned short state[3]) {
    if (!handle || !state) KEM_REFUSE(kem_err_invalid_argument);
    for (int i = 0; i < 3; ++i) handle->random_state[i] = state[i];
    handle->own_random_state = 1;
    return kem_success;
}

extern "C" KEM_API kem_err kem_object_tracking_get_random_state(const kem_object_tracking_internal* handle,
                                                               unsigned short state[3]) {
    if (!handle || !state) KEM_REFUSE(kem_err_invalid_argument);
    if (!handle->own_random_state) KEM_REFUSE(kem_err_invalid_status);
    for (int i = 0; i < 3; ++i) state[i] = handle->random_state[i];
    return kem_success;
}
