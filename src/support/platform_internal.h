// Internal hooks of the platform layer (not exported).
#ifndef KEM_SUPPORT_PLATFORM_INTERNAL_H
#define KEM_SUPPORT_PLATFORM_INTERNAL_H

namespace kem {

// Receives every system-log entry instead of the platform log; nullptr restores it.
using platform_log_writer = void (*)(int priority, const char* tag, const char* line);
void platform_set_log_writer(platform_log_writer writer);

}  // namespace kem

#endif
