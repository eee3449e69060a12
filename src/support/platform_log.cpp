// Platform sinks, dump writer, formatted print and bounded copies.
//
// On Android the lines go to the system log under the tag "KEM"; elsewhere the
// same entry (priority, tag, text, newline) is written to standard error, or to
// a writer that tests install through the internal hook in platform_internal.h.
#include <cstdio>
#include <cstring>

#include "kem/kem_memory.h"
#include "kem/kem_platform.h"
#include "platform_internal.h"

#if defined(__ANDROID__)
extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...);
#endif

namespace {

constexpr int kPrioDebug = 3;
constexpr int kPrioInfo = 4;
constexpr int kPrioWarn = 5;
constexpr int kPrioError = 6;

kem::platform_log_writer test_writer = nullptr;

void system_log(int priority, const char* line) {
    if (!line) return;
    if (test_writer) {
        test_writer(priority, "KEM", line);
        return;
    }
#if defined(__ANDROID__)
    __android_log_print(priority, "KEM", "%s\n", line);
#else
    std::fprintf(stderr, "%d KEM: %s\n", priority, line);
#endif
}

}  // namespace

namespace kem {
void platform_set_log_writer(platform_log_writer writer) { test_writer = writer; }
}  // namespace kem

extern "C" KEM_API void kem_platform_log_debug(const char* line) { system_log(kPrioDebug, line); }
extern "C" KEM_API void kem_platform_log_info(const char* line) { system_log(kPrioInfo, line); }
extern "C" KEM_API void kem_platform_log_warning(const char* line) { system_log(kPrioWarn, line); }
extern "C" KEM_API void kem_platform_log_error(const char* line) { system_log(kPrioError, line); }

extern "C" KEM_API void kem_platform_log_dump(const char* path, const void* data, uint32_t size) {
    if (!path) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    if (size > 0 && data) std::fwrite(data, size, 1, f);
    std::fclose(f);
}

extern "C" KEM_API int kem_platform_vsnprintf(char* buffer, uint32_t size, const char* format, va_list args) {
    return std::vsnprintf(buffer, size, format, args);
}

extern "C" KEM_API int kem_platform_snprintf(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

extern "C" KEM_API void kem_memcpy_s(void* dst, uint32_t dst_size, const void* src, uint32_t count) {
    if (!dst || !src) return;
    std::memcpy(dst, src, dst_size < count ? dst_size : count);
}

extern "C" KEM_API void kem_strncpy_s(char* dst, uint32_t dst_size, const char* src, uint32_t count) {
    if (!dst || !src) return;
    std::strncpy(dst, src, dst_size < count ? dst_size : count);
}
