/* The tracking service: one handle follows one registered object through a
 * stream of NV12 or YUY2 frames.
 *
 * Threading: a handle and everything below it must be used by one thread at a
 * time; different handles may run on different threads. The log sinks that
 * create installs are process-wide and shared by every handle. */
#ifndef KEM_OBJECT_TRACKING_H
#define KEM_OBJECT_TRACKING_H

#include "kem_export.h"
#include "kem_error.h"
#include "kem_log.h"
#include "kem_version.h"
#include "kem_image.h"
#include "kem_geometry.h"

KEM_BEGIN_DECLS

/* Handle configuration. Field order is part of the ABI. */
typedef struct kem_object_tracking_config {
    kem_version version;
    int capability[2];   /* availability flags; 0 = not available */
    int request[2];      /* 1 = requested; a request of an unavailable capability fails create */
    int reserved[2];
    kem_log_callback log_debug;
    kem_log_callback log_error;
    kem_log_callback log_warning;
    kem_log_callback log_info;
    int reserved_tail;
} kem_object_tracking_config;

typedef struct kem_object_tracking_parameters {
    int max_num_objects; /* 1 ... maximum supported (1) */
} kem_object_tracking_parameters;

/* One record per tracked object, written by kem_object_tracking_run. */
typedef struct kem_object_tracking_result {
    int is_tracked;  /* 1 while the track holds */
    int object_id;   /* identifier, >= 1 */
    int confidence;  /* 100 when tracked, else 0 */
    kem_rect rect;   /* frame pixels; right clamped to width - 1 */
} kem_object_tracking_result;

typedef struct kem_object_tracking_internal kem_object_tracking_internal;

/* Copies the default configuration (version 1.0.1). kem_err_invalid_argument
 * for an empty record. */
KEM_API kem_err kem_object_tracking_get_default_config(kem_object_tracking_config* config);

/* Creates a handle from config (the default when empty), installing its
 * non-empty log sinks. On failure *handle is empty. */
KEM_API kem_err kem_object_tracking_create(const kem_object_tracking_config* config,
                                           kem_object_tracking_internal** handle);

/* Destroys the handle and every registered object; an empty handle is ignored. */
KEM_API void kem_object_tracking_destroy(kem_object_tracking_internal* handle);

/* Removes every registered object. */
KEM_API kem_err kem_object_tracking_reset(kem_object_tracking_internal* handle);

KEM_API kem_err kem_object_tracking_set_parameters(kem_object_tracking_internal* handle,
                                                   const kem_object_tracking_parameters* params);
KEM_API kem_err kem_object_tracking_get_parameters(kem_object_tracking_internal* handle,
                                                   kem_object_tracking_parameters* params);

/* Registers the object whose rectangle in image is rect. The image must be
 * NV12 or YUY2; its data is only read during the call. A rectangle reaching
 * past the right or bottom edge is moved inside; one larger than the frame is
 * refused with kem_err_invalid_argument. The identifier is reported by run. */
KEM_API kem_err kem_object_tracking_add_object(kem_object_tracking_internal* handle,
                                               const kem_image* image, const kem_rect* rect);

/* Removes the object with identifier id; -9 when no such object is registered. */
KEM_API kem_err kem_object_tracking_remove_object(kem_object_tracking_internal* handle, int id);

/* Tracks every registered object in image and writes up to capacity results.
 * Returns the number of records written, or a negative kem_err. */
KEM_API kem_err kem_object_tracking_run(kem_object_tracking_internal* handle, const kem_image* image,
                                        kem_object_tracking_result* results, int capacity);

KEM_END_DECLS

#endif
