// The state a tracking handle's detector draws start from
// (kem_object_tracking_set_random_state): the one srand48(seed) leaves, or,
// unseeded, the one a freshly started process's lrand48 starts from.
#ifndef KEMTRACK_RANDOM_STATE_H
#define KEMTRACK_RANDOM_STATE_H

namespace kemtrack {

inline void srand48_state(bool seeded, unsigned long seed, unsigned short state[3]) {
    state[0] = seeded ? 0x330E : 0;
    state[1] = seeded ? static_cast<unsigned short>(seed & 0xFFFF) : 0;
    state[2] = seeded ? static_cast<unsigned short>((seed >> 16) & 0xFFFF) : 0;
}

}  // namespace kemtrack

#endif
