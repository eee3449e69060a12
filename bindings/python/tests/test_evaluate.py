"""kem.evaluate gives kemtrack's figures; evaluate_dataset gives the same
table on any executor."""

import concurrent.futures
import json
import math
import os
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest

import kem
import kem._kem
from conftest import KEMTRACK, draw_scene
from scene import Scene


def write_sequence(folder, scene, n, truth_lines=None):
    os.makedirs(os.path.join(folder, "img"))
    frames = []
    for i, f, _ in scene.frames(n):
        kem._kem._write_png(os.path.join(folder, "img", "%04d.png" % (i + 1)), np.ascontiguousarray(f[..., ::-1]))
        frames.append(f)
    boxes = [scene.truth(i, n) for i in range(truth_lines or n)]
    with open(os.path.join(folder, "groundtruth_rect.txt"), "w") as gt:
        gt.writelines("%d,%d,%d,%d\n" % (x + 1 if w else 0, y + 1 if h else 0, w, h) for x, y, w, h in boxes)
    return frames


@pytest.fixture(scope="module")
def dataset(tmp_path_factory):
    """Three sequences: one where the detector's draws matter, a plain one, and
    one whose ground truth stops before its images do."""
    root = tmp_path_factory.mktemp("sequences")
    frames = write_sequence(str(root / "Draws"), draw_scene(), 40)
    write_sequence(str(root / "plain"), Scene(128, 96, seed=7), 24)
    write_sequence(str(root / "Short"), Scene(128, 96, seed=8), 24, truth_lines=18)
    os.makedirs(root / "not-a-sequence")
    return root, frames


def kemtrack(folder, *args):
    if not KEMTRACK:
        pytest.skip("KEMTRACK is not set (run through ctest)")
    p = subprocess.run([KEMTRACK, folder, "--json", "--quiet"] + list(args), capture_output=True, text=True,
                       check=True)
    return json.loads(p.stdout)


def test_evaluate_gives_kemtracks_figures(dataset):
    root, _ = dataset
    for name, trim, mode in (("Draws", False, "classic"), ("plain", False, "classic"), ("Short", True, "classic"),
                             ("Draws", False, "accurate"), ("Short", True, "accurate")):
        seq = str(root / name)
        ref = kemtrack(seq, "--mode", mode, *(["--trim"] if trim else []))
        e = kem.evaluate(seq, trim=trim, mode=mode)
        assert e.mode == mode
        assert e.boxes == [(f["left"], f["top"], f["right"] - f["left"], f["bottom"] - f["top"]) for f in ref["frames"]]
        assert e.tracked == [bool(f["tracked"]) for f in ref["frames"]]
        assert e.confidence == [f["confidence"] for f in ref["frames"]]
        s = ref["summary"]
        assert (e.frames, e.tracked_frames, e.evaluated_frames) == (s["frames"], s["tracked_frames"],
                                                                    s["evaluated_frames"])
        for key in ("auc", "precision20", "mean_iou"):  # kemtrack prints four decimals
            assert "%.4f" % getattr(e, key) == "%.4f" % s[key], key
        assert len(e.iou) == e.frames and len(e.success) == 21 and len(e.precision) == 51
        shown = [v for v in e.iou if not math.isnan(v)]
        assert len(shown) == e.evaluated_frames and abs(sum(shown) / len(shown) - e.mean_iou) < 1e-12


def figures(e):
    """Everything but the times (NaN IoU as None, so that lists compare)."""
    d = dict(vars(e), iou=[None if math.isnan(v) else v for v in e.iou])
    del d["ms_median"], d["ms_mean"]
    return d


def test_figures_do_not_depend_on_what_ran_before(dataset):
    root, frames = dataset
    first = kem.evaluate(str(root / "Draws"))
    t = kem.Tracker(seed="process")  # draws from the process-wide sequence in between
    t.init(frames[0], (10, 10, 30, 30))
    for f in frames[1:]:
        t.update(f)
    again = kem.evaluate(str(root / "Draws"))
    assert figures(again) == figures(first)


def tracker_boxes(tracker, frames, box):
    tracker.init(frames[0], box)
    return [tuple(box)] + [tracker.update(f)[1] for f in frames[1:]]


def tracker_results(tracker, frames, box):
    """(boxes, tracked, confidence) of a frame-by-frame loop, the starting box first."""
    tracker.init(frames[0], box)
    results = [(tuple(box), True, 100)] + [tracker.run(f)[0][1:] for f in frames[1:]]
    return tuple(list(column) for column in zip(*results))


@pytest.mark.parametrize("mode", ["classic", "accurate"])
def test_a_tracker_loop_over_the_pictures_gives_evaluates_results(dataset, mode):
    # kem.Tracker converts BGR frames as kemtrack converts the decoded images.
    root, frames = dataset
    e = kem.evaluate(str(root / "Draws"), mode=mode)
    assert tracker_results(kem.Tracker(mode=mode), frames, e.boxes[0]) == (e.boxes, e.tracked, e.confidence)


def test_the_modes_give_different_results(dataset):
    root, _ = dataset
    classic = kem.evaluate(str(root / "Draws"))
    accurate = kem.evaluate(str(root / "Draws"), mode="accurate")
    assert (classic.mode, accurate.mode) == ("classic", "accurate")
    assert accurate.boxes != classic.boxes
    assert set(classic.confidence) <= {0, 100} and all(0 <= c <= 100 for c in accurate.confidence)


@pytest.mark.parametrize("mode", ["fast", "Accurate", "", 1, None, b"accurate"])
def test_modes_the_tracker_refuses_are_refused_alike(dataset, mode):
    root, _ = dataset
    with pytest.raises((TypeError, ValueError)) as refused:
        kem.Tracker(mode=mode)
    for call in (lambda: kem.evaluate(str(root / "plain"), mode=mode),
                 lambda: kem.evaluate_dataset(str(root), concurrent.futures.ThreadPoolExecutor(1), mode=mode)):
        with pytest.raises(refused.type) as e:
            call()
        assert str(e.value) == str(refused.value)


def test_an_integer_seed_is_kemtracks_seed(dataset):
    root, frames = dataset
    seq = str(root / "Draws")
    ref = kemtrack(seq, "--seed", "77")
    boxes = [(f["left"], f["top"], f["right"] - f["left"], f["bottom"] - f["top"]) for f in ref["frames"]]
    assert tracker_boxes(kem.Tracker(seed=77), frames, boxes[0]) == boxes
    assert boxes != kem.evaluate(seq).boxes  # the seed matters on this sequence


def test_problems_with_a_sequence():
    with pytest.raises(ValueError, match="not a folder"):
        kem.evaluate("/nonexistent/sequence")
    with pytest.raises(ValueError, match="format"):
        kem.evaluate("/nonexistent/sequence", format="bgr")


def test_pictures_above_the_limit_are_refused_from_their_header(tmp_path):
    write_sequence(str(tmp_path / "small"), Scene(128, 96, seed=7), 2)
    with pytest.raises(ValueError, match="the picture is 128x96, more than the limit of 99 pixels; max_pixels"):
        kem.evaluate(str(tmp_path / "small"), max_pixels=99)
    write_sequence(str(tmp_path / "huge"), Scene(128, 96, seed=7), 2)
    png = tmp_path / "huge" / "img" / "0001.png"
    data = bytearray(png.read_bytes())
    data[16:24] = struct.pack(">II", 16384, 16384)  # the header's width and height, and its checksum
    data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])))
    png.write_bytes(bytes(data))
    with pytest.raises(ValueError, match=r"0001.png: the picture is 16384x16384, more than the limit of 67108864 "
                                         r"pixels \(8192x8192\); max_pixels raises it"):
        kem.evaluate(str(tmp_path / "huge"))


def table(rows):
    return [{k: v for k, v in r.items() if k != "ms_median"} for r in rows]


def test_dataset_on_process_and_thread_pools(dataset):
    root, _ = dataset
    expected = [kem._dataset._row(p, "nv12", True) for p in kem.sequences(str(root))]
    assert [r["sequence"] for r in expected] == ["Draws", "plain", "Short"]
    assert all(r["error"] is None for r in expected)
    rows = kem.evaluate_dataset(str(root), as_frame=False)  # the default process pool
    assert table(rows) == table(expected)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as ex:
        assert table(kem.evaluate_dataset(str(root), ex, as_frame=False)) == table(expected)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as ex:  # one process, evaluations at once
        assert table(kem.evaluate_dataset(str(root), ex, as_frame=False)) == table(expected)
    # Without trim the short sequence fails alone, with kemtrack's message.
    (short,) = [r for r in kem.evaluate_dataset(str(root), as_frame=False, trim=False) if r["sequence"] == "Short"]
    assert "ground truth has 18 boxes, but the sequence has 24 frames" in short["error"] and short["auc"] is None


def test_dataset_in_the_accurate_mode_on_process_and_thread_pools(dataset):
    root, _ = dataset
    expected = [kem._dataset._row(p, "nv12", True, "accurate") for p in kem.sequences(str(root))]
    assert all(r["error"] is None for r in expected)
    assert table(expected) != table(kem.evaluate_dataset(str(root), concurrent.futures.ThreadPoolExecutor(1),
                                                         as_frame=False))  # not the classic mode's table
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as ex:
        processes = kem.evaluate_dataset(str(root), ex, mode="accurate", as_frame=False)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as ex:
        threads = kem.evaluate_dataset(str(root), ex, mode="accurate", as_frame=False)
    assert table(processes) == table(threads) == table(expected)


def test_default_pool_has_a_worker_per_usable_cpu(monkeypatch):
    monkeypatch.setattr(os, "sched_getaffinity", lambda pid: {0, 2, 5}, raising=False)
    assert kem._dataset._usable_cpus() == 3
    monkeypatch.delattr(os, "sched_getaffinity", raising=False)  # where the mask is unknown
    monkeypatch.setattr(os, "cpu_count", lambda: 14)
    assert kem._dataset._usable_cpus() == 14


def test_dataset_as_a_pandas_table(dataset):
    pandas = pytest.importorskip("pandas", reason="python3-pandas is not installed")
    root, _ = dataset
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as ex:
        df = kem.evaluate_dataset(str(root), ex)
    assert isinstance(df, pandas.DataFrame) and list(df.columns) == list(kem._dataset.COLUMNS)
    assert list(df["sequence"]) == ["Draws", "plain", "Short"]


def test_dataset_on_a_dask_cluster(dataset):
    distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
    root, _ = dataset
    expected = table(kem.evaluate_dataset(str(root), concurrent.futures.ThreadPoolExecutor(1), as_frame=False))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        rows = kem.evaluate_dataset(str(root), client.get_executor(), as_frame=False)
    assert table(rows) == expected


def test_roots_and_folder_names_of_any_kind(dataset, tmp_path):
    # Folder names are bytes: one that is not UTF-8 is evaluated like any
    # other (and named as os.listdir names it), one that fails gets its row;
    # roots may be str, bytes or os.PathLike.
    root, _ = dataset
    odd, broken = os.fsdecode(b"caf\xe9"), os.fsdecode(b"br\xffken")
    shutil.copytree(str(root / "plain"), str(tmp_path / odd))
    shutil.copytree(str(root / "plain"), str(tmp_path / broken))
    (tmp_path / broken / "groundtruth_rect.txt").write_text("")
    plain = kem._dataset._row(str(root / "plain"), "nv12", True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as ex:
        for given in (str(tmp_path), os.fsencode(str(tmp_path)), tmp_path):
            rows = kem.evaluate_dataset(given, ex, as_frame=False)
            assert [r["sequence"] for r in rows] == [broken, odd]
            assert table(rows[1:]) == table([dict(plain, sequence=odd)])
            assert rows[0]["auc"] is None and "br\\xffken" in rows[0]["error"] and "no boxes" in rows[0]["error"]
    e = kem.evaluate(os.fsencode(str(tmp_path / odd)), trim=True)
    assert (e.sequence, e.path, e.auc) == (odd, str(tmp_path / odd), plain["auc"])


@pytest.mark.parametrize("call", [kem.evaluate, kem.evaluate_dataset, kem.sequences, kem._kem._evaluate])
def test_a_path_holding_a_nul_is_refused_whole(call, dataset):
    root, _ = dataset
    path = str(root / "plain") + "\0/elsewhere"
    with pytest.raises(ValueError, match=r"the path .*plain\\x00/elsewhere.* holds a NUL"):
        call(path)
