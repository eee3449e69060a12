// Platform wrappers: system properties, time, sleep and dynamic loading.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "kem/kem_platform.h"
#include "property_table.h"

#if defined(__ANDROID__)
extern "C" int __system_property_get(const char* name, char* value);
#endif

static_assert(RTLD_LAZY == 1, "the loader opens libraries with lazy binding (flag value 1)");

namespace {

#if !defined(__ANDROID__)
constexpr int kMaxProperties = 64;
constexpr int kMaxNameLength = 31;

// Both strings are kept terminated, which find_property and kem_android_property_get rely on for
// strcmp and strlen.
struct property_entry {
    char name[kMaxNameLength + 1];
    char value[KEM_PROPERTY_VALUE_MAX];
};
property_entry g_properties[kMaxProperties];
// Entries 0 to g_property_count - 1 are in use, without gaps; whatever lies beyond is stale and
// must not be read.
int g_property_count = 0;

int find_property(const char* name) {
    for (int i = 0; i < g_property_count; ++i)
        if (std::strcmp(g_properties[i].name, name) == 0) return i;
    return -1;
}

// Copies at most room - 1 characters and then terminates, so room must be at least 1.
void copy_bounded(char* dst, const char* src, size_t room) {
    size_t n = std::strlen(src);
    if (n > room - 1) n = room - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
#endif

}  // namespace

#if !defined(__ANDROID__)
namespace kem {

bool property_table_set(const char* name, const char* value) {
    if (!name || !*name || std::strlen(name) > static_cast<size_t>(kMaxNameLength)) return false;
    int i = find_property(name);
    if (!value || !*value) {
        // The last entry moves into the freed place, which keeps the table dense but not in
        // insertion order. Removing an unknown name changes nothing and still counts as success.
        if (i >= 0) g_properties[i] = g_properties[--g_property_count];
        return true;
    }
    if (i < 0) {
        // Only a new name can fail on a full table; replacing the value of an existing one needs
        // no free entry.
        if (g_property_count == kMaxProperties) return false;
        i = g_property_count++;
        // The length check above already limits the name to 31 characters, so it is never cut
        // here; a cut name could not be found again.
        copy_bounded(g_properties[i].name, name, sizeof g_properties[i].name);
    }
    copy_bounded(g_properties[i].value, value, sizeof g_properties[i].value);
    return true;
}

void property_table_clear() { g_property_count = 0; }

}  // namespace kem
#endif

// Returns the length of the value. The caller's buffer must hold KEM_PROPERTY_VALUE_MAX bytes,
// since no size is passed in.
extern "C" KEM_API int kem_android_property_get(const char* name, char* value) {
    if (!name || !value) return 0;
#if defined(__ANDROID__)
    return __system_property_get(name, value);
#else
    int i = find_property(name);
    if (i < 0) {
        // An unknown name gives an empty string and length 0, so the buffer can be read without
        // looking at the result.
        value[0] = '\0';
        return 0;
    }
    size_t n = std::strlen(g_properties[i].value);
    std::memcpy(value, g_properties[i].value, n + 1);
    return static_cast<int>(n);
#endif
}

extern "C" KEM_API time_t kem_time(time_t* t) { return std::time(t); }

extern "C" KEM_API void kem_platform_sleep(unsigned int milliseconds) {
    // usleep portably takes less than a second, and milliseconds * 1000 would
    // wrap beyond 71 minutes: sleep in steps below one second.
    while (milliseconds > 0) {
        // 2500 ms is slept as 999, 999 and 502 ms; 1000 ms becomes 999 and 1.
        unsigned int step = milliseconds < 1000 ? milliseconds : 999;
        usleep(static_cast<useconds_t>(step) * 1000u);
        milliseconds -= step;
    }
}

extern "C" KEM_API void* kem_platform_dlopen(const char* path) { return dlopen(path, RTLD_LAZY); }

extern "C" KEM_API void* kem_platform_dlsym(void* handle, const char* name) {
    // An empty handle would mean "search every loaded object" to the loader.
    if (!handle || !name) return nullptr;
    // Drops an error left by an earlier loader call. The second dlerror below discards the one
    // from this lookup, so a null address is the only sign of failure.
    dlerror();
    void* address = dlsym(handle, name);
    dlerror();
    return address;
}

extern "C" KEM_API void kem_platform_dlclose(void* handle) {
    if (handle) dlclose(handle);
}
