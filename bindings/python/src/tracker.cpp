// kem.Tracker: one tracking handle of the library, with OpenCV's init/update
// loop on top of the handle's own add/remove/run.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "binding.h"

namespace kempy {

// Maps the mode's name to the library's constant. An object that is not a str is a TypeError
// naming its type; a str other than the two names is a ValueError showing the value. The match is
// exact, so "Classic" is refused.
int parse_mode(const py::object& mode) {
    if (!py::isinstance<py::str>(mode))
        throw py::type_error("mode: expected \"classic\" or \"accurate\", got " +
                             std::string(py::str(py::type::handle_of(mode).attr("__name__"))));
    const std::string name = mode.cast<std::string>();
    if (name == "classic") return kem_tracking_mode_classic;
    if (name == "accurate") return kem_tracking_mode_accurate;
    throw py::value_error("mode: expected \"classic\" or \"accurate\", got " + std::string(py::str(py::repr(mode))));
}

namespace {

const char kTrackerDoc[] = R"(Tracker(format=None, max_objects=None, seed=None, mode="classic")

One tracking handle of the library.

OpenCV's loop works unchanged::

    t = kem.Tracker()
    t.init(frame, (x, y, w, h))
    ok, (x, y, w, h) = t.update(frame)

Frames are uint8 numpy arrays (see kem.FORMATS); format names the layout.
The format given last, here or to any call, stays this tracker's format for
the calls that name none: t.init(nv12, box, format="nv12") and then
t.update(nv12) read NV12. Until a format is given, an H x W x 3 array is BGR,
H x W x 2 YUY2, and a two-dimensional one gray (an (H * 3 / 2) x W NV12,
NV21, I420 or YV12 frame looks the same and must be named); RGBA must be
named too. NV12 and YUY2 views with a row stride reach the library without a copy and, as in the
C API, the tracker reads their rows up to the stride: the columns right of a
cropped view are part of the picture it searches (numpy.ascontiguousarray
tracks the crop alone).

The multi-object form is the handle's own: add() registers an object and
returns its id, run() tracks every registered object, remove() drops one. The
library holds max_objects objects (1); adding one more raises kem.Error with
kem_err_out_of_bound.

The GIL is released while the library works, so trackers on different threads
run in parallel. One tracker may be shared between threads: its calls then
take turns.

The detector picks its training windows at random, and every tracker draws
from a state of its own: its results depend on its frames and seed only, not
on other trackers, threads or what ran before. seed=None starts the draws
where a fresh process's lrand48 does, so a tracker gives kemtrack's results
(and a C program's) on the same frames; an integer 0 ... 2**32 - 1 starts them
as srand48(seed) would (kemtrack --seed). init() starts the draws again from
the seed; add() goes on from where they are. seed="process" draws from the C
library's process-wide lrand48 sequence instead, as the C API does by default
(see kem.reset_random_draws).

mode="accurate" tracks with the library's accurate mode: a template tracker
beside the colour tracker, about 1 ms a frame, a graded confidence 0 ... 100
(Result.confidence). mode="classic" (the default) is the colour tracker
alone, confidence 100 or 0.)";

// The state seed names (None: a fresh process's; an integer: srand48's), or
// false for "process".
bool parse_seed(const py::object& seed, unsigned short state[3]) {
    if (seed.is_none()) {
        state[0] = state[1] = state[2] = 0;
        return true;
    }
    if (py::isinstance<py::str>(seed)) {
        // state is left untouched here. The caller must take false as "do not hand the state to
        // the library", because the array's zeros would otherwise look like the seed None.
        if (seed.cast<std::string>() == "process") return false;
        throw py::value_error("seed: expected None, an integer or \"process\", got " +
                              std::string(py::str(py::repr(seed))));
    }
    // Anything with __index__ passes, numpy integers included. bool has to be excluded by name: it
    // is a subclass of int, and True would silently become seed 1.
    if (!PyIndex_Check(seed.ptr()) || PyBool_Check(seed.ptr()))
        throw py::type_error("seed: expected None, an integer or \"process\", got " +
                             std::string(py::str(py::type::handle_of(seed).attr("__name__"))));
    const py::int_ value(seed);
    // The comparison is made between Python integers, which have no width. An integer such as
    // 2**70 thus gets this ValueError and never reaches the cast below, where it would not fit.
    if (value < py::int_(0) || value > py::int_(0xFFFFFFFFul))
        throw py::value_error("seed: " + std::string(py::str(py::repr(seed))) + " is outside 0 ... 2**32 - 1");
    const unsigned long v = value.cast<unsigned long>();
    // The layout srand48 gives its 48-bit state: the constant 0x330E in the low word and the 32
    // bits of the seed in the two above it, low half first. Seed 0x00012345 gives {0x330E, 0x2345,
    // 0x0001}. Seed 0 gives {0x330E, 0, 0}, which is not the all-zero state of seed=None.
    state[0] = 0x330E;
    state[1] = static_cast<unsigned short>(v & 0xFFFF);
    state[2] = static_cast<unsigned short>((v >> 16) & 0xFFFF);
    return true;
}

int checked_int(double v, const char* arg) {
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too. Converting a double outside int's range is undefined behaviour, so the test has to come
    // before the cast.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) throw py::value_error(std::string(arg) + ": value out of range");
    return static_cast<int>(v);
}

// (x, y, w, h) in frame pixels: integers are taken as they are, other numbers
// have their edges rounded (x and x + w, y and y + h).
kem_rect parse_box(const py::handle& box, int width, int height) {
    // A str is a sequence as well; without the second test "1234" would pass the length check and
    // fail later with a message about its characters.
    if (!py::isinstance<py::sequence>(box) || py::isinstance<py::str>(box))
        throw py::type_error("box: expected (x, y, w, h), got " +
                             std::string(py::str(py::type::handle_of(box).attr("__name__"))));
    if (py::len(box) != 4) throw py::type_error("box: expected (x, y, w, h), got " + std::to_string(py::len(box)) + " values");
    py::sequence seq = py::reinterpret_borrow<py::sequence>(box);
    double v[4];
    bool integral = true;
    for (int i = 0; i < 4; ++i) {
        py::object item = seq[i];
        if (PyIndex_Check(item.ptr()) && !PyBool_Check(item.ptr())) {
            v[i] = PyLong_AsDouble(py::int_(item).ptr());  // beyond a double: out of range below
            // PyLong_AsDouble reports an integer too large for a double with a pending
            // OverflowError. It is cleared before the C++ exception is thrown, so that the caller
            // sees the ValueError alone.
            if (PyErr_Occurred()) {
                PyErr_Clear();
                throw py::value_error("box: value out of range");
            }
        } else if (PyFloat_Check(item.ptr()) || py::hasattr(item, "__float__")) {
            // bool has __float__, so one turned away by the integer branch arrives here and is
            // refused instead of being read as 0 or 1.
            if (PyBool_Check(item.ptr())) throw py::type_error("box: expected numbers, got a bool");
            v[i] = PyFloat_AsDouble(item.ptr());
            if (PyErr_Occurred()) throw py::error_already_set();
            // One number that is not an integer is enough to have all four edges rounded.
            integral = false;
        } else {
            throw py::type_error("box: expected numbers, got " +
                                 std::string(py::str(py::type::handle_of(item).attr("__name__"))));
        }
        // A float can be NaN or infinite. Stopping it here keeps the edge sums and comparisons
        // below meaningful.
        if (!std::isfinite(v[i])) throw py::value_error("box: values must be finite");
    }
    // The edges are formed before any rounding, so the far edge lands on the pixel nearest its
    // true place. With x = 10.4 and w = 5.4 the edges 10.4 and 15.8 become 10 and 16, a width of
    // 6; rounding x and w on their own would give 10 and 15.
    double l = v[0], t = v[1], r = v[0] + v[2], b = v[1] + v[3];
    if (!integral) {
        l = std::round(l);
        t = std::round(t);
        r = std::round(r);
        b = std::round(b);
    }
    // Tested after the rounding, because a thin box can vanish in it: x = 1.2 with w = 0.2 has
    // both edges at 1. Zero and negative sizes end here too.
    if (!(r > l && b > t)) throw py::value_error("box: " + std::string(py::str(py::repr(box))) + " is empty");
    // The library moves a box reaching past the right or bottom edge inside;
    // one that starts outside the frame, or is larger than it, is refused here.
    if (l < 0 || t < 0 || l >= width || t >= height || r - l > width || b - t > height)
        throw py::value_error("box: " + std::string(py::str(py::repr(box))) + " lies outside the " +
                              std::to_string(width) + "x" + std::to_string(height) + " frame");
    // kem_rect takes edges, not a size: the box (10, 20, 30, 40) becomes {10, 20, 40, 60}, with
    // the right and bottom edges one past the last pixel.
    return kem_rect{checked_int(l, "box"), checked_int(t, "box"), checked_int(r, "box"), checked_int(b, "box")};
}

class Tracker;

// The trackers whose constructor ran (read and changed with the GIL held).
// Tracker.__new__ alone makes an object whose storage pybind11 hands to the
// methods unconstructed; its methods find it missing here.
std::unordered_set<const Tracker*>& constructed() {
    static auto* set = new std::unordered_set<const Tracker*>();  // never destroyed: outlives every tracker
    return *set;
}

// Owns one library handle, from the constructor until close() or the destructor. Arguments and
// frames are checked with the GIL held, as they are Python objects; the library then works under
// mu_ with the GIL released. The GIL is always dropped before mu_ is taken, and mu_ is released
// before the GIL is taken back. In the other order, a thread holding mu_ and waiting for the GIL
// could block for good against one holding the GIL and waiting for mu_.
class Tracker {
public:
    Tracker(std::optional<std::string> format, std::optional<int> max_objects, const py::object& seed,
            const py::object& mode) {
        // All arguments are parsed before the handle is created, so a bad one throws while there
        // is nothing to free.
        if (format) default_layout_ = parse_layout(*format, "format");
        own_draws_ = parse_seed(seed, seed_state_);
        const int tracking_mode = parse_mode(mode);
        accurate_ = tracking_mode == kem_tracking_mode_accurate;
        kem_err rc;
        {
            WithoutGil nogil;
            rc = kem_object_tracking_create(nullptr, &handle_);
        }
        finish_call("kem_object_tracking_create", rc);
        // A constructor that throws runs no destructor: the handle is freed here.
        try {
            finish_call("kem_object_tracking_set_mode", kem_object_tracking_set_mode(handle_, tracking_mode));
            // With seed="process" the call is left out, and the handle stays on the draws the
            // library uses by default.
            if (own_draws_)
                finish_call("kem_object_tracking_set_random_state",
                            kem_object_tracking_set_random_state(handle_, seed_state_));
            if (max_objects) {
                kem_object_tracking_parameters p{*max_objects};
                finish_call("kem_object_tracking_set_parameters", kem_object_tracking_set_parameters(handle_, &p));
            }
            // The capacity is read back from the handle instead of taken from the argument, so it
            // is right when max_objects was not given as well.
            kem_object_tracking_parameters p{0};
            finish_call("kem_object_tracking_get_parameters", kem_object_tracking_get_parameters(handle_, &p));
            // The length of results_ stands for the capacity from here on: max_objects() reports
            // it, and it sizes the buffers for results and identifiers. It is at least 1 and must
            // not change later.
            results_.resize(static_cast<size_t>(p.max_num_objects > 0 ? p.max_num_objects : 1));
            // The last step, so that the object counts as constructed only when all the others
            // succeeded. It sits inside the try because the insertion itself can throw, and the
            // handle must be freed then too.
            constructed().insert(this);
        } catch (...) {
            kem_object_tracking_destroy(handle_);
            handle_ = nullptr;
            throw;
        }
    }
    ~Tracker() {
        // The entry must go with the object. A later tracker made with __new__ alone could get the
        // same address, and a stale entry would let its methods use unconstructed storage.
        constructed().erase(this);
        kem_object_tracking_destroy(handle_);
    }

    // Resets the handle, restarts the draws and adds the object under a single hold of mu_, so no
    // call from another thread can come between the steps. The frame and box are checked before
    // that: a refused argument leaves the objects registered earlier in place.
    bool init(const py::handle& frame, const py::handle& box, const std::optional<std::string>& format) {
        FrameView v = view(frame, format);
        const kem_rect rect = parse_box(box, v.width, v.height);
        kem_err rc = kem_success;
        // Follows the step that set rc, so that finish_call names the library function that
        // failed.
        const char* call = "kem_object_tracking_reset";
        {
            WithoutGil nogil;
            std::lock_guard<std::mutex> lock(mu_);
            // The check in view() was made before mu_ was held, and another thread may have closed
            // the tracker since. In that case rc stays at success, the steps below are skipped and
            // check_open reports the closed tracker.
            rc = open() ? kem_object_tracking_reset(handle_) : kem_success;
            if (rc >= 0 && handle_ && own_draws_) {
                call = "kem_object_tracking_set_random_state";
                // The seed's state is given again on each init(), so two init() calls on one
                // tracker begin with the same draws.
                rc = kem_object_tracking_set_random_state(handle_, seed_state_);
            }
            if (rc >= 0 && handle_) rc = add_locked(v, rect, &call);
        }
        check_open();
        finish_call(call, rc);
        tracked_ = true;
        // No frame has been tracked yet, so there is no measured confidence; 100 stands until the
        // first run.
        confidence_ = 100;
        return true;
    }

    // Tracks every registered object, as run() does, and returns the first one in the handle's
    // order. After init() alone that is the only object.
    py::tuple update(const py::handle& frame, const std::optional<std::string>& format) {
        FrameView v = view(frame, format);
        const std::vector<kem_object_tracking_result> results = run_frame(v);
        // No results and no error means that nothing is registered, as after reset() or on a new
        // tracker.
        if (results.empty()) throw py::value_error("update: no object to track; call init(frame, box) first");
        const kem_object_tracking_result& r = results[0];
        return py::make_tuple(r.is_tracked != 0, box_tuple(r.rect));
    }

    int add(const py::handle& frame, const py::handle& box, const std::optional<std::string>& format) {
        FrameView v = view(frame, format);
        const kem_rect rect = parse_box(box, v.width, v.height);
        kem_err rc = kem_success;
        // Still null if the tracker was closed before mu_ was taken. check_open throws in that
        // case, before finish_call would be given the null name.
        const char* call = nullptr;
        int id = 0;
        {
            WithoutGil nogil;
            std::lock_guard<std::mutex> lock(mu_);
            if (open()) {
                rc = add_locked(v, rect, &call);
                // Copied while mu_ is held: an add() from another thread overwrites last_id_ as
                // soon as the lock is free.
                if (rc >= 0) id = last_id_;
            }
        }
        check_open();
        finish_call(call, rc);
        // The two values describe the first object, so adding a second one to a running track
        // leaves them alone: a confidence of 63 from the last frame stays 63.
        if (!tracked_) {
            tracked_ = true;
            confidence_ = 100;
        }
        return id;
    }

    void remove(int id) {
        // A closed tracker passes this check, which is only about construction. Whether the handle
        // is still there is decided under mu_ below, and check_open then raises the error.
        require_constructed();
        kem_err rc = kem_success;
        {
            WithoutGil nogil;
            std::lock_guard<std::mutex> lock(mu_);
            if (open()) rc = kem_object_tracking_remove_object(handle_, id);
        }
        check_open();
        finish_call("kem_object_tracking_remove_object", rc);
    }

    py::list run(const py::handle& frame, const std::optional<std::string>& format) {
        FrameView v = view(frame, format);
        py::list out;
        // run_frame hands back a copy of its own, which lives until the loop ends. Building Python
        // objects needs the GIL, and by then another thread may already be writing the next
        // frame's results into results_.
        for (const kem_object_tracking_result& r : run_frame(v))
            out.append(make_result(r.object_id, r.rect, r.is_tracked != 0, r.confidence));
        return out;
    }

    void reset() {
        require_constructed();
        kem_err rc = kem_success;
        {
            WithoutGil nogil;
            std::lock_guard<std::mutex> lock(mu_);
            if (open()) rc = kem_object_tracking_reset(handle_);
        }
        check_open();
        finish_call("kem_object_tracking_reset", rc);
        // Reached only when the library call did not fail. Unlike init(), this method does not set
        // the random state again.
        tracked_ = false;
        confidence_ = 0;
    }

    void close() {
        require_constructed();
        // Taking mu_ waits for a call in progress on another thread, so the handle is not freed
        // under it. The GIL has to be released for that wait, since the other thread needs it back
        // to finish.
        WithoutGil nogil;
        std::lock_guard<std::mutex> lock(mu_);
        kem_object_tracking_destroy(handle_);
        // Null is the mark of a closed tracker. Calls that were waiting for mu_ see it through
        // open() and leave the library alone.
        handle_ = nullptr;
    }

    bool closed() const {
        require_constructed();
        return handle_ == nullptr;
    }
    int confidence() const {
        require_constructed();
        // Read without mu_, so the property does not wait for a frame being tracked on another
        // thread; it gives the value of the last finished one.
        return confidence_;
    }
    bool is_tracked() const {
        require_constructed();
        return tracked_;
    }
    std::string mode() const {
        require_constructed();
        return accurate_ ? "accurate" : "classic";
    }
    int max_objects() const {
        require_constructed();
        // Comes from the buffer's length and not from the handle, so it still answers after
        // close().
        return static_cast<int>(results_.size());
    }
    std::vector<int> ids() {
        check_open();
        // Given the full capacity first, as the library writes into it; the number of identifiers
        // is known only afterwards.
        std::vector<int> ids(results_.size());
        int n;
        {
            WithoutGil nogil;
            std::lock_guard<std::mutex> lock(mu_);
            n = open() ? kem_object_tracking_get_object_ids(handle_, ids.data(), static_cast<int>(ids.size())) : 0;
        }
        check_open();
        finish_call("kem_object_tracking_get_object_ids", n);
        // Cuts the buffer down to the identifiers written: capacity 4 with n = 2 leaves two. The
        // minimum keeps a count above the capacity from adding zeros that are no identifiers. A
        // negative n must have been stopped by finish_call, as it would turn into a huge size
        // here.
        ids.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(ids.size()))));
        return ids;
    }

    void require_constructed() const {
        // Only the address is looked up; no member is read, since in an object made by __new__
        // alone none of them holds a value yet.
        if (!constructed().count(this))
            throw py::type_error("this kem.Tracker was never initialised (made with Tracker.__new__ alone); "
                                 "create trackers with kem.Tracker()");
    }

    std::string repr() const {
        // Never throws for a tracker that cannot be used, so it can still be printed while
        // debugging. The set has to be asked first: handle_ means nothing before the constructor
        // has run.
        if (!constructed().count(this)) return "<kem.Tracker, never initialised>";
        if (!handle_) return "<kem.Tracker, closed>";
        const std::string format = default_layout_ ? "'" + std::string(layout_name(*default_layout_)) + "'" : "None";
        return "<kem.Tracker format=" + format + " max_objects=" + std::to_string(results_.size()) +
               " tracked=" + (tracked_ ? "True" : "False") + " confidence=" + std::to_string(confidence_) + ">";
    }

private:
    // The answer holds only while mu_ is held, because close() sets the handle to null under it.
    bool open() const { return handle_ != nullptr; }
    // Serves twice in a call that takes a frame: at the start, to refuse a closed tracker before
    // any work, and after the locked part, to report a close() that came first on another thread.
    // It throws Python errors, so it needs the GIL.
    void check_open() const {
        require_constructed();
        if (!handle_) throw py::value_error("the tracker is closed");
    }

    // Picks the layout in a fixed order: the format of this call, the one kept from before, then a
    // guess from the array's shape. It checks the frame against that layout and returns a view of
    // it. Needs the GIL.
    FrameView view(const py::handle& frame, const std::optional<std::string>& format) {
        check_open();
        // Has to precede the py::array test below, where pybind11 loads numpy's C API on first
        // use.
        require_numpy();
        Layout layout;
        if (format)
            layout = parse_layout(*format, "format");  // kept below, once the frame fits it
        else if (default_layout_)
            layout = *default_layout_;
        else if (py::isinstance<py::array>(frame))
            layout = infer_layout(py::reinterpret_borrow<py::array>(frame), "frame");
        else
            layout = Layout::bgr;  // view_frame names the type error
        FrameView v = view_frame(frame, "frame", layout);
        // These four layouts are turned into NV12 for the library; the others are not subject to
        // the size check here.
        const bool converted = layout == Layout::bgr || layout == Layout::rgb || layout == Layout::rgba ||
                               layout == Layout::gray;
        // NV12 holds one pair of chroma samples for each 2x2 block of pixels, so an odd side would
        // leave half a block over: 641x480 is refused, 640x480 passes.
        if (converted && (v.width % 2 || v.height % 2))
            throw py::value_error("frame: a " + std::string(layout_name(layout)) +
                                  " frame is tracked as NV12, which needs an even width and height; got " +
                                  std::to_string(v.width) + "x" + std::to_string(v.height));
        // Only now, after every check on the frame: a format the frame does not fit must not
        // change how later calls read theirs. A guessed layout is not kept, so each call without a
        // format guesses anew.
        if (format) default_layout_ = layout;
        return v;
    }

    // Both run with mu_ held and without the GIL.
    kem_err add_locked(const FrameView& v, const kem_rect& rect, const char** call) {
        kem_image image;
        kem_err rc = input_.prepare(v, &image, call);
        // prepare shares the library's convention of negative codes for failure, and the caller
        // passes the code on to finish_call.
        if (rc < 0) return rc;
        *call = "kem_object_tracking_add_object";
        rc = kem_object_tracking_add_object(handle_, &image, &rect);
        if (rc < 0) return rc;
        // The object registered last comes last in the handle's order.
        std::vector<int> ids(results_.size());
        *call = "kem_object_tracking_get_object_ids";
        const int n = kem_object_tracking_get_object_ids(handle_, ids.data(), static_cast<int>(ids.size()));
        if (n < 0) return n;
        // With n = 3 and identifiers 3, 5 and 9 this takes 9. A count of zero or one above the
        // buffer gives 0 instead of reading outside it.
        last_id_ = n >= 1 && n <= static_cast<int>(ids.size()) ? ids[static_cast<size_t>(n - 1)] : 0;
        return kem_success;
    }

    // Tracks one frame; returns its results, copied while the handle was
    // held (GIL held on entry and exit).
    std::vector<kem_object_tracking_result> run_frame(const FrameView& v) {
        kem_err rc = kem_success;
        const char* call = "kem_object_tracking_run";
        std::vector<kem_object_tracking_result> out;
        {
            WithoutGil nogil;
            std::lock_guard<std::mutex> lock(mu_);
            if (open()) {
                kem_image image;
                rc = input_.prepare(v, &image, &call);
                if (rc >= 0) {
                    // Set again because prepare was given the same pointer and may have left the
                    // name of a step of its own there.
                    call = "kem_object_tracking_run";
                    // The return value has two meanings: a negative one is an error, any other is
                    // the number of results written to the front of results_.
                    rc = kem_object_tracking_run(handle_, &image, results_.data(), static_cast<int>(results_.size()));
                }
                if (rc > 0) {
                    // The first result stands for the tracker in is_tracked and confidence. With
                    // no object registered rc is 0 and both keep their former values.
                    tracked_ = results_[0].is_tracked != 0;
                    confidence_ = results_[0].confidence;
                    // Copies the rc entries this frame filled, not the whole buffer: with capacity
                    // 4 and rc = 2 the caller gets two.
                    out.assign(results_.begin(), results_.begin() + rc);
                }
            }
        }
        check_open();
        finish_call(call, rc);
        return out;
    }

    // Guards the library's use of the handle and the buffers input_, results_ and last_id_. Take
    // it only after releasing the GIL.
    std::mutex mu_;
    kem_object_tracking_internal* handle_ = nullptr;
    // Belongs to the tracker and is used by add_locked and run_frame alone, both under mu_, so two
    // frames are never prepared in it at once.
    TrackerInput input_;
    std::vector<kem_object_tracking_result> results_;
    int last_id_ = 0;  // identifier of the object add_locked registered
    // Protected by the GIL and not by mu_: view() reads and writes it before the GIL is released.
    // Do not touch it inside a WithoutGil block.
    std::optional<Layout> default_layout_;
    bool own_draws_ = true;            // false: the process-wide lrand48 sequence
    bool accurate_ = false;            // made with mode="accurate"
    unsigned short seed_state_[3] = {0, 0, 0};  // where init() starts the draws
    // This and confidence_ are atomic because run_frame writes them without the GIL, while the
    // properties read them without mu_.
    std::atomic<bool> tracked_{false};
    std::atomic<int> confidence_{0};
};

}  // namespace

void define_tracker(py::module_& m) {
    // No binding here uses a call guard: each method is entered with the GIL held and releases it
    // itself, after its Python arguments have been read.
    py::class_<Tracker>(m, "Tracker", kTrackerDoc)
        .def(py::init<std::optional<std::string>, std::optional<int>, const py::object&, const py::object&>(),
             py::arg("format") = py::none(), py::arg("max_objects") = py::none(), py::arg("seed") = py::none(),
             py::arg("mode") = "classic")
        .def("init", &Tracker::init, py::arg("frame"), py::arg("box"), py::arg("format") = py::none(),
             R"(init(frame, box, format=None) -> True

Starts tracking the object inside box = (x, y, w, h) of frame (pixels, x and
y of the top-left corner). Objects registered before are dropped and the
detector's draws start again from the tracker's seed. A box
reaching past the right or bottom edge is moved inside by the library; one
starting outside the frame, or larger than it, raises ValueError. A format
given here (or to any call) stays the tracker's format for later calls.)")
        .def("update", &Tracker::update, py::arg("frame"), py::arg("format") = py::none(),
             R"(update(frame, format=None) -> (ok, (x, y, w, h))

Tracks the object of init() into frame. ok is True while the track holds;
the box (ints, frame pixels) is the tracker's rectangle even when it does not.
Frames may change size between calls.)")
        .def("add", &Tracker::add, py::arg("frame"), py::arg("box"), py::arg("format") = py::none(),
             R"(add(frame, box, format=None) -> id

Registers one more object (the handle's add_object) inside box = (x, y, w, h),
as init() takes it; returns its identifier.
kem.Error with kem_err_out_of_bound when max_objects are registered.)")
        .def("remove", &Tracker::remove, py::arg("id"),
             R"(remove(id)

Drops the object with this identifier; kem.Error when there is none.)")
        .def("run", &Tracker::run, py::arg("frame"), py::arg("format") = py::none(),
             R"(run(frame, format=None) -> list of kem.Result

Tracks every registered object into frame: one Result(id, box, tracked,
confidence) per object, box = (x, y, w, h) in ints, in the handle's order;
[] when none is registered.)")
        .def("reset", &Tracker::reset, "reset()\n\nDrops every registered object; the tracker can be init()ed again.")
        .def("close", &Tracker::close,
             "close()\n\nFrees the handle now instead of when the object is collected. Later calls raise ValueError.")
        .def("__enter__",
             [](py::object self) {
                 // Makes "with" fail on entry for an object made by __new__ alone. self is taken
                 // as a Python object so that the very same one is returned. __exit__ returns
                 // None, so an exception from the body goes on after the handle is freed.
                 self.cast<Tracker&>().require_constructed();
                 return self;
             })
        .def("__exit__", [](Tracker& t, py::args) { t.close(); })
        .def_property_readonly("confidence", &Tracker::confidence,
                               "Confidence of the last frame (first object): 100 while tracked, else 0 in the classic mode; "
                               "graded 0-100 in the accurate mode (0 when lost); 100 after init().")
        .def_property_readonly("is_tracked", &Tracker::is_tracked,
                               "Whether the track of the first object held in the last frame (True after init()).")
        .def_property_readonly("max_objects", &Tracker::max_objects, "How many objects the handle holds at most.")
        .def_property_readonly("mode", &Tracker::mode, "The tracking mode it was made with: \"classic\" or \"accurate\".")
        .def_property_readonly("ids", &Tracker::ids, "Identifiers of the registered objects.")
        .def_property_readonly("closed", &Tracker::closed, "True after close().")
        .def("__repr__", &Tracker::repr);
}

}  // namespace kempy
