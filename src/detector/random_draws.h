// The detector's random draws: the C library's process-wide lrand48 sequence,
// or, while a tracking handle with a state of its own works on this thread,
// that handle's 48-bit state stepped with lrand48's arithmetic.
#ifndef KEM_DETECTOR_RANDOM_DRAWS_H
#define KEM_DETECTOR_RANDOM_DRAWS_H

namespace kem {

// One step of the 48-bit linear congruential generator of the drand48 family,
// X' = (0x5DEECE66D X + 0xB) mod 2^48, over x = {low, middle, high 16 bits};
// returns the top 31 bits of X', as nrand48 does. From {0, 0, 0} it gives the
// sequence a fresh process's lrand48 gives with glibc and musl.
long rand48_step(unsigned short x[3]);

// The next draw: rand48_step on the state installed for this thread, lrand48()
// when there is none.
long random_draw();

// Installs state (may be empty: lrand48) for the draws of this thread for the
// guard's lifetime and puts back what was installed before.
class scoped_random_state {
public:
    explicit scoped_random_state(unsigned short* state);
    ~scoped_random_state();
    scoped_random_state(const scoped_random_state&) = delete;
    scoped_random_state& operator=(const scoped_random_state&) = delete;

private:
    unsigned short* saved_;
};

}  // namespace kem

#endif
