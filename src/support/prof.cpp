// Wall-clock profiler: 1000 slots of start stamp, accumulated, shortest and
// longest interval, call count and label, all in unsigned 32-bit microseconds.
#include <sys/time.h>

#include <cstdarg>
#include <cstdint>

#include "kem/kem_log.h"
#include "kem/kem_memory.h"
#include "kem/kem_prof.h"
#include "prof_clock.h"

namespace {

constexpr int kLabelSize = 300;

// Holds the start stamp while a slot runs, not a duration; kem_prof_stop sets it back to 0.
uint32_t elapsed_time[KEM_PROF_SLOTS];
// Microseconds in 32 bits: the sum wraps after about 4295 seconds, or 71 minutes, of measured
// time.
uint32_t accumulated_time[KEM_PROF_SLOTS];
uint32_t elapsed_time_min[KEM_PROF_SLOTS];
uint32_t elapsed_time_max[KEM_PROF_SLOTS];
uint32_t call_count[KEM_PROF_SLOTS];
// One byte beyond the 300 of a label stays zero, so that a label that fills
// all 300 prints as its 300 characters.
char comments[KEM_PROF_SLOTS][kLabelSize + 1];

kem::time_of_day system_clock() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return {static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec)};
}

kem::prof_clock_fn g_clock = system_clock;

bool in_range(int slot) { return slot >= 0 && slot < KEM_PROF_SLOTS; }

// The sum wraps modulo 2^32, so a stamp has meaning only as a difference to another stamp.
uint32_t now_us() {
    kem::time_of_day t = g_clock();
    return static_cast<uint32_t>(t.seconds) * 1000000u + static_cast<uint32_t>(t.microseconds);
}

// The callback takes a va_list, which only a C variadic function can build from the arguments that
// print_table hands over.
void call_sink(kem_log_callback sink, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sink(format, args);
    va_end(args);
}

constexpr const char* kSlotLine = "[%3d] CALL_CNT(%5d) ACC_TIME(%9.3f), MIN(%9.3f), MAX(%9.3f) AVG(%9.3fms) - %s";

// Writes the table through emit(format, ...): kem_log_info or the caller's sink.
// The heading and closing lines are formats without arguments.
template <typename Emit>
void print_table(Emit emit, const char* heading, const char* closing) {
    emit(heading);
    for (int i = 0; i < KEM_PROF_SLOTS; ++i) {
        // Slots without a finished interval are left out, which also keeps the average below from
        // dividing by zero.
        if (call_count[i] == 0) continue;
        // The average is divided in whole microseconds before conversion: 10 us over 3 calls gives
        // 3 us and prints as 0.003.
        emit(kSlotLine, i, static_cast<int>(call_count[i]), accumulated_time[i] / 1000.0,
             elapsed_time_min[i] / 1000.0, elapsed_time_max[i] / 1000.0,
             static_cast<double>(accumulated_time[i] / call_count[i]) / 1000.0, comments[i]);
    }
    emit(closing);
}

}  // namespace

namespace kem {
void prof_set_clock(prof_clock_fn clock) { g_clock = clock ? clock : system_clock; }
}  // namespace kem

// Clears the label by its first byte only, which is enough for printing. As in the other slot
// functions, a slot out of range is ignored and the result is 0.
extern "C" KEM_API int kem_prof_set(int slot) {
    if (!in_range(slot)) return 0;
    elapsed_time[slot] = 0;
    accumulated_time[slot] = 0;
    elapsed_time_min[slot] = 0;
    elapsed_time_max[slot] = 0;
    call_count[slot] = 0;
    comments[slot][0] = '\0';
    return 0;
}

extern "C" KEM_API int kem_prof_go(int slot) {
    if (in_range(slot)) elapsed_time[slot] = now_us();
    return 0;
}

extern "C" KEM_API int kem_prof_go_label(int slot, const char* label) {
    if (!in_range(slot)) return 0;
    // A null label keeps the one already stored. The copy comes before the start stamp is taken,
    // so its cost is not measured.
    if (label) kem_strncpy_s(comments[slot], kLabelSize, label, kLabelSize);
    return kem_prof_go(slot);
}

// Needs a kem_prof_go on the same slot before each call, because the stamp is reset here and the
// interval is taken from it. Returns the number of finished intervals.
extern "C" KEM_API int kem_prof_stop(int slot) {
    if (!in_range(slot)) return 0;
    // Unsigned subtraction survives one wrap of the clock: a start at 4294967290 and a stop at 10
    // give 16 us.
    uint32_t d = now_us() - elapsed_time[slot];
    accumulated_time[slot] += d;
    elapsed_time[slot] = 0;
    // A minimum of 0 means none is recorded yet, so the first interval is taken whatever its
    // length.
    if (elapsed_time_min[slot] == 0 || d < elapsed_time_min[slot]) elapsed_time_min[slot] = d;
    if (d > elapsed_time_max[slot]) elapsed_time_max[slot] = d;
    call_count[slot] += 1;
    return static_cast<int>(call_count[slot]);
}

extern "C" KEM_API int kem_prof_print(void) {
    print_table([](const char* format, auto... args) { kem_log_info(format, args...); },
                "================= prof =================", "========================================");
    return 0;
}

// Calls the sink directly, so the table is written even while kem_log_enabled is 0.
extern "C" KEM_API int kem_prof_print_logfunc(kem_log_callback function) {
    if (!function) return 0;
    print_table([function](const char* format, auto... args) { call_sink(function, format, args...); },
                "================= prof log func =================",
                "=================================================");
    return 0;
}

extern "C" KEM_API void kem_prof_print_timestamp(const char* label, int value) {
    kem::time_of_day t = g_clock();
    double ms = t.microseconds / 1000.0;
    // From 999.5 on, %03.0f would round to 1000 and print four digits, so the second is carried
    // instead: 12 s and 999600 us print as 13000, while 12 s and 5400 us print as 12005.
    if (ms >= 999.5)
        kem_log_info("@@### [%s] %ld%03.0f - %d", label ? label : "", t.seconds + 1, 0.0, value);
    else
        kem_log_info("@@### [%s] %ld%03.0f - %d", label ? label : "", t.seconds, ms, value);
}
