"""examples/track_video.py tracks a generated clip (needs OpenCV: python3-opencv)."""

import os
import subprocess
import sys

import pytest

from conftest import overlap
from scene import Scene

EXAMPLE = os.path.join(os.environ.get("KEM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..")),
                       "examples", "track_video.py")


def test_track_video_on_a_generated_clip(tmp_path):
    cv2 = pytest.importorskip("cv2", reason="python3-opencv is not installed")
    scene = Scene(160, 120, seed=6)
    clip = str(tmp_path / "clip.avi")
    writer = cv2.VideoWriter(clip, cv2.VideoWriter_fourcc(*"MJPG"), 25, (160, 120))
    assert writer.isOpened()
    for _, frame, _ in scene.frames(40):
        writer.write(frame)
    writer.release()

    out = str(tmp_path / "tracked.avi")
    box = "%d,%d,%d,%d" % scene.box(0, 40)
    p = subprocess.run([sys.executable, EXAMPLE, clip, "--box", box, "--output", out], capture_output=True, text=True,
                       check=True)
    rows = [tuple(int(v) for v in line.split(",")) for line in p.stdout.splitlines()]
    assert [r[0] for r in rows] == list(range(1, 41))
    good = sum(1 for r in rows if r[1] and overlap(r[2:], scene.box(r[0] - 1, 40)) > 0.5)
    assert good >= 32, p.stdout
    assert "tracked" in p.stderr
    assert int(cv2.VideoCapture(out).get(cv2.CAP_PROP_FRAME_COUNT)) == 40
