"""Several trackers at once on several threads (the GIL is released while the
library works), and one tracker shared by two threads."""

import threading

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
