"""kem: single-object tracking on numpy frames with the kem library.

The tracker loop is OpenCV's::

    import cv2, kem
    cap = cv2.VideoCapture("clip.mp4")
    ok, frame = cap.read()
    t = kem.Tracker()
    t.init(frame, (x, y, w, h))
    while True:
        ok, frame = cap.read()
        if not ok:
            break
        tracked, (x, y, w, h) = t.update(frame)

Frames are uint8 arrays in one of the layouts of FORMATS. BGR, RGB, RGBA
and gray frames are turned into NV12 with the library's full-range converter
(as kemtrack does with image sequences); NV12 and YUY2 frames, also views
with a row stride, go to the library without a copy. NV21 frames have their
chroma pairs swapped into NV12, I420 and YV12 frames their planes
interleaved.

kem.evaluate() tracks a sequence folder (img/ and groundtruth_rect.txt) and
returns kemtrack's figures for it; kem.evaluate_dataset() does that for every
sequence below a folder on any concurrent.futures executor.

A failing library call raises kem.Error (a RuntimeError) with the code, its
name and the library's report lines; bad arguments raise TypeError or
ValueError naming the argument. The library's log lines go to the logger
"kem".
"""

from __future__ import annotations

import logging as _logging
import os as _os
import typing as _typing
from dataclasses import dataclass as _dataclass
from dataclasses import field as _field

__all__ = [
    "Error",
    "Result",
    "Evaluation",
    "Tracker",
    "FORMATS",
    "convert",
    "evaluate",
    "evaluate_dataset",
    "sequences",
    "reset_random_draws",
    "version",
    "error_name",
]

_logging.getLogger("kem").addHandler(_logging.NullHandler())

#: The frame layouts, by the name the format arguments take, as OpenCV and
#: Android name them. bgr, rgb: H x W x 3; rgba: H x W x 4; gray: H x W;
#: nv12 (Y plane, then U V pairs), nv21 (V U pairs), i420 (Y, U and V planes;
#: OpenCV's COLOR_BGR2YUV_I420, the library's own YV12), yv12 (Y, V and U
#: planes; OpenCV's COLOR_BGR2YUV_YV12, Android's YV12): (H * 3 / 2) x W;
#: yuy2 (Y U Y V): H x W x 2.
FORMATS: tuple[str, ...] = ("bgr", "rgb", "rgba", "gray", "nv12", "nv21", "i420", "yv12", "yuy2")


class Error(RuntimeError):
    """A library call failed.

    Attributes: call (the library function), code (the negative result code),
    name (its name, such as "kem_err_out_of_bound"), description (the
    library's sentence on its cause and remedy) and lines (the report lines
    the library logged for the failure, innermost first).
    """

    def __init__(
        self, call: str, code: int, name: str, lines: _typing.Sequence[str] = (), description: str = ""
    ) -> None:
        self.call = call
        self.code = code
        self.name = name
        self.lines = list(lines)
        self.description = description
        message = "%s failed: %s (%d)" % (call, name, code)
        if description:
            message += ": " + description
        if self.lines:
            message += "\n" + "\n".join("  " + line for line in self.lines)
        super().__init__(message)

    def __reduce__(self):
        return (Error, (self.call, self.code, self.name, self.lines, self.description))


class Result(_typing.NamedTuple):
    """One object's result of Tracker.run(): box is (x, y, w, h) in frame pixels."""

    id: int
    box: tuple[int, int, int, int]
    tracked: bool
    confidence: int


from ._kem import Tracker, _evaluate, _set_classes, convert, error_name, reset_random_draws, version  # noqa: E402

_set_classes(Error, Result)


@_dataclass
class Evaluation:
    """What kem.evaluate() measured on one sequence.

    boxes, tracked, confidence and iou have one entry per tracked frame (the
    first is the starting box, tracked with confidence 100); confidence is
    100 or 0 in the classic mode and graded 0 ... 100 in the accurate mode
    (mode names the one used); iou is NaN where the ground truth shows no
    object. auc is
    the success AUC (mean share of frames with IoU above 0, 0.05, ..., 1),
    precision20 the share of frames whose centre error is at most 20 pixels,
    both over the frames that show the object, as kemtrack reports them;
    success and precision are the whole curves. ms_median and ms_mean are the
    library's time per tracked frame.
    """

    sequence: str
    path: str
    width: int
    height: int
    format: str
    mode: str
    frames: int
    boxes: list[tuple[int, int, int, int]] = _field(repr=False)
    tracked: list[bool] = _field(repr=False)
    confidence: list[int] = _field(repr=False)
    iou: list[float] = _field(repr=False)
    tracked_frames: int
    evaluated_frames: int
    auc: float
    precision20: float
    mean_iou: float
    success: list[float] = _field(repr=False)
    precision: list[float] = _field(repr=False)
    ms_median: float
    ms_mean: float


def evaluate(
    sequence: str | bytes | _os.PathLike,
    format: str = "nv12",
    trim: bool = False,
    max_pixels: int = 8192 * 8192,
    mode: str = "classic",
) -> Evaluation:
    """Tracks one sequence and scores it: kemtrack's figures for the same folder.

    sequence is a folder in the common benchmark layout: img/0001.jpg ...
    (JPEG or PNG) and groundtruth_rect.txt. Tracking starts from the first
    ground-truth box; images are converted to format ("nv12" or "yuy2") as
    kemtrack converts them. With trim, a ground truth shorter than the
    sequence ends the run at its last box (kemtrack --trim); without it that
    is a ValueError, as in kemtrack. Images of more than max_pixels pixels
    are refused with a ValueError from their header, before decoding (as
    kemtrack --max-pixels; a tracker needs about 19 bytes per pixel).

    mode is the tracking mode, as in kem.Tracker(mode=...): "classic" (the
    default) or "accurate" (kemtrack --mode accurate); another string is a
    ValueError, anything but a string a TypeError.

    The detector's random draws are the evaluation's own, starting from a
    fresh process's state, so the figures do not depend on what ran before
    nor on anything running beside it: evaluations on several threads run in
    parallel and give the same figures. Problems with the folder raise
    ValueError. sequence is a str, bytes or os.PathLike path; path and
    sequence in the result are str (a name that is not valid UTF-8 holds the
    surrogates os.fsdecode gives it).
    """
    path = _fs_path(sequence, "sequence")
    d = _evaluate(_os.fsencode(path), format, trim, max_pixels, mode)
    name = _os.path.basename(_os.path.normpath(path))
    return Evaluation(sequence=name, path=path, tracked_frames=sum(d["tracked"]), **d)


def _fs_path(path, arg: str) -> str:
    """A str, bytes or os.PathLike path as str (os.fsdecode); ValueError when it holds a NUL."""
    text = _os.fsdecode(path)
    if "\0" in text:
        raise ValueError("%s: the path %r holds a NUL character" % (arg, text))
    return text


from ._dataset import evaluate_dataset, sequences  # noqa: E402

del annotations
