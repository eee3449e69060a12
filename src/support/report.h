// Failure reporting: the two report lines every module logs.
//
//   KEM_EXCEPTION(code, "from f(x)")  ->  "KEM_EXCEPTION(<name>) from f(x) @ <func>():<line>"
//   KEM_EXCEPTION(code, "")           ->  "KEM_EXCEPTION(<name>)  @ <func>():<line>"
//   KEM_ASSERT_FAILED("a != b")       ->  "KEM_ASSERTa != b FAILED @ <func>():<line>"
//
// The helpers below keep call sites short: check, report and return in one line.
#ifndef KEM_SUPPORT_REPORT_H
#define KEM_SUPPORT_REPORT_H

#include "kem/kem_error.h"
#include "kem/kem_log.h"

#define KEM_EXCEPTION(code, from_text) KEM_EXCEPTION_AS(__func__, code, from_text)

// The exception line under a given function name: for helpers whose lines
// belong to the exported function they serve.
#define KEM_EXCEPTION_AS(func_name, code, from_text) \
    kem_log_error("KEM_EXCEPTION(%s) %s @ %s():%d", kem_err_to_string(code), (from_text), (func_name), __LINE__)

#define KEM_ASSERT_FAILED(cond_text) \
    kem_log_error("KEM_ASSERT%s FAILED @ %s():%d", (cond_text), __func__, __LINE__)

// Refuse: log an exception line with an empty "from" text and return code.
#define KEM_REFUSE(code)              \
    do {                              \
        KEM_EXCEPTION((code), "");    \
        return (code);                \
    } while (0)

// Refuse with code when cond holds.
#define KEM_REFUSE_IF(cond, code)     \
    do {                              \
        if (cond) KEM_REFUSE(code);   \
    } while (0)

// Internal consistency test: on failure log the assertion line and return kem_err_general.
#define KEM_ASSERT_RETURN(cond)                 \
    do {                                        \
        if (!(cond)) {                          \
            KEM_ASSERT_FAILED(#cond);           \
            return kem_err_general;             \
        }                                       \
    } while (0)

// Evaluate call into rc; on a negative result log "from <text>" and return rc.
#define KEM_TRY(rc, call, from_text)            \
    do {                                        \
        (rc) = (call);                          \
        if ((rc) < 0) {                         \
            KEM_EXCEPTION((rc), (from_text));   \
            return (rc);                        \
        }                                       \
    } while (0)

// As KEM_TRY, but jump to a cleanup label instead of returning.
#define KEM_TRY_GOTO(rc, call, from_text, label) \
    do {                                         \
        (rc) = (call);                           \
        if ((rc) < 0) {                          \
            KEM_EXCEPTION((rc), (from_text));    \
            goto label;                          \
        }                                        \
    } while (0)

#endif
