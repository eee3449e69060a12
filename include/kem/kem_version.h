/**
 * @file kem_version.h
 * @brief The library's version, and version records with their comparison and
 * selection.
 *
 * The macros give the version of the headers a program was compiled with; the
 * run-time version of the loaded library is the version record that
 * kem_object_tracking_get_default_config() copies out. The two are equal for
 * headers and library of one release.
 */
#ifndef KEM_VERSION_H
#define KEM_VERSION_H

#include <stdint.h>
#include "kem_export.h"

/** Major version of these headers: changes with every ABI break (the soname is libkem.so.MAJOR). */
#define KEM_VERSION_MAJOR 1
/** Minor version of these headers: changes when the API grows. */
#define KEM_VERSION_MINOR 0
/** Patch level of these headers: fixes only. */
#define KEM_VERSION_PATCH 1
/** "MAJOR.MINOR.PATCH" of these headers. */
#define KEM_VERSION_STRING "1.0.1"

KEM_BEGIN_DECLS

/** A version: three numbers and a description text. */
typedef struct kem_version {
    uint16_t major;          /**< Major version. */
    uint16_t minor;          /**< Minor version. */
    uint16_t patch;          /**< Patch level (not compared by kem_version_compare()). */
    uint16_t reserved;       /**< Not read. */
    const char* description; /**< Free text, or empty; never read by the version operations. */
} kem_version;

/** One entry of a list of versions: the version and one word that the version
 * operations carry along but never read. */
typedef struct kem_version_variety {
    const kem_version* version; /**< The entry's version, or empty. */
    void* data;                 /**< The caller's word for this entry. */
} kem_version_variety;

/** Compares two versions by major, then minor number (the patch level is not
 * compared). Returns 1 when a is newer than b, -1 when older, 0 when equal and
 * when either pointer is empty. Never fails. */
KEM_API int kem_version_compare(const kem_version* a, const kem_version* b);
/** Returns 1 when major, minor and patch are all equal, else 0 (also for an
 * empty pointer). Never fails. */
KEM_API int kem_version_is_matching(const kem_version* a, const kem_version* b);

/** Returns the first entry whose version matches wanted (kem_version_is_matching());
 * empty when none does, when a pointer is empty or when count < 1. */
KEM_API kem_version_variety* kem_version_variety_get_matching(const kem_version* wanted,
                                                              kem_version_variety* entries, int count);
/** Returns the entry with the newest version by kem_version_compare() (the
 * earliest among equals); empty for an empty array or count < 1. An entry
 * without a version compares equal to any other. */
KEM_API kem_version_variety* kem_version_variety_get_latest(kem_version_variety* entries, int count);
/** Returns the matching entry if there is one, else the latest (the results of
 * kem_version_variety_get_matching() and kem_version_variety_get_latest()). */
KEM_API kem_version_variety* kem_version_variety_get_matching_or_latest(const kem_version* wanted,
                                                                        kem_version_variety* entries,
                                                                        int count);

KEM_END_DECLS

#endif
