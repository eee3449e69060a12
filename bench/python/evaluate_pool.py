#!/usr/bin/env python3
"""kem.evaluate_dataset on one thread, on a thread pool and on a process pool.

    PYTHONPATH=build/python taskset -c 0-3 python3 bench/python/evaluate_pool.py [--root DIR]

Evaluates every sequence below --root (the common benchmark layout), or a
set of generated sequences written to a temporary folder, once per executor:
serially (a one-thread pool), on a pool of --workers threads and on a pool of
--workers processes. Every evaluation has its own random draws, so the tables
must agree (checked); prints the wall time of each and the speed-ups over the
serial run. Pin the process to as many cores as workers (taskset) to measure
the pools on that many.
"""

import argparse
import concurrent.futures
import os
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bindings", "python", "tests"))

import kem  # noqa: E402
import kem._kem  # noqa: E402
from scene import Scene  # noqa: E402


def write_sequences(root, count, frames):
    for k in range(count):
        folder = os.path.join(root, "gen%02d" % k)
        os.makedirs(os.path.join(folder, "img"))
        scene = Scene(320, 240, seed=k + 1, hidden=(frames // 3, frames // 3 + 8))
        lines = []
        for i, f, (x, y, w, h) in scene.frames(frames):
            kem._kem._write_png(os.path.join(folder, "img", "%04d.png" % (i + 1)), np.ascontiguousarray(f[..., ::-1]))
            lines.append("%d,%d,%d,%d\n" % (x + 1 if w else 0, y + 1 if h else 0, w, h))
        with open(os.path.join(folder, "groundtruth_rect.txt"), "w") as gt:
            gt.writelines(lines)


def table(rows):
    return [{k: v for k, v in r.items() if k != "ms_median"} for r in rows]


def timed(root, executor):
    t0 = time.perf_counter()
    with executor as ex:
        rows = kem.evaluate_dataset(root, ex, as_frame=False)
    return time.perf_counter() - t0, table(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", help="a folder of sequences (default: generated ones)")
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--sequences", type=int, default=8, help="generated sequences")
    ap.add_argument("--frames", type=int, default=150, help="frames per generated sequence")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        root = args.root
        if not root:
            root = tmp
            write_sequences(root, args.sequences, args.frames)
        n = len(kem.sequences(root))
        cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        serial, expected = timed(root, concurrent.futures.ThreadPoolExecutor(1))
        threads, by_threads = timed(root, concurrent.futures.ThreadPoolExecutor(args.workers))
        processes, by_processes = timed(root, concurrent.futures.ProcessPoolExecutor(args.workers))
    if by_threads != expected or by_processes != expected:
        sys.exit("evaluate_pool: the executors' tables differ")
    print("kem %s: %d sequences, %d workers, %d usable CPUs" % (kem.version(), n, args.workers, cpus))
    print("%-16s %10s %10s" % ("executor", "seconds", "speed-up"))
    for name, seconds in (("serial", serial), ("thread pool", threads), ("process pool", processes)):
        print("%-16s %10.2f %10.2f" % (name, seconds, serial / seconds))


if __name__ == "__main__":
    main()
