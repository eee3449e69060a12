/* Platform layer: system-log sinks, dumps, formatted print, properties, time,
 * sleep and dynamic loading. */
#ifndef KEM_PLATFORM_H
#define KEM_PLATFORM_H

#include <stdarg.h>
#include <stdint.h>
#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

/* One line to the system log with the tag "KEM" (on Android the system log;
 * elsewhere standard error as "<priority> KEM: <line>\n"). */
KEM_API void kem_platform_log_debug(const char* line);
KEM_API void kem_platform_log_info(const char* line);
KEM_API void kem_platform_log_warning(const char* line);
KEM_API void kem_platform_log_error(const char* line);

/* Writes data to path (mode "wb"); does nothing when the file cannot be opened. */
KEM_API void kem_platform_log_dump(const char* path, const void* data, uint32_t size);

KEM_API int kem_platform_snprintf(char* buffer, uint32_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
KEM_API int kem_platform_vsnprintf(char* buffer, uint32_t size, const char* format, va_list args);

KEM_END_DECLS

#endif
