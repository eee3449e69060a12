// Version records: comparison, matching and selection from a list.
#include "kem/kem_version.h"

// Orders by major, then minor; patch is ignored, so 2.3.1 and 2.3.9 compare equal. A null argument
// also gives 0, so 0 does not prove that the versions are the same.
extern "C" KEM_API int kem_version_compare(const kem_version* a, const kem_version* b) {
    if (!a || !b) return 0;
    if (a->major != b->major) return a->major > b->major ? 1 : -1;
    if (a->minor != b->minor) return a->minor > b->minor ? 1 : -1;
    return 0;
}

// Unlike kem_version_compare, this includes patch, and a null version matches nothing.
extern "C" KEM_API int kem_version_is_matching(const kem_version* a, const kem_version* b) {
    if (!a || !b) return 0;
    return a->major == b->major && a->minor == b->minor && a->patch == b->patch;
}

// Returns the first exact match as a pointer into the caller's array, not a copy. Entries without
// a version are passed over.
extern "C" KEM_API kem_version_variety* kem_version_variety_get_matching(const kem_version* wanted,
                                                                         kem_version_variety* entries,
                                                                         int count) {
    if (!wanted || !entries || count < 1) return nullptr;
    for (int i = 0; i < count; ++i)
        if (kem_version_is_matching(wanted, entries[i].version)) return &entries[i];
    return nullptr;
}

extern "C" KEM_API kem_version_variety* kem_version_variety_get_latest(kem_version_variety* entries, int count) {
    if (!entries || count < 1) return nullptr;
    // With 1.2.0, 1.3.1 and 1.3.5 the second entry wins: 1.3.5 differs only in patch and does not
    // replace it.
    kem_version_variety* best = &entries[0];
    for (int i = 1; i < count; ++i) {
        // Only a strictly newer version replaces the best, so equals keep the
        // earliest; a missing version compares equal to any other.
        if (kem_version_compare(entries[i].version, best->version) > 0) best = &entries[i];
    }
    return best;
}

// Falls back to the latest entry when nothing matches exactly or wanted is null, so the result is
// null only for a null or empty list.
extern "C" KEM_API kem_version_variety* kem_version_variety_get_matching_or_latest(const kem_version* wanted,
                                                                                   kem_version_variety* entries,
                                                                                   int count) {
    kem_version_variety* match = kem_version_variety_get_matching(wanted, entries, count);
    return match ? match : kem_version_variety_get_latest(entries, count);
}
