/* Result codes of every kem operation. */
#ifndef KEM_ERROR_H
#define KEM_ERROR_H

#include <stdint.h>
#include "kem_export.h"

KEM_BEGIN_DECLS

/* Zero is success, every failure is negative. */
typedef int32_t kem_err;

enum {
    kem_success = 0,
    kem_err_general = -1,
    kem_err_not_supported = -2,
    kem_err_invalid_argument = -3,
    kem_err_out_of_bound = -4,
    kem_err_interrupted = -5,
    kem_err_invalid_status = -6,
    kem_err_nomem = -7,
    kem_err_database_full = -8
};

/* Name of a code ("kem_err_nomem", ...); "kem_err_unknown" for any other value.
 * The text is static and never freed. */
KEM_API const char* kem_err_to_string(kem_err code);

KEM_END_DECLS

#endif
