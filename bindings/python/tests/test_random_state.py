"""Every kem.Tracker draws from a state of its own: the same frames give the
same results whatever ran before, beside other trackers and on any thread."""

import threading

import pytest

import kem
from conftest import c_track, py_track


def boxes(tracker, frames, box):
    tracker.init(frames[0], box)
    return [tracker.update(f) for f in frames[1:]]


def test_a_tracker_gives_the_c_programs_results_whatever_ran_before(scene_frames, tmp_path):
    frames, truth = scene_frames
    stream = [("bgr", f) for f in frames]
    expected = c_track(tmp_path, stream, truth[0])  # a fresh process on lrand48
    boxes(kem.Tracker(seed="process"), frames, truth[0])  # moves the process-wide sequence on
    t = kem.Tracker()
    assert py_track(stream, truth[0], t) == expected
    assert py_track(stream, truth[0], t) == expected  # init() starts the draws again


def test_seed_process_draws_from_the_process_wide_sequence(scene_frames):
    frames, truth = scene_frames
    kem.reset_random_draws()
    first = boxes(kem.Tracker(seed="process"), frames, truth[0])
    assert first == boxes(kem.Tracker(), frames, truth[0])  # from a fresh process's state, both
    assert boxes(kem.Tracker(seed="process"), frames, truth[0]) != first  # the sequence went on


def test_same_results_in_any_order_and_on_any_thread(scene_frames):
    frames, truth = scene_frames
    seeds = (None, 5)
    alone = {s: boxes(kem.Tracker(seed=s), frames, truth[0]) for s in seeds}
    assert alone[None] != alone[5]  # the seeds draw differently here

    # One thread, a frame of each in turn, a tracker on the process-wide
    # sequence among them.
    trackers = {s: kem.Tracker(seed=s) for s in seeds + ("process",)}
    for t in trackers.values():
        t.init(frames[0], truth[0])
    got = {s: [] for s in trackers}
    for f in frames[1:]:
        for s, t in trackers.items():
            got[s].append(t.update(f))
    assert all(got[s] == alone[s] for s in seeds)

    # Two trackers of each seed on threads of their own, started together.
    jobs = [s for s in seeds for _ in range(2)]
    start = threading.Barrier(len(jobs))
    out = [None] * len(jobs)

    def work(i, seed):
        t = kem.Tracker(seed=seed)
        start.wait()
        out[i] = boxes(t, frames, truth[0])

    threads = [threading.Thread(target=work, args=(i, s)) for i, s in enumerate(jobs)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert out == [alone[s] for s in jobs]


@pytest.mark.parametrize("seed, error", [(-1, ValueError), (2**32, ValueError), ("Process", ValueError),
                                         (True, TypeError), (1.0, TypeError), ([1], TypeError)])
def test_bad_seeds(seed, error):
    with pytest.raises(error, match="seed"):
        kem.Tracker(seed=seed)
