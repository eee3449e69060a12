// The detector's random draws (see random_draws.h).
#include "detector/random_draws.h"

#include <cstdint>
#include <cstdlib>

namespace kem {

namespace {

// The state the draws of this thread take; empty: lrand48.
thread_local unsigned short* t_state = nullptr;

}  // namespace

long rand48_step(unsigned short x[3]) {
    uint64_t s = static_cast<uint64_t>(x[2]) << 32 | static_cast<uint64_t>(x[1]) << 16 | x[0];
    s = (s * 0x5DEECE66Dull + 0xBu) & 0xFFFFFFFFFFFFull;
    x[0] = static_cast<unsigned short>(s);
    x[1] = static_cast<unsigned short>(s >> 16);
    x[2] = static_cast<unsigned short>(s >> 32);
    return static_cast<long>(s >> 17);
}

long random_draw() {
    unsigned short* s = t_state;
    return s ? rand48_step(s) : lrand48();
}

scoped_random_state::scoped_random_state(unsigned short* state) : saved_(t_state) { t_state = state; }

scoped_random_state::~scoped_random_state() { t_state = saved_; }

}  // namespace kem
