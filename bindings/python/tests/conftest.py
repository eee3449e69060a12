"""Shared helpers: the same frames through kem and through the C reference program."""

import os
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kem  # noqa: E402
from scene import Scene  # noqa: E402

REFERENCE = os.environ.get("KEM_PY_REFERENCE")
KEMTRACK = os.environ.get("KEMTRACK")

YUV420 = ("nv12", "nv21", "yv12")


def frame_bytes(array):
    """The bytes a library record over this array reads: whole rows at the stride."""
    rows = array.shape[0]
    stride = array.strides[0] if rows > 1 else array.shape[1] * (array.shape[2] if array.ndim == 3 else 1)
    whole = np.lib.stride_tricks.as_strided(array, shape=(rows, stride), strides=(stride, 1))
    return np.ascontiguousarray(whole).tobytes(), stride


def frame_size(layout, array):
    h, w = array.shape[:2]
    return w, (h // 3 * 2 if layout in YUV420 else h)


def c_track(tmp_path, frames, box, timing=False, mode="classic"):
    """Runs the C reference on [(layout, array), ...]; the first frame registers box.

    Returns one (tracked, id, confidence, left, top, right, bottom) per later
    frame, plus the nanoseconds per frame when timing."""
    if not REFERENCE:
        pytest.skip("KEM_PY_REFERENCE is not set (run through ctest)")
    index = ["box %d %d %d %d" % tuple(box)]
    offset = 0
    with open(tmp_path / "frames.bin", "wb") as out:
        for layout, array in frames:
            data, stride = frame_bytes(array)
            w, h = frame_size(layout, array)
            index.append("%s %d %d %d %d" % (layout, w, h, stride, offset))
            out.write(data)
            offset += len(data)
    (tmp_path / "index.txt").write_text("\n".join(index) + "\n")
    cmd = [REFERENCE, str(tmp_path / "index.txt"), str(tmp_path / "frames.bin")] + (["--time"] if timing else [])
    cmd += ["--mode", mode]
    p = subprocess.run(cmd, capture_output=True, text=True, check=True)
    rows = [tuple(int(v) for v in line.split()) for line in p.stdout.splitlines()]
    if timing:
        return [r[:7] for r in rows], [r[7] for r in rows]
    return rows


def py_track(frames, box, tracker=None):
    """The same through kem.Tracker (whose own draws start as a fresh process's)."""
    t = tracker or kem.Tracker()
    layout, first = frames[0]
    t.init(first, box, format=layout)
    rows = []
    for layout, array in frames[1:]:
        (r,) = t.run(array, format=layout)
        x, y, w, h = r.box
        rows.append((int(r.tracked), r.id, r.confidence, x, y, x + w, y + h))
    return rows


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    iw = min(ax + aw, bx + bw) - max(ax, bx)
    ih = min(ay + ah, by + bh) - max(ay, by)
    if iw <= 0 or ih <= 0:
        return 0.0
    return iw * ih / float(aw * ah + bw * bh - iw * ih)


def draw_scene():
    return Scene(160, 120, seed=1, hidden=(16, 24), cell=8, contrast=1.0)


@pytest.fixture(scope="session")
def scene_frames():
    """40 BGR frames of 160 x 120 and their truth; the object is hidden in
    frames 16 ... 23, and what the detector draws decides where the tracker
    finds it again."""
    s = draw_scene()
    frames, truth = [], []
    for _, f, b in s.frames(40):
        frames.append(f)
        truth.append(b)
    return frames, truth
