/**
 * @file kem_error.h
 * @brief Result codes of every kem operation.
 *
 * Zero is success, every failure is negative. A failing call also logs one
 * line at error level, "KEM_EXCEPTION(<name>) <from text> @ <function>():<line>",
 * and each caller inside the library that passes the code on adds its own line,
 * so one failure leaves a chain of lines, innermost first. Each function's
 * comment lists the codes it can return; docs/errors.md says for each code what
 * causes it and what to do.
 */
#ifndef KEM_ERROR_H
#define KEM_ERROR_H

#include <stdint.h>
#include "kem_export.h"

KEM_BEGIN_DECLS

/** A result code: kem_success (0) or one of the negative kem_err_ values. */
typedef int32_t kem_err;

/** The named result codes. */
enum {
    kem_success = 0,               /**< The call did what it was asked. */
    kem_err_general = -1,          /**< An internal consistency check failed (logged as a KEM_ASSERT line), or a size requirement of a conversion was not met. */
    kem_err_not_supported = -2,    /**< The pixel format, conversion or capability is not offered. */
    kem_err_invalid_argument = -3, /**< An empty pointer, a value out of range, or an image record whose fields cannot hold its pixels. */
    kem_err_out_of_bound = -4,     /**< A table is full: the handle already holds its one object. */
    kem_err_interrupted = -5,      /**< Not returned by this version of the library; the value stays reserved. */
    kem_err_invalid_status = -6,   /**< A record is not in a state that allows the call (an engine record never prepared, a warp through two coinciding points). */
    kem_err_nomem = -7,            /**< An allocation failed. */
    kem_err_database_full = -8     /**< Not returned by this version of the library; the value stays reserved. */
};

/** kem_object_tracking_remove_object()'s code for an identifier that is not
 * registered. It has no name in kem_err_to_string(), which returns
 * "kem_err_unknown" for it, and its log line says so too. */
enum {
    kem_err_no_such_object = -9 /**< No registered object has the identifier. */
};

/** The name of a code ("kem_success", "kem_err_nomem", ...), the same text as in
 * the log lines; "kem_err_unknown" for any other value (kem_err_no_such_object
 * included). The text is static and never freed. */
KEM_API const char* kem_err_to_string(kem_err code);

/** What causes a code and what to do, in one sentence (the table of
 * docs/errors.md, short): for messages and exceptions that should say more than
 * the code's name. "not a kem result code" for a value that is none; "success"
 * for kem_success. The text is static and never freed. */
KEM_API const char* kem_err_describe(kem_err code);

KEM_END_DECLS

#endif
