/* Wall-clock profiler with 1000 numbered slots (0 ... 999), process-wide and
 * unsynchronised: drive a slot from one thread at a time. Slot numbers outside
 * the range are ignored. */
#ifndef KEM_PROF_H
#define KEM_PROF_H

#include "kem_export.h"
#include "kem_log.h"

KEM_BEGIN_DECLS

#define KEM_PROF_SLOTS 1000

/* Clears the slot's counters and label. Returns 0. */
KEM_API int kem_prof_set(int slot);
/* Starts a measurement (overwrites a running one). Returns 0. */
KEM_API int kem_prof_go(int slot);
/* Sets the label (when given; at most 300 characters are kept) and starts. Returns 0. */
KEM_API int kem_prof_go_label(int slot, const char* label);
/* Ends the measurement and returns the slot's new call count (0 for a slot out of range). */
KEM_API int kem_prof_stop(int slot);
/* Logs the table of every slot with calls at info level. Returns 0. */
KEM_API int kem_prof_print(void);
/* Hands the same table to function, line by line, as format and arguments. Returns 0. */
KEM_API int kem_prof_print_logfunc(kem_log_callback function);
/* Logs "@@### [label] <milliseconds since the epoch> - value" at info level. */
KEM_API void kem_prof_print_timestamp(const char* label, int value);

KEM_END_DECLS

#endif
