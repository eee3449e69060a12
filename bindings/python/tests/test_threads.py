"""Several trackers at once on several threads (the GIL is released while the
library works), and one tracker shared by two threads."""

import subprocess
import sys
import threading

import pytest

import kem
from conftest import overlap
from scene import Scene


def track(seed, out):
    s = Scene(160, 120, seed=seed)
    frames = list(s.frames(40))
    t = kem.Tracker()
    _, first, box = frames[0]
    t.init(first, box)
    good = 0
    for _, f, truth in frames[1:]:
        ok, b = t.update(f)
        good += ok and overlap(b, truth) > 0.5
    out[seed] = good / (len(frames) - 1)


def test_trackers_on_threads_at_once():
    out = {}
    threads = [threading.Thread(target=track, args=(seed, out)) for seed in range(1, 7)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert sorted(out) == list(range(1, 7))
    assert all(share >= 0.8 for share in out.values()), out


def test_one_tracker_shared_by_two_threads_takes_turns():
    s = Scene(160, 120, seed=2)
    frames = [f for _, f, _ in s.frames(30)]
    t = kem.Tracker()
    t.init(frames[0], s.box(0, 30))
    results, errors = [], []

    def loop():
        try:
            for f in frames[1:]:
                results.append(t.update(f))
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=loop) for _ in range(2)]
    for th in threads:
        th.start()
    t.reset()  # from a third thread, between or during their calls
    for th in threads:
        th.join()
    # Every call either tracked or found no object after the reset; none crashed.
    assert all(isinstance(e, ValueError) and "no object" in str(e) for e in errors)
    assert all(len(box) == 4 for _, box in results)


EXIT = """
import os, sys, threading, time
import numpy as np
import kem, kem._kem
bgr = np.full((48, 64, 3), 90, np.uint8)
bgr[10:30, 12:40] = (20, 60, 200)
t = kem.Tracker()
t.init(bgr, (12, 10, 28, 20))
seq = sys.argv[2]
os.makedirs(os.path.join(seq, "img"))
for i in range(4):
    kem._kem._write_png(os.path.join(seq, "img", "%04d.png" % (i + 1)), np.ascontiguousarray(bgr[..., ::-1]))
open(os.path.join(seq, "groundtruth_rect.txt"), "w").write("13,11,28,20\\n" * 4)
calls = {
    "update": lambda: t.update(bgr),
    "run": lambda: t.run(bgr),
    "init": lambda: t.init(bgr, (12, 10, 28, 20)),
    "convert": lambda: kem.convert(bgr, "bgr", "nv12"),
    "evaluate": lambda: kem.evaluate(seq),
}
call = calls[sys.argv[1]]
started = threading.Event()
def loop():
    while True:
        call()
        started.set()
for _ in range(3):
    threading.Thread(target=loop, daemon=True).start()
started.wait()
time.sleep(0.05)
"""


@pytest.mark.parametrize("call", ["update", "run", "init", "convert", "evaluate"])
def test_interpreter_exit_with_threads_inside_library_calls(call, tmp_path):
    # The main thread returns while daemon threads loop on the call, most of
    # the time inside the library without the GIL.
    p = subprocess.run([sys.executable, "-c", EXIT, call, str(tmp_path / "seq")], capture_output=True, text=True,
                       timeout=60)
    assert (p.returncode, p.stderr) == (0, "")


FORK = """
import os, sys, threading, time
import numpy as np
import kem
bgr = np.full((240, 320, 3), 90, np.uint8)
t = kem.Tracker()
t.init(bgr, (12, 10, 28, 20))
def loop():
    while True:
        t.update(bgr)
for _ in range(3):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.05)
pid = os.fork()
if pid == 0:  # the threads' calls in flight are not the child's to wait for
    kem.convert(bgr, "bgr", "nv12")
    sys.exit(0)
for _ in range(200):
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        sys.exit(os.waitstatus_to_exitcode(status))
    time.sleep(0.05)
os.kill(pid, 9)
sys.exit("the child did not exit")
"""


def test_a_child_forked_while_threads_are_in_library_calls_exits():
    p = subprocess.run([sys.executable, "-c", FORK], capture_output=True, text=True, timeout=60)
    assert (p.returncode, p.stderr) == (0, "")
