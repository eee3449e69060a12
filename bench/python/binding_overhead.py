#!/usr/bin/env python3
"""What a frame costs through kem's Python binding against the C call.

    PYTHONPATH=build/python python3 bench/python/binding_overhead.py

--reference names the C reference program, kem_py_reference, which `make
test` builds (build/bindings/python/tests/kem_py_reference); without it the
script takes $KEM_PY_REFERENCE or that path of the build folder "build".

Tracks the same generated 640 x 480 stream (BGR as OpenCV hands it out, and
the NV12 kem.convert makes of it) through kem.Tracker.update and through the
C reference program (libkem.so: BGR repacked to RGBA and converted to NV12
by the library, then kem_object_tracking_run), from the same random draws,
so both do the same work and give the same boxes (checked). Every stream is
run --runs times, interleaved; each frame's time is its fastest run.
Prints per-frame medians and totals, and the binding's share beyond the C
call.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bindings", "python", "tests"))

import kem  # noqa: E402

DEFAULT_REFERENCE = os.path.join(HERE, "..", "..", "build", "bindings", "python", "tests", "kem_py_reference")
from scene import Scene  # noqa: E402


def c_run(reference, folder, layout, frames, box):
    index = ["box %d %d %d %d" % box]
    path = os.path.join(folder, layout + ".bin")
    offset = 0
    if not os.path.exists(path):
        with open(path, "wb") as out:
            for f in frames:
                out.write(f.tobytes())
    for f in frames:
        h, w = f.shape[:2]
        if layout == "nv12":
            h = h // 3 * 2
        stride = f.strides[0]
        index.append("%s %d %d %d %d" % (layout, w, h, stride, offset))
        offset += f.nbytes
    with open(os.path.join(folder, layout + ".txt"), "w") as out:
        out.write("\n".join(index) + "\n")
    p = subprocess.run([reference, os.path.join(folder, layout + ".txt"), path, "--time"], capture_output=True,
                       text=True, check=True)
    rows = [tuple(int(v) for v in line.split()) for line in p.stdout.splitlines()]
    return [r[:7] for r in rows], [r[7] for r in rows]


def py_run(layout, frames, box):
    kem.reset_random_draws()
    t = kem.Tracker(format=layout)
    t.init(frames[0], box)
    clock = time.perf_counter_ns
    rows, ns = [], []
    for f in frames[1:]:
        t0 = clock()
        ok, (x, y, w, h) = t.update(f)
        ns.append(clock() - t0)
        rows.append((int(ok), 1, 100 if ok else 0, x, y, x + w, y + h))
    return rows, ns


def median(v):
    s = sorted(v)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--reference", default=os.environ.get("KEM_PY_REFERENCE", DEFAULT_REFERENCE),
                    help="the kem_py_reference program of the same build (default: %(default)s)")
    ap.add_argument("--frames", type=int, default=150)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if not os.access(args.reference, os.X_OK):
        ap.error("no C reference program at %s: build it (make test, or cmake --build build --target "
                 "kem_py_reference) or name it with --reference" % args.reference)

    scene = Scene(640, 480, seed=2)
    bgr = [f for _, f, _ in scene.frames(args.frames)]
    nv12 = [kem.convert(f, "bgr", "nv12") for f in bgr]
    box = scene.box(0, args.frames)
    streams = {"bgr": bgr, "nv12": nv12}
    best = {(k, s): None for k in ("c", "py") for s in streams}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(args.runs):
            for layout, frames in streams.items():
                c_rows, c_ns = c_run(args.reference, folder, layout, frames, box)
                py_rows, py_ns = py_run(layout, frames, box)
                if c_rows != py_rows:
                    sys.exit("binding_overhead: the binding's %s results differ from the C call's" % layout)
                for key, ns in ((("c", layout), c_ns), (("py", layout), py_ns)):
                    best[key] = ns if best[key] is None else [min(a, b) for a, b in zip(best[key], ns)]

    print("kem %s, %d frames of 640x480 after the first, fastest of %d runs per frame"
          % (kem.version(), args.frames - 1, args.runs))
    print("%-6s %14s %14s %14s %14s %10s" % ("input", "C median us", "Py median us", "C total ms", "Py total ms",
                                             "Py / C"))
    for layout in streams:
        c, p = best[("c", layout)], best[("py", layout)]
        print("%-6s %14.1f %14.1f %14.2f %14.2f %10.3f" % (layout, median(c) / 1e3, median(p) / 1e3, sum(c) / 1e6,
                                                          sum(p) / 1e6, sum(p) / sum(c)))
    c_conv = (sum(best[("c", "bgr")]) - sum(best[("c", "nv12")])) / (args.frames - 1) / 1e3
    for layout in streams:
        c, p = best[("c", layout)], best[("py", layout)]
        extra = (sum(p) - sum(c)) / len(c) / 1e3
        print("%s: the binding adds %.1f us per frame (%.1f%% of the C call%s)"
              % (layout, extra, 100.0 * (sum(p) - sum(c)) / sum(c),
                 ", whose BGR repacking and conversion cost %.1f us" % c_conv if layout == "bgr" else ""))


if __name__ == "__main__":
    main()
