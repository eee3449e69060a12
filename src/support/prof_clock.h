// Time source of the profiler (not exported): the time of day, replaceable in
// tests so that measured intervals and time stamps are exact.
#ifndef KEM_SUPPORT_PROF_CLOCK_H
#define KEM_SUPPORT_PROF_CLOCK_H

namespace kem {

struct time_of_day {
    long seconds;
    long microseconds;  // 0 ... 999999
};

using prof_clock_fn = time_of_day (*)();
// Installs a clock; nullptr brings back gettimeofday.
void prof_set_clock(prof_clock_fn clock);

}  // namespace kem

#endif
