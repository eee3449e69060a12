/* Version records and their comparison and selection. */
#ifndef KEM_VERSION_H
#define KEM_VERSION_H

#include <stdint.h>
#include "kem_export.h"

KEM_BEGIN_DECLS

typedef struct kem_version {
    uint16_t major;
    uint16_t minor;
    uint16_t patch;
    uint16_t reserved;
    const char* description;
} kem_version;

/* One entry of a list of versions: the version and one word that the version
 * operations carry along but never read. */
typedef struct kem_version_variety {
    const kem_version* version;
    void* data;
} kem_version_variety;

/* 1 when a is newer than b, -1 when older, 0 when equal (major, then minor; the
 * patch level is not compared). 0 when either is empty. */
KEM_API int kem_version_compare(const kem_version* a, const kem_version* b);
/* 1 when major, minor and patch are all equal, else 0 (also for empty input). */
KEM_API int kem_version_is_matching(const kem_version* a, const kem_version* b);

/* The first entry whose version matches wanted; empty when none does, when a
 * pointer is empty or when count < 1. */
KEM_API kem_version_variety* kem_version_variety_get_matching(const kem_version* wanted,
                                                              kem_version_variety* entries, int count);
/* The entry with the newest version (the earliest among equals); empty for an
 * empty array or count < 1. Entries without a version lose to any entry with one. */
KEM_API kem_version_variety* kem_version_variety_get_latest(kem_version_variety* entries, int count);
/* The matching entry if there is one, else the latest. */
KEM_API kem_version_variety* kem_version_variety_get_matching_or_latest(const kem_version* wanted,
                                                                        kem_version_variety* entries,
                                                                        int count);

KEM_END_DECLS

#endif
