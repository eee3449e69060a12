#include "kem/kem_error.h"

extern "C" KEM_API const char* kem_err_to_string(kem_err code) {
    switch (code) {
    case kem_success: return "kem_success";
    case kem_err_general: return "kem_err_general";
    case kem_err_not_supported: return "kem_err_not_supported";
    case kem_err_invalid_argument: return "kem_err_invalid_argument";
    case kem_err_out_of_bound: return "kem_err_out_of_bound";
    case kem_err_interrupted: return "kem_err_interrupted";
    case kem_err_invalid_status: return "kem_err_invalid_status";
    case kem_err_nomem: return "kem_err_nomem";
    case kem_err_database_full: return "kem_err_database_full";
    default: return "kem_err_unknown";
    }
}
