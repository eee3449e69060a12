/* Platform layer: system-log sinks, dumps, formatted print, properties, time,
 * sleep and dynamic loading. */
#ifndef KEM_PLATFORM_H
#define KEM_PLATFORM_H

#include <stdarg.h>
#include <stdint.h>
#include <time.h>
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

/* Room a property value needs, terminator included (the platform's largest value). */
#define KEM_PROPERTY_VALUE_MAX 92

/* Reads a system property into value (at least KEM_PROPERTY_VALUE_MAX bytes) and
 * returns its length; an unknown property gives "" and 0. On Android this is the
 * system-property service; elsewhere a small table inside the process. */
KEM_API int kem_android_property_get(const char* name, char* value);

/* The C library's time(): seconds since the epoch, also stored in *t when t is set. */
KEM_API time_t kem_time(time_t* t);

/* Sleeps for the given number of milliseconds (usleep). */
KEM_API void kem_platform_sleep(unsigned int milliseconds);

/* dlopen with lazy binding; empty on failure. */
KEM_API void* kem_platform_dlopen(const char* path);
/* Address of name in the opened library, empty when it is missing (or when the
 * handle or name is empty). The loader's error state is cleared before and after. */
KEM_API void* kem_platform_dlsym(void* handle, const char* name);
/* dlclose; an empty handle is ignored. */
KEM_API void kem_platform_dlclose(void* handle);

KEM_END_DECLS

#endif
