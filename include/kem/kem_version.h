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

KEM_END_DECLS

#endif
