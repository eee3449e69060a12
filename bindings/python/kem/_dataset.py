"""kem.evaluate_dataset: one kem.evaluate per sequence on any executor."""

from __future__ import annotations

import concurrent.futures
import os
from typing import Any, Dict, List, Optional

#: The columns of evaluate_dataset's table, in order.
COLUMNS = (
    "sequence",
    "frames",
    "tracked_frames",
    "evaluated_frames",
    "auc",
    "precision20",
    "mean_iou",
    "ms_median",
    "error",
)


def sequences(root) -> List[str]:
    """The sequence folders directly below root (str, bytes or os.PathLike):
    those holding img/ and groundtruth_rect.txt, sorted by name
    (case-insensitive), as str paths."""
    from . import _fs_path

    root = _fs_path(root, "root")
    found = []
    for name in sorted(os.listdir(root), key=str.lower):
        path = os.path.join(root, name)
        if os.path.isdir(os.path.join(path, "img")) and os.path.isfile(os.path.join(path, "groundtruth_rect.txt")):
            found.append(path)
    return found


def _usable_cpus() -> int:
    """The CPUs this process may run on (its affinity mask, which a container
    or taskset narrows), or the machine's count where the mask is unknown."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _row(path: str, format: str, trim: bool, mode: str = "classic") -> Dict[str, Any]:
    # Runs in the executor's worker; everything it returns pickles.
    from . import Error, evaluate

    name = os.path.basename(os.path.normpath(path))
    try:
        e = evaluate(path, format=format, trim=trim, mode=mode)
    except Exception as problem:  # whatever fails is this sequence's row, not the whole table's
        row: Dict[str, Any] = {c: None for c in COLUMNS}
        message = str(problem) if isinstance(problem, (Error, ValueError, OSError)) else "%s: %s" % (
            type(problem).__name__, problem)
        row.update(sequence=name, error=message)
        return row
    return {
        "sequence": name,
        "frames": e.frames,
        "tracked_frames": e.tracked_frames,
        "evaluated_frames": e.evaluated_frames,
        "auc": e.auc,
        "precision20": e.precision20,
        "mean_iou": e.mean_iou,
        "ms_median": e.ms_median,
        "error": None,
    }


def evaluate_dataset(
    root,
    executor: Optional[concurrent.futures.Executor] = None,
    *,
    format: str = "nv12",
    trim: bool = True,
    mode: str = "classic",
    as_frame: Optional[bool] = None,
):
    """Evaluates every sequence folder below root, one task per sequence.

    executor is any concurrent.futures.Executor: by default a local process
    pool (one worker per core this process may run on, at most one per
    sequence), which is shut down
    afterwards; a Dask cluster's client.get_executor() runs the same tasks on
    the cluster (the workers need the kem package). A given executor is left
    running.

    root is a str, bytes or os.PathLike path. Returns one row per sequence,
    in the order of sequences(root), named by its folder (as os.listdir
    names it), with the columns of COLUMNS; a sequence that cannot be
    evaluated gets its message in "error" and None elsewhere. The table is a
    pandas DataFrame when pandas is installed (as_frame=None) or asked for
    (as_frame=True), otherwise a list of dicts.

    Every evaluation has the detector's draws of its own (see kem.evaluate),
    so the figures are the same whatever the executor (threads run in
    parallel), the number of workers and the order. trim defaults to True here: sequences whose ground truth
    is shorter are scored over the frames with a box (as tools/evaluate does).

    mode is the tracking mode of every evaluation, as in kem.evaluate:
    "classic" (the default) or "accurate" (tools/evaluate --mode accurate).
    A mode kem.Tracker refuses raises its TypeError or ValueError here, before
    any task is submitted.
    """
    from ._kem import _check_mode

    _check_mode(mode)
    paths = sequences(root)
    own = executor is None
    if own and paths:
        executor = concurrent.futures.ProcessPoolExecutor(max_workers=min(len(paths), _usable_cpus()))
    try:
        futures = [executor.submit(_row, p, format, trim, mode) for p in paths]
        rows = [f.result() for f in futures]
    finally:
        if own and paths:
            executor.shutdown()
    if as_frame is None:
        try:
            import pandas  # noqa: F401
        except ImportError:
            as_frame = False
        else:
            as_frame = True
    if as_frame:
        import pandas

        return pandas.DataFrame(rows, columns=list(COLUMNS))
    return rows
