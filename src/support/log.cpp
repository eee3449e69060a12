// Logging front end: one switch, four caller sinks, platform sinks otherwise.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "kem/kem_log.h"
#include "kem/kem_object_tracking.h"
#include "kem/kem_platform.h"
#include "build_info.h"

extern "C" {
// Nonzero lets messages and dumps through. The sink setters ignore it, so sinks can be installed
// while logging is off.
KEM_API int kem_log_enabled = 1;
}

namespace {

// Process-wide and set by every handle created with sinks, possibly on
// several threads at once: each slot is one atomic word.
std::atomic<kem_log_callback> external_debug{nullptr};
std::atomic<kem_log_callback> external_info{nullptr};
std::atomic<kem_log_callback> external_warning{nullptr};
std::atomic<kem_log_callback> external_error{nullptr};

constexpr int kLineSize = 1024;
// Must equal the length of the prefix literals passed to KEM_LOG_LEVEL, since log_line copies
// exactly this many bytes without a terminator.
constexpr int kPrefixSize = 3;

// A caller's sink gets the raw format and arguments, with no prefix and no length limit. Otherwise
// the line is built on the stack and cut to fit: 1024 bytes less 3 of prefix and the terminator
// leave 1020 characters of text.
void log_line(kem_log_callback external, const char* prefix, void (*sink)(const char*),
              const char* format, va_list args) {
    if (external) {
        external(format, args);
        return;
    }
    char line[kLineSize] = {0};
    std::memcpy(line, prefix, kPrefixSize);
    kem_platform_vsnprintf(line + kPrefixSize, kLineSize - kPrefixSize, format, args);
    sink(line);
}

}  // namespace

// The slot is loaded once per call, so log_line tests and calls the same pointer even if another
// thread replaces the sink meanwhile. The acquire pairs with the release in the setters.
#define KEM_LOG_LEVEL(name, slot, prefix, sink)                                  \
    extern "C" KEM_API void name(const char* format, ...) {                      \
        if (!kem_log_enabled) return;                                            \
        va_list args;                                                            \
        va_start(args, format);                                                  \
        log_line(slot.load(std::memory_order_acquire), prefix, sink, format, args); \
        va_end(args);                                                            \
    }

KEM_LOG_LEVEL(kem_log_debug, external_debug, "D] ", kem_platform_log_debug)
KEM_LOG_LEVEL(kem_log_info, external_info, "I] ", kem_platform_log_info)
KEM_LOG_LEVEL(kem_log_warning, external_warning, "W] ", kem_platform_log_warning)
KEM_LOG_LEVEL(kem_log_error, external_error, "E] ", kem_platform_log_error)

extern "C" KEM_API void kem_log_enable(void) { kem_log_enabled = 1; }
extern "C" KEM_API void kem_log_disable(void) { kem_log_enabled = 0; }

// Null brings back the platform sink, as log_line then finds no callback; the same holds for the
// other three setters.
extern "C" KEM_API void kem_log_set_external_debug(kem_log_callback callback) {
    external_debug.store(callback, std::memory_order_release);
}
extern "C" KEM_API void kem_log_set_external_info(kem_log_callback callback) {
    external_info.store(callback, std::memory_order_release);
}
extern "C" KEM_API void kem_log_set_external_warning(kem_log_callback callback) {
    external_warning.store(callback, std::memory_order_release);
}
extern "C" KEM_API void kem_log_set_external_error(kem_log_callback callback) {
    external_error.store(callback, std::memory_order_release);
}

// Fields left null keep the sink already installed, so a config can add or replace sinks but not
// remove them. The slots are shared by the process, so the last config to set one wins for every
// handle.
extern "C" KEM_API kem_err kem_log_set_externals_from_config(const kem_object_tracking_config* config) {
    if (!config) return kem_err_invalid_argument;
    if (config->log_debug) kem_log_set_external_debug(config->log_debug);
    if (config->log_error) kem_log_set_external_error(config->log_error);
    if (config->log_info) kem_log_set_external_info(config->log_info);
    if (config->log_warning) kem_log_set_external_warning(config->log_warning);
    return kem_success;
}

extern "C" KEM_API void kem_log_dump(int id, const void* data, int size) {
    if (!kem_log_enabled) return;
    // A negative size would turn into a huge count in the cast to uint32_t below. Size 0 is
    // accepted even with null data and gives an empty file.
    if (size < 0 || (size > 0 && !data)) return;
    char name[kLineSize];
    // Id 7 with 640 bytes gives "7-640.raw", a relative path; a second dump with the same id and
    // size overwrites the first.
    kem_platform_snprintf(name, sizeof(name), "%d-%d.raw", id, size);
    kem_platform_log_dump(name, data, static_cast<uint32_t>(size));
}

extern "C" KEM_API void kem_log_print_library_information(void) {
    kem_log_info("Engine build info [ name ] : %s", KEM_BUILD_NAME);
    kem_log_info("Engine build info [ date ] : %s", KEM_BUILD_DATE);
    kem_log_info("Engine build info [ version ] : %s (%s)", KEM_BUILD_REVISION, KEM_BUILD_JOB);
}
