/**
 * @file kem_object_tracking.h
 * @brief The tracking service: one handle follows one registered object through
 * a stream of NV12 or YUY2 frames. The header an integrator needs.
 *
 * A session: kem_object_tracking_create(), kem_object_tracking_add_object() with
 * the object's rectangle in one frame, kem_object_tracking_run() on every
 * following frame, kem_object_tracking_destroy().
 *
 * Threading: a handle and everything below it must be used by one thread at a
 * time; different handles may run on different threads. The log sinks that
 * create installs are process-wide and shared by every handle.
 *
 * Memory: one handle needs up to about 19 bytes per pixel of the frames it
 * tracks (NV12 about 18.5, YUY2 about 19.5: the detector's integral images and
 * codes over the whole frame, measured as the heap's peak inside the calls),
 * plus the detector's training set (its samples and support vectors, about
 * 8 KiB each): 1 to 6 MiB on the development sequences. About 6 to 12 MiB at
 * 640x480, 40 MiB at 1920x1080, 150 MiB at 3840x2160, 1.2 GiB at 8192x8192.
 * It needs less when the object is large enough for the tracker to work on
 * reduced frames.
 *
 * Codes: each function lists every code it can return. A refusal also logs one
 * line "KEM_EXCEPTION(<name>)  @ <function>():<line>" at error level;
 * docs/errors.md says what causes each code and what to do.
 */
#ifndef KEM_OBJECT_TRACKING_H
#define KEM_OBJECT_TRACKING_H

#include "kem_export.h"
#include "kem_error.h"
#include "kem_log.h"
#include "kem_version.h"
#include "kem_image.h"
#include "kem_geometry.h"

KEM_BEGIN_DECLS

/** Handle configuration: start from kem_object_tracking_get_default_config().
 * Field order is part of the ABI. */
typedef struct kem_object_tracking_config {
    kem_version version;         /**< Kept by the handle for reference only. */
    int capability[2];           /**< Availability flags; 0 = not available. */
    int request[2];              /**< 1 = requested; a request of an unavailable capability fails create. */
    int reserved[2];             /**< Not read. */
    kem_log_callback log_debug;  /**< Sink for debug lines, or empty to keep the current one. */
    kem_log_callback log_error;  /**< Sink for error lines (the failure reports), or empty. */
    kem_log_callback log_warning; /**< Sink for warning lines, or empty. */
    kem_log_callback log_info;   /**< Sink for info lines, or empty. */
    int reserved_tail;           /**< Not read. */
} kem_object_tracking_config;

/** Handle parameters. */
typedef struct kem_object_tracking_parameters {
    int max_num_objects; /**< Objects the handle may hold: 1 ... maximum supported (1). */
} kem_object_tracking_parameters;

/** One record per tracked object, written by kem_object_tracking_run(). */
typedef struct kem_object_tracking_result {
    int is_tracked;  /**< 1 while the track holds, else 0. */
    int object_id;   /**< The object's identifier, >= 1. */
    int confidence;  /**< Classic mode: 100 when tracked, else 0. Accurate mode:
                      * 0 ... 100, graded by the sharpness of the template
                      * tracker's correlation peak (its peak-to-sidelobe ratio)
                      * and calibrated so that, over the development sequences,
                      * about that percentage of frames reported with it overlap
                      * the object by half or more (IoU >= 0.5); 0 when not
                      * tracked. docs/tracking.md gives the mapping. */
    kem_rect rect;   /**< The object in frame pixels, always inside the image:
                      * 0 <= left <= right <= width - 1 (right clamped to the
                      * last column) and 0 <= top <= bottom <= height. */
} kem_object_tracking_result;

/** The handle: opaque, made by kem_object_tracking_create(). */
typedef struct kem_object_tracking_internal kem_object_tracking_internal;

/** Tracking modes (kem_object_tracking_set_mode()). */
enum {
    kem_tracking_mode_classic = 0,  /**< The colour tracker with its detector (the default). */
    kem_tracking_mode_accurate = 1  /**< A template tracker (correlation filter on gradient
                                     * cells, merged with colour), with the classic tracker
                                     * as its re-detector: more accurate, about 1 ms a frame,
                                     * graded confidence. */
};

/** Copies the default configuration (version 1.0.1, "KEM 1.0.1-1354 - Object
 * Tracking 1.0.0", every other field 0) into *config: the library's run-time
 * version, equal to KEM_VERSION_MAJOR, KEM_VERSION_MINOR and KEM_VERSION_PATCH.
 * @return kem_success; kem_err_invalid_argument for an empty record (not logged). */
KEM_API kem_err kem_object_tracking_get_default_config(kem_object_tracking_config* config);

/** Creates a handle from config (the default when empty) and stores it in
 * *handle; the caller owns it until kem_object_tracking_destroy(). The config's
 * non-empty log sinks are installed process-wide (they stay installed even when
 * create fails). On failure *handle is empty.
 * @return kem_success; kem_err_invalid_argument (empty handle pointer);
 * kem_err_nomem (the handle could not be allocated); kem_err_not_supported (a
 * capability requested that is not available). */
KEM_API kem_err kem_object_tracking_create(const kem_object_tracking_config* config,
                                           kem_object_tracking_internal** handle);

/** Destroys the handle and every registered object; an empty handle is ignored.
 * The log sinks stay installed. Never fails. */
KEM_API void kem_object_tracking_destroy(kem_object_tracking_internal* handle);

/** Removes every registered object; the parameters are kept.
 * @return kem_success; kem_err_invalid_argument (empty handle). */
KEM_API kem_err kem_object_tracking_reset(kem_object_tracking_internal* handle);

/** Sets the handle's parameters; max_num_objects must lie in 1 ... 1 (one object
 * per handle). A registered object stays registered.
 * @return kem_success; kem_err_invalid_argument (empty pointer or value out of range). */
KEM_API kem_err kem_object_tracking_set_parameters(kem_object_tracking_internal* handle,
                                                   const kem_object_tracking_parameters* params);
/** Writes the handle's parameters into *params.
 * @return kem_success; kem_err_invalid_argument (empty pointer). */
KEM_API kem_err kem_object_tracking_get_parameters(kem_object_tracking_internal* handle,
                                                   kem_object_tracking_parameters* params);

/** Chooses the tracking mode of the objects added after the call (objects
 * already registered keep theirs); a new handle is in kem_tracking_mode_classic.
 * @return kem_success; kem_err_invalid_argument (empty handle or unknown mode). */
KEM_API kem_err kem_object_tracking_set_mode(kem_object_tracking_internal* handle, int mode);
/** Writes the mode that objects added next will get into *mode.
 * @return kem_success; kem_err_invalid_argument (empty pointer). */
KEM_API kem_err kem_object_tracking_get_mode(kem_object_tracking_internal* handle, int* mode);

/** Registers the object whose rectangle in image is rect. The image must be
 * NV12 or YUY2; its data is only read during the call. A rectangle reaching
 * past the right or bottom edge is moved inside; one larger than the frame is
 * refused with kem_err_invalid_argument. The identifier (1 for the first
 * object) is reported by run. A failed call leaves the handle as it was.
 * @return kem_success; kem_err_invalid_argument (empty pointer, empty rectangle,
 * rectangle with a negative corner or larger than the frame, image record whose
 * size, stride, width or height cannot hold the frame); kem_err_not_supported
 * (format not NV12/YUY2); kem_err_out_of_bound (an object is registered
 * already); kem_err_nomem (the tracker or its detector could not allocate what
 * it learns the object with; the log shows which allocation); kem_err_general
 * (an allocation failed inside the detector's first learning step and left its
 * solver unusable: the log shows the failed allocation and KEM_ASSERT lines). */
KEM_API kem_err kem_object_tracking_add_object(kem_object_tracking_internal* handle,
                                               const kem_image* image, const kem_rect* rect);

/** Removes the object with identifier id.
 * @return kem_success; kem_err_invalid_argument (empty handle, id < 1);
 * kem_err_no_such_object (-9: no registered object has the identifier; logged
 * and named by kem_err_to_string() as "kem_err_unknown"); kem_err_invalid_status
 * (the object's tracker could not be destroyed: a damaged handle). */
KEM_API kem_err kem_object_tracking_remove_object(kem_object_tracking_internal* handle, int id);

/** Writes the identifiers of the registered objects, in the order run reports
 * them, into ids (up to capacity of them) and returns how many objects are
 * registered, which may exceed capacity. A caller that registered an object
 * learns its identifier here without tracking a frame.
 * @return the count (>= 0); kem_err_invalid_argument (empty handle, or empty
 * ids with a capacity above 0, or a negative capacity). */
KEM_API int kem_object_tracking_get_object_ids(const kem_object_tracking_internal* handle, int* ids, int capacity);

/** Tracks every registered object in image and writes up to capacity results
 * into the caller's array. The tracker reads whole rows of the stride, so with
 * picture in the row padding it can follow the object out of the image's
 * width: the result then sits on the last column (left = right = width - 1)
 * with is_tracked 0 and confidence 0, as for any box with no pixel left in
 * the image, until the object comes back.
 * @return the number of records written (0 with no object or capacity 0; a
 * negative capacity comes back unchanged), or kem_err_invalid_argument (empty
 * pointer, image record that cannot hold the frame) / kem_err_not_supported
 * (format not NV12/YUY2; checked first, also with no object registered).
 * A tracker's own failure in a frame is not returned: the object's record is
 * still written, with the tracker's current rectangle and track state, and the
 * tracker logs what failed. is_tracked is that state, not the frame's outcome:
 * it turns 0 after more than five consecutive frames whose match stayed below
 * similarity 0.5 and back to 1 on the next frame that reaches it; a frame that
 * fails before its match is measured leaves it as it was. That is the classic
 * mode; for an object of the accurate mode is_tracked is the frame's own
 * verdict: 1 when the template tracker's match is sure (peak-to-sidelobe
 * ratio 9 or more) and the box has a pixel in the image, else 0. */
KEM_API kem_err kem_object_tracking_run(kem_object_tracking_internal* handle, const kem_image* image,
                                        kem_object_tracking_result* results, int capacity);

/** Gives the handle random draws of its own. The detector picks its training
 * windows at random; by default every handle draws from the C library's
 * lrand48 sequence, which is process-wide, so a handle's results depend on
 * what else in the process drew before and, with handles on several threads,
 * on how the threads interleave. After this call the detectors of this
 * handle's objects draw from the handle's own 48-bit state instead, stepped
 * with lrand48's arithmetic (nrand48 over the state: X' = (0x5DEECE66D X +
 * 0xB) mod 2^48, the draw is the top 31 bits of X'), starting from state =
 * {low, middle, high 16 bits of X}. The same frames from the same state give
 * the same results in any process, on any thread, beside any other handle.
 *
 * {0, 0, 0} is the state a fresh process's lrand48 starts from with glibc and
 * musl: one handle given it tracks as the same handle without it does as the
 * first user of lrand48 in a new process. srand48(seed) corresponds to
 * {0x330E, seed & 0xFFFF, (seed >> 16) & 0xFFFF}.
 *
 * The state is the handle's, not an object's: it carries on from frame to
 * frame and through kem_object_tracking_reset(), remove_object() and
 * add_object() (an object added later continues the sequence; set the state
 * again to start a new object from a known one). It stays in use until the
 * handle is destroyed; a later call replaces it. Exported detector and
 * tracker functions called directly, outside this handle's calls, keep
 * drawing from lrand48.
 * @return kem_success; kem_err_invalid_argument (empty handle or state). */
KEM_API kem_err kem_object_tracking_set_random_state(kem_object_tracking_internal* handle,
                                                     const unsigned short state[3]);

/** Writes the handle's own random state as it stands now (after the draws
 * made so far) into state; setting it on another handle continues the same
 * sequence there.
 * @return kem_success; kem_err_invalid_argument (empty handle or state);
 * kem_err_invalid_status (the handle draws from the process-wide lrand48
 * sequence: no state was set). */
KEM_API kem_err kem_object_tracking_get_random_state(const kem_object_tracking_internal* handle,
                                                     unsigned short state[3]);

KEM_END_DECLS

#endif
