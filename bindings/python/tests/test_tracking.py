"""kem.Tracker gives what the C API gives on the same frames."""

import numpy as np
import pytest

import kem
from conftest import c_track, overlap, py_track
from scene import Scene


def padded(array, right, below=0, left=0, fill=77):
    """array as a view into a wider (and taller) array: a row stride beyond its width."""
    h, w = array.shape[:2]
    big = np.full((h + below, left + w + right) + array.shape[2:], fill, np.uint8)
    big[:h, left:left + w] = array
    return big[:h, left:left + w]


def layouts(frames):
    nv12 = [kem.convert(f, "bgr", "nv12") for f in frames]
    yuy2 = [kem.convert(f, "bgr", "yuy2") for f in frames]
    other = Scene(192, 144, seed=5)
    return {
        "bgr": [("bgr", f) for f in frames],
        "rgb": [("rgb", np.ascontiguousarray(f[..., ::-1])) for f in frames],
        "rgba": [("rgba", kem.convert(f, "bgr", "rgba")) for f in frames],
        "gray": [("gray", kem.convert(f, "bgr", "gray")) for f in frames],
        "nv12": [("nv12", f) for f in nv12],
        "yuy2": [("yuy2", f) for f in yuy2],
        "nv12 view with a row stride": [("nv12", padded(f, 32)) for f in nv12],
        "yuy2 view with a row stride": [("yuy2", padded(f, 16)) for f in yuy2],
        "bgr crop of a bigger frame": [("bgr", padded(f, 24, below=6, left=8)) for f in frames],
        "nv12, then a larger size": [("nv12", f) for f in nv12[:20]]
        + [("nv12", kem.convert(other.frame(i, 40), "bgr", "nv12")) for i in range(20, 40)],
    }


CASES = list(layouts([np.zeros((4, 4, 3), np.uint8)]))


@pytest.mark.parametrize("case", CASES)
def test_same_results_as_the_c_api(case, scene_frames, tmp_path):
    frames, truth = scene_frames
    stream = layouts(frames)[case]
    assert c_track(tmp_path, stream, truth[0]) == py_track(stream, truth[0])


@pytest.mark.parametrize("case", ["bgr", "nv12", "yuy2", "nv12 view with a row stride", "nv12, then a larger size"])
def test_same_results_as_the_c_api_in_the_accurate_mode(case, scene_frames, tmp_path):
    frames, truth = scene_frames
    stream = layouts(frames)[case]
    rows = py_track(stream, truth[0], kem.Tracker(mode="accurate"))
    assert c_track(tmp_path, stream, truth[0], mode="accurate") == rows
    assert rows != py_track(stream, truth[0])  # not the classic mode's results
    assert all(0 <= r[2] <= 100 and (r[0] or r[2] == 0) for r in rows)
    assert (kem.Tracker(mode="accurate").mode, kem.Tracker().mode) == ("accurate", "classic")


@pytest.mark.parametrize("mode, error", [("fast", ValueError), ("Accurate", ValueError), (1, TypeError),
                                         (None, TypeError)])
def test_bad_modes(mode, error):
    with pytest.raises(error, match="mode"):
        kem.Tracker(mode=mode)


def test_the_scene_is_really_tracked(scene_frames):
    frames, truth = scene_frames
    rows = py_track([("bgr", f) for f in frames], truth[0])
    shown = [(r, b) for r, b in zip(rows, truth[1:]) if b[2] > 0]
    good = sum(1 for r, b in shown if r[0] and overlap((r[3], r[4], r[5] - r[3], r[6] - r[4]), b) > 0.5)
    assert good >= 0.8 * len(shown)
    # The detector's draws matter in this scene: from another seed the
    # tracker finds the object again elsewhere.
    t = kem.Tracker(seed=5)
    t.init(frames[0], truth[0])
    assert [t.update(f)[1] for f in frames[1:]] != [(r[3], r[4], r[5] - r[3], r[6] - r[4]) for r in rows]


def test_converted_layouts_track_as_their_nv12(scene_frames):
    # BGR is tracked as the full-range NV12 kem.convert makes of it; NV21,
    # I420 and YV12 are NV12 with their chroma rearranged (also as strided
    # views: planar chroma rows hold two rows of a plane each).
    frames, truth = scene_frames
    full = [kem.convert(f, "bgr", "nv12", full_range=True) for f in frames]
    assert py_track([("bgr", f) for f in frames], truth[0]) == py_track([("nv12", f) for f in full], truth[0])
    nv12 = [kem.convert(f, "bgr", "nv12") for f in frames]
    expected = py_track([("nv12", f) for f in nv12], truth[0])

    def nv21(f):
        g = f.copy()
        h = f.shape[0] // 3 * 2
        g[h:, 0::2], g[h:, 1::2] = f[h:, 1::2], f[h:, 0::2]
        return g

    assert py_track([("nv21", nv21(f)) for f in nv12], truth[0]) == expected

    def planar(f, first, second):
        h = f.shape[0] // 3 * 2
        uv = f[h:].reshape(h // 2, -1, 2)
        return np.vstack([f[:h], uv[..., first].reshape(-1, f.shape[1]), uv[..., second].reshape(-1, f.shape[1])])

    for name, order in (("i420", (0, 1)), ("yv12", (1, 0))):  # U plane first, V plane first
        assert py_track([(name, planar(f, *order)) for f in nv12], truth[0]) == expected, name
        assert py_track([(name, padded(planar(f, *order), 6)) for f in nv12], truth[0]) == expected, name
    assert py_track([("nv21", padded(nv21(f), 8)) for f in nv12], truth[0]) == py_track(
        [("nv12", padded(f, 8)) for f in nv12], truth[0])


def test_a_view_whose_memory_ends_before_its_last_full_row(scene_frames):
    # The last row of base[:, 16:16 + w] ends 16 bytes before the row stride
    # does: the tracker must get those bytes from a copy (as zeros), never from
    # beyond the array. With a zero row below, the same bytes lie in memory.
    frames, truth = scene_frames
    nv12 = [kem.convert(f, "bgr", "nv12") for f in frames]
    cut = [("nv12", padded(f, 16, left=16)) for f in nv12]

    def zero_row_below(f):
        v = padded(f, 16, below=1, left=16)
        v.base[-1] = 0
        return v

    with_row = [("nv12", zero_row_below(f)) for f in nv12]
    assert py_track(cut, truth[0]) == py_track(with_row, truth[0])


@pytest.mark.parametrize("fmt", ["gray", "rgba", "bgr", "i420"])
def test_a_crop_whose_memory_ends_at_its_last_pixel_tracks_as_its_copy(fmt, scene_frames):
    # base[-h:, -w:] of a larger frame: the view can read no padding after its
    # last row, which a record at the row stride would need.
    frames, truth = scene_frames
    stream = [kem.convert(f, "bgr", fmt) if fmt != "bgr" else f for f in frames]
    crops = []
    for a in stream:
        big = np.full((a.shape[0] + 3, a.shape[1] + 10) + a.shape[2:], 55, np.uint8)
        big[3:, 10:] = a
        crops.append((fmt, big[3:, 10:]))
    assert py_track(crops, truth[0]) == py_track([(fmt, a) for a in stream], truth[0])


def test_a_format_named_once_carries_on(scene_frames):
    # The format last given, at init or any later call, is the tracker's
    # format for calls that name none; until then a 2-D array is gray.
    frames, truth = scene_frames
    nv12 = [kem.convert(f, "bgr", "nv12") for f in frames[:12]]
    expected = py_track([("nv12", f) for f in nv12], truth[0])
    kem.reset_random_draws()
    t = kem.Tracker()
    t.init(nv12[0], truth[0], format="nv12")
    assert repr(t).startswith("<kem.Tracker format='nv12' max_objects=1 ")
    boxes = [t.update(f)[1] for f in nv12[1:]]
    assert boxes == [(r[3], r[4], r[5] - r[3], r[6] - r[4]) for r in expected]
    gray = kem.convert(frames[0], "bgr", "gray")
    t.update(gray, format="gray")  # the next format named takes over
    assert repr(t).startswith("<kem.Tracker format='gray'")
    with pytest.raises(ValueError, match="a rgba frame is a H x W x 4 array"):
        t.update(gray, format="rgba")  # a call that fails keeps the format
    assert repr(t).startswith("<kem.Tracker format='gray'")
    # Named nowhere, the (H * 3 / 2) x W array is a gray frame 180 rows high.
    u = kem.Tracker()
    assert u.init(nv12[0], (0, 130, 10, 10)) and repr(u).startswith("<kem.Tracker format=None")
    with pytest.raises(ValueError, match="outside the 160x120 frame"):
        t.init(nv12[0], (0, 130, 10, 10), format="nv12")


def test_opencv_loop_and_results(scene_frames):
    frames, truth = scene_frames
    t = kem.Tracker()
    assert t.init(frames[0], truth[0]) is True
    assert (t.is_tracked, t.confidence) == (True, 100)
    ok, box = t.update(frames[1])
    assert isinstance(ok, bool) and len(box) == 4 and all(type(v) is int for v in box)
    assert t.is_tracked == ok and t.confidence == (100 if ok else 0)
    # A float box has its edges rounded, as kemtrack rounds ground truth.
    t.init(frames[0], tuple(v + 0.4 for v in truth[0]))
    (r,) = t.run(frames[1])
    assert r == kem.Result(id=1, box=r.box, tracked=r.tracked, confidence=r.confidence)
    t.reset()
    assert (t.is_tracked, t.confidence, t.ids, t.run(frames[2])) == (False, 0, [], [])
    with kem.Tracker(format="nv12") as t2:
        t2.init(kem.convert(frames[0], "bgr", "nv12"), truth[0])
        t2.update(kem.convert(frames[1], "bgr", "nv12"))
    assert t2.closed


def test_objects_ids_and_the_slot_limit(scene_frames):
    frames, truth = scene_frames
    t = kem.Tracker()
    assert t.max_objects == 1
    assert t.add(frames[0], truth[0]) == 1
    assert t.ids == [1]
    with pytest.raises(kem.Error) as e:
        t.add(frames[0], truth[0])
    assert (e.value.code, e.value.name) == (-4, "kem_err_out_of_bound")
    (r,) = t.run(frames[1])
    assert r.id == 1
    t.remove(1)
    assert t.run(frames[2]) == []
    assert t.add(frames[2], truth[2]) == 1  # numbering starts again
    with pytest.raises(kem.Error) as e:
        t.remove(7)
    assert (e.value.code, e.value.name) == (-9, "kem_err_unknown")
    assert any("kem_object_tracking_remove_object" in line for line in e.value.lines)
