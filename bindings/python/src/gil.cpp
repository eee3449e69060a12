// Library calls without the GIL, and a clean interpreter exit while threads
// are inside them.
//
// When the interpreter finalizes, CPython ends a thread that tries to take the
// GIL back with pthread_exit. A thread doing so at the end of a library call
// would unwind out of a destructor, which ends the process. So exit takes
// over: an atexit function (atexit functions run before finalization) marks
// the exit and waits for the calls without the GIL. Those still inside the
// library when it runs never take the GIL back: they sleep until the process
// is gone, as do other threads starting a call after the mark. That is what
// CPython does with daemon threads at this point anyway. The exiting thread
// itself (later atexit functions) makes its calls with the GIL held.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "binding.h"

namespace kempy {

namespace {

std::mutex g_mu;
std::condition_variable g_done;
int g_in_flight = 0;  // calls between releasing the GIL and holding it again
std::atomic<bool> g_exiting{false};  // set once by the atexit function, under g_mu
std::thread::id g_exit_thread;       // the thread running it

// The rest of a thread whose call ended after exit began; it holds no lock.
[[noreturn]] void park_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Runs at interpreter exit with the GIL held.
void wait_for_calls() {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_exiting = true;
        g_exit_thread = std::this_thread::get_id();
        if (g_in_flight == 0) return;
    }
    PyThreadState* state = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> lock(g_mu);
        g_done.wait(lock, [] { return g_in_flight == 0; });
    }
    PyEval_RestoreThread(state);
}

// A child of fork() has the forking thread alone: the calls other threads had
// in flight are not its own (its exit would wait for them forever), and g_mu
// is taken around the fork so that the child never starts with it held.
void before_fork() { g_mu.lock(); }
void after_fork_in_parent() { g_mu.unlock(); }
void after_fork_in_child() {
    g_in_flight = 0;
    g_mu.unlock();
}

}  // namespace

WithoutGil::WithoutGil() {
    std::unique_lock<std::mutex> lock(g_mu);
    const bool exiting = g_exiting;
    if (exiting && std::this_thread::get_id() == g_exit_thread) return;  // keeps the GIL
    if (!exiting) ++g_in_flight;
    lock.unlock();
    state_ = PyEval_SaveThread();
    if (exiting) park_forever();
}

WithoutGil::~WithoutGil() {
    if (!state_) return;
    std::unique_lock<std::mutex> lock(g_mu);
    const bool exiting = g_exiting;
    if (exiting && --g_in_flight == 0) g_done.notify_all();
    lock.unlock();
    if (exiting) park_forever();
    PyEval_RestoreThread(state_);
    lock.lock();
    if (--g_in_flight == 0) g_done.notify_all();
}

bool exit_requested() { return g_exiting.load(std::memory_order_relaxed); }

void install_exit_hook() {
    static const bool fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
    (void)fork_handlers;
    g_exiting = false;  // an interpreter started again after an exit
    py::module_::import("atexit").attr("register")(py::cpp_function(&wait_for_calls));
}

}  // namespace kempy
