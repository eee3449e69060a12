#!/usr/bin/env python3
"""Tracks one object through a video with kem and draws its box.

    track_video.py CLIP --box X,Y,W,H [--output OUT.avi] [--show]

OpenCV reads the clip (cv2.VideoCapture: files, camera numbers, streams),
kem tracks on the BGR frames OpenCV hands out, and OpenCV draws the box
(green while tracked, red while lost) and writes or shows the frames.
Without --box the first frame is shown to select the object with the mouse.
Prints one line per frame: frame number, tracked (0/1), x, y, w, h.
"""

import argparse
import sys

import cv2

import kem


def parse_box(text):
    try:
        x, y, w, h = (int(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("expected X,Y,W,H (four integers), got %r" % text)
    return x, y, w, h


def even(frame):
    # kem tracks BGR frames as NV12, which needs an even width and height.
    h, w = frame.shape[:2]
    return frame[: h & ~1, : w & ~1]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("clip", help="video file, or a camera number such as 0")
    ap.add_argument("--box", type=parse_box, help="the object in the first frame: X,Y,W,H in pixels")
    ap.add_argument("--output", help="write the frames with the box drawn to this video file (MJPG)")
    ap.add_argument("--show", action="store_true", help="show the frames while tracking (Esc stops)")
    args = ap.parse_args()

    cap = cv2.VideoCapture(int(args.clip) if args.clip.isdigit() else args.clip)
    ok, frame = cap.read()
    if not ok:
        sys.exit("track_video: cannot read a frame from %s" % args.clip)
    frame = even(frame)
    box = args.box
    if box is None:
        box = tuple(int(v) for v in cv2.selectROI("select the object", frame, showCrosshair=False))
        cv2.destroyWindow("select the object")

    tracker = kem.Tracker()
    try:
        tracker.init(frame, box)
    except ValueError as e:
        sys.exit("track_video: --box: %s" % e)

    writer = None
    if args.output:
        fps = cap.get(cv2.CAP_PROP_FPS) or 25
        h, w = frame.shape[:2]
        writer = cv2.VideoWriter(args.output, cv2.VideoWriter_fourcc(*"MJPG"), fps, (w, h))
        if not writer.isOpened():
            sys.exit("track_video: cannot write %s" % args.output)

    index, tracked_frames = 1, 1
    ok, (x, y, w, h) = True, box
    while True:
        print("%d,%d,%d,%d,%d,%d" % (index, int(ok), x, y, w, h))
        colour = (0, 200, 0) if ok else (0, 0, 230)
        cv2.rectangle(frame, (x, y), (x + w - 1, y + h - 1), colour, 2)
        if writer:
            writer.write(frame)
        if args.show:
            cv2.imshow("kem", frame)
            if cv2.waitKey(1) == 27:
                break
        ok, frame = cap.read()
        if not ok:
            break
        frame = even(frame)
        ok, (x, y, w, h) = tracker.update(frame)
        index += 1
        tracked_frames += ok
    if writer:
        writer.release()
    print("track_video: tracked %d of %d frames" % (tracked_frames, index), file=sys.stderr)


if __name__ == "__main__":
    main()
