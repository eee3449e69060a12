/*
 * Turns a kem_err result code into fixed text, in a short form for log lines and in a sentence
 * with cause and remedy for people. Both functions are plain switches that return string literals,
 * so they allocate nothing, share no state, and the caller must not free or modify the result. The
 * short form feeds the "KEM_EXCEPTION(<name>)" line built by the macros of report.h; the sentence
 * is independent of it.
 */
#include "kem/kem_error.h"

extern "C" KEM_API const char* kem_err_to_string(kem_err code) {
    switch (code) {
    case kem_success: return "kem_success";
    case kem_err_general: return "kem_err_general";
    case kem_err_not_supported: return "kem_err_not_supported";
    case kem_err_invalid_argument: return "kem_err_invalid_argument";
    case kem_err_out_of_bound: return "kem_err_out_of_bound";
    case kem_err_interrupted: return "kem_err_interrupted";
    case kem_err_invalid_status: return "kem_err_invalid_status";
    case kem_err_nomem: return "kem_err_nomem";
    case kem_err_database_full: return "kem_err_database_full";
    // KEM_EXCEPTION passes this result straight to a %s conversion, so a value without its own
    // case must still yield a valid string and not a null pointer.
    default: return "kem_err_unknown";
    }
}

// The causes and remedies of docs/errors.md, one sentence per code.
extern "C" KEM_API const char* kem_err_describe(kem_err code) {
    switch (code) {
    case kem_success: return "success";
    case kem_err_general:
        return "an internal check failed (see the KEM_ASSERT log line): a conversion to or from RGBA needs an even "
               "width (and height for 4:2:0), a failed allocation in the detector's learning also ends so; crop the "
               "image to an even size, free memory, or report the log lines";
    case kem_err_not_supported:
        return "the pixel format, conversion or requested capability is not offered: track NV12 or YUY2 frames "
               "(convert others first) and leave the configuration's requests at 0";
    case kem_err_invalid_argument:
        return "an empty pointer, a value out of its range, or an image record whose width, height, stride or size "
               "cannot hold its pixels: check the call's arguments";
    case kem_err_out_of_bound:
        return "the handle already holds its one object: remove it or reset the handle first, or use a second handle";
    case kem_err_interrupted: return "interrupted (not returned by this version of the library)";
    case kem_err_invalid_status:
        return "a record is not in a state that allows the call: create a new handle, or warp through two different "
               "points";
    case kem_err_nomem: return "an allocation failed: free memory or track smaller frames";
    case kem_err_database_full: return "a store of fixed size is full (not returned by this version of the library)";
    case kem_err_no_such_object:
        return "no registered object has this identifier: use the object_id that kem_object_tracking_run reports";
    // Numbers outside the listed codes end here, so a caller may print the result without a null
    // check.
    default: return "not a kem result code";
    }
}
