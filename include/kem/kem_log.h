/* Logging front end. The switch and the four sinks are process-wide and shared
 * by every handle. Each sink is one atomic slot: sinks may be installed (also by
 * creating handles) while other threads create handles or log; a line goes to
 * the sink last installed for its level. Set the switch before logging from
 * several threads begins. */
#ifndef KEM_LOG_H
#define KEM_LOG_H

#include <stdarg.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

/* A caller's sink: receives the format text and its argument list unformatted. */
typedef void (*kem_log_callback)(const char* format, va_list args);

struct kem_object_tracking_config;

/* Non-zero (the default): logging and dumps do their work; zero: they return at once. */
KEM_API extern int kem_log_enabled;

KEM_API void kem_log_debug(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
KEM_API void kem_log_info(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
KEM_API void kem_log_warning(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
KEM_API void kem_log_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

KEM_API void kem_log_enable(void);
KEM_API void kem_log_disable(void);

/* Install a sink for one level; an empty callback brings the platform sink back. */
KEM_API void kem_log_set_external_debug(kem_log_callback callback);
KEM_API void kem_log_set_external_info(kem_log_callback callback);
KEM_API void kem_log_set_external_warning(kem_log_callback callback);
KEM_API void kem_log_set_external_error(kem_log_callback callback);

/* Installs every non-empty sink of a tracking configuration (debug, error, info,
 * warning). kem_err_invalid_argument for an empty record. */
KEM_API kem_err kem_log_set_externals_from_config(const struct kem_object_tracking_config* config);

/* Writes size bytes of data to the file "<id>-<size>.raw" in the current directory. */
KEM_API void kem_log_dump(int id, const void* data, int size);

/* Logs three info lines: component name, build date and time, revision. */
KEM_API void kem_log_print_library_information(void);

KEM_END_DECLS

#endif
