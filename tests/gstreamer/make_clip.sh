#!/bin/sh
# make_clip.sh GST_LAUNCH FFMPEG OUT.mp4: two seconds of videotestsrc's moving
# ball, 320x240 at 25 frames per second, as H.264 in MP4.
set -eu
launch="$1"; ffmpeg="$2"; out="$3"
raw="$out.y4m"
"$launch" -q videotestsrc pattern=ball num-buffers=50 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! y4menc ! filesink location="$raw"
"$ffmpeg" -v error -y -i "$raw" -c:v libx264 -preset veryfast -crf 18 -g 25 -pix_fmt yuv420p "$out"
rm -f "$raw"
