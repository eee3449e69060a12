"""Bad input: each kind once. Argument errors name the argument; library
failures raise kem.Error with the code, its name and the report lines."""

import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import kem

W, H = 64, 48
BGR = np.full((H, W, 3), 90, np.uint8)
NV12 = np.full((H * 3 // 2, W), 90, np.uint8)
BOX = (10, 10, 20, 16)


def started():
    t = kem.Tracker()
    t.init(BGR, BOX)
    return t


def closed():
    t = kem.Tracker()
    t.close()
    return t


BAD = [
    # (what, call, exception, text in the message)
    ("float frame", lambda: started().update(BGR.astype(np.float32)), TypeError, "frame: expected dtype uint8"),
    ("list as a frame", lambda: started().update(BGR.tolist()), TypeError, "frame: expected a numpy array"),
    ("five channels", lambda: started().update(np.zeros((H, W, 5), np.uint8), format="bgr"), ValueError,
     "frame: a bgr frame has 3 channels, got 5"),
    ("shape of no layout", lambda: started().update(np.zeros((H, W, 5), np.uint8)), ValueError,
     "frame: cannot tell the format"),
    ("flat array", lambda: started().update(np.zeros(W * H, np.uint8), format="gray"), ValueError,
     "frame: a gray frame is a H x W array"),
    ("nv12 rows not H * 3 / 2", lambda: started().update(np.zeros((H + 1, W), np.uint8), format="nv12"), ValueError,
     "(H * 3 / 2) x W"),
    ("every second pixel", lambda: started().update(np.zeros((H, 2 * W, 3), np.uint8)[:, ::2]), ValueError,
     "frame: the rows of this array are not laid out"),
    ("rows upside down", lambda: started().update(BGR[::-1]), ValueError, "not laid out"),
    ("odd nv12 row stride", lambda: started().update(np.zeros((H * 3 // 2, W + 1), np.uint8)[:, :W], format="nv12"),
     ValueError, "even row stride"),
    ("odd yuy2 width", lambda: started().update(np.zeros((H, W + 1, 2), np.uint8)), ValueError, "even width"),
    ("odd bgr size", lambda: started().update(np.zeros((H + 1, W, 3), np.uint8)), ValueError,
     "frame: a bgr frame is tracked as NV12, which needs an even width and height"),
    ("unknown format", lambda: started().update(BGR, format="bgr24"), ValueError, "format: unknown format 'bgr24'"),
    ("box of three", lambda: kem.Tracker().init(BGR, (1, 2, 3)), TypeError, "box: expected (x, y, w, h)"),
    ("box of text", lambda: kem.Tracker().init(BGR, ("a", 2, 3, 4)), TypeError, "box: expected numbers"),
    ("empty box", lambda: kem.Tracker().init(BGR, (5, 5, 0, 10)), ValueError, "box: (5, 5, 0, 10) is empty"),
    ("box not finite", lambda: kem.Tracker().init(BGR, (5, 5, float("nan"), 10)), ValueError, "finite"),
    ("box beyond any int", lambda: kem.Tracker().init(BGR, (5, 5, 10 ** 400, 10)), ValueError, "out of range"),
    ("box left of the frame", lambda: kem.Tracker().init(BGR, (-1, 5, 10, 10)), ValueError,
     "lies outside the 64x48 frame"),
    ("box right of the frame", lambda: kem.Tracker().init(BGR, (W, 5, 10, 10)), ValueError, "outside"),
    ("box larger than the frame", lambda: kem.Tracker().init(BGR, (0, 0, W + 2, 10)), ValueError, "outside"),
    ("update before init", lambda: kem.Tracker().update(BGR), ValueError, "update: no object to track"),
    ("closed tracker", lambda: closed().update(BGR), ValueError, "the tracker is closed"),
    ("odd nv12 crop", lambda: started().update(np.zeros((H * 3 // 2, 2 * W), np.uint8)[:, 5:5 + W], format="nv12"),
     ValueError, "frame: this nv12 view starts at column 5 of its array, inside a pair of pixels that share their "
     "chroma, so U and V would be read swapped; start the crop at an even column (frame[:, 4:...])"),
    ("odd nv21 crop to convert", lambda: kem.convert(np.zeros((H * 3 // 2, 3 * W), np.uint8)[:, 101:101 + W], "nv21",
                                                     "bgr"), ValueError, "array: this nv21 view starts at column 101"),
    ("odd yuy2 crop", lambda: started().update(np.zeros((H, 2 * W, 2), np.uint8)[:, 3:3 + W]), ValueError,
     "frame: this yuy2 view starts at column 3"),
    ("convert to an unknown format", lambda: kem.convert(BGR, "bgr", "i422"), ValueError, "dst: unknown format"),
    ("convert an odd size to 4:2:0", lambda: kem.convert(np.zeros((5, 6, 3), np.uint8), "bgr", "nv12"), ValueError,
     "array: a 6x5 image cannot become nv12"),
]


@pytest.mark.parametrize("what,call,error,text", BAD, ids=[b[0] for b in BAD])
def test_bad_input(what, call, error, text):
    with pytest.raises(error) as e:
        call()
    assert text in str(e.value)


LIBRARY = [
    # (what, call, code, name, text of a report line)
    ("second object in a one-slot handle", lambda: started().add(BGR, BOX), -4, "kem_err_out_of_bound",
     "KEM_EXCEPTION(kem_err_out_of_bound)  @ kem_object_tracking_add_object()"),
    ("no such object", lambda: started().remove(2), -9, "kem_err_unknown",
     "KEM_EXCEPTION(kem_err_unknown)  @ kem_object_tracking_remove_object()"),
    ("two slots asked for", lambda: kem.Tracker(max_objects=2), -3, "kem_err_invalid_argument",
     "kem_object_tracking_set_parameters()"),
]


@pytest.mark.parametrize("what,call,code,name,line", LIBRARY, ids=[c[0] for c in LIBRARY])
def test_library_failures_raise_kem_error(what, call, code, name, line, caplog):
    with caplog.at_level("ERROR", logger="kem"), pytest.raises(kem.Error) as e:
        call()
    err = e.value
    assert isinstance(err, RuntimeError)
    assert (err.code, err.name) == (code, name) and kem.error_name(code) == name
    assert any(line in l for l in err.lines) and "%s (%d)" % (name, code) in str(err)
    assert err.description and err.description in str(err)
    assert any(line in r.getMessage() for r in caplog.records)  # also on the "kem" logger
    again = pickle.loads(pickle.dumps(err))  # crosses process pools intact
    assert (again.code, again.name, again.lines, again.description, str(again)) == (
        err.code, err.name, err.lines, err.description, str(err))


def test_a_refused_tracker_frees_its_handle():
    # The C heap in use (glibc's mallinfo2) after thousands of refused trackers:
    # a handle kept by each would be 112 bytes or more apiece. Python's own
    # allocator keeps the interpreter's small objects off that heap.
    code = ("import ctypes, logging, kem\n"
            "logging.disable(logging.CRITICAL)\n"
            "class Info(ctypes.Structure):\n"
            "    _fields_ = [(n, ctypes.c_size_t) for n in ('arena', 'ordblks', 'smblks', 'hblks', 'hblkhd',\n"
            "                'usmblks', 'fsmblks', 'uordblks', 'fordblks', 'keepcost')]\n"
            "libc = ctypes.CDLL(None)\n"
            "libc.mallinfo2.restype = Info\n"
            "def refuse(n):\n"
            "    for _ in range(n):\n"
            "        try:\n            kem.Tracker(max_objects=2)\n"
            "        except kem.Error:\n            pass\n"
            "refuse(500)\n"
            "before = libc.mallinfo2().uordblks\n"
            "refuse(20000)\n"
            "print(libc.mallinfo2().uordblks - before)\n")
    probe = subprocess.run([sys.executable, "-c", "import ctypes; ctypes.CDLL(None).mallinfo2"], capture_output=True)
    if probe.returncode:
        pytest.skip("no mallinfo2 in this C library")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONMALLOC"}
    grown = int(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                               env=env).stdout)
    assert grown < 20000 * 16, "%d bytes kept by 20000 refused trackers" % grown


def test_crops_at_an_even_column_and_odd_offsets_of_contiguous_frames_are_accepted():
    wide = np.zeros((H * 3 // 2, 2 * W), np.uint8)
    kem.convert(wide[:, 4:4 + W], "nv12", "bgr")
    flat = np.zeros(H * 3 // 2 * W + 1, np.uint8)
    kem.convert(flat[1:].reshape(H * 3 // 2, W), "nv12", "bgr")  # a frame at an odd offset of a buffer


def tracker_made_by_new_alone():
    # A freed tracker's block first, so that stale memory is there to be misread.
    t = kem.Tracker()
    t.init(BGR, BOX)
    del t
    return kem.Tracker.__new__(kem.Tracker)


UNCONSTRUCTED = [
    ("init", lambda t: t.init(BGR, BOX)),
    ("update", lambda t: t.update(BGR)),
    ("add", lambda t: t.add(BGR, BOX)),
    ("remove", lambda t: t.remove(1)),
    ("run", lambda t: t.run(BGR)),
    ("reset", lambda t: t.reset()),
    ("close", lambda t: t.close()),
    ("with", lambda t: t.__enter__()),
    ("__exit__", lambda t: t.__exit__(None, None, None)),
    ("closed", lambda t: t.closed),
    ("confidence", lambda t: t.confidence),
    ("is_tracked", lambda t: t.is_tracked),
    ("max_objects", lambda t: t.max_objects),
    ("mode", lambda t: t.mode),
    ("ids", lambda t: t.ids),
]


@pytest.mark.parametrize("what,call", UNCONSTRUCTED, ids=[u[0] for u in UNCONSTRUCTED])
def test_a_tracker_never_initialised_raises_type_error(what, call):
    t = tracker_made_by_new_alone()
    with pytest.raises(TypeError, match="never initialised"):
        call(t)
    assert repr(t) == "<kem.Tracker, never initialised>"
    t.__init__()  # initialising it late makes it a tracker
    assert not t.closed and t.init(BGR, BOX)


def test_without_numpy_the_message_says_what_to_install():
    code = ("import sys; sys.modules['numpy'] = None\n"  # import numpy now fails
            "import kem\n"
            "try:\n    kem.Tracker().init([[0]], (0, 0, 1, 1))\n"
            "except ImportError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert "kem needs numpy" in out and "apt-get install python3-numpy" in out and "pip install numpy" in out
