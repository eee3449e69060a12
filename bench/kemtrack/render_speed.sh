#!/usr/bin/env bash
# How long kemtrack takes to render each kind of video against an H.264 .mp4
# (the target: .webm, VP9, within 3x of it), best of three runs each.
#   render_speed.sh [KEMTRACK [INPUT [--box X,Y,W,H]]]
# INPUT is any input kemtrack reads (a sequence folder such as OTB's FaceOcc1);
# without one, a 640x360 clip is generated with ffmpeg.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
kemtrack="${1:-$root/build/tools/kemtrack/kemtrack}"
input="${2:-}"
shift $(( $# < 2 ? $# : 2 ))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$input" ]; then
  input="$work/clip.mkv"
  ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=30:duration=30 -c:v ffv1 "$input"
  set -- --box 280,150,80,60
fi
best() {  # seconds of the fastest of three runs
  local t best=""
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$kemtrack" "$input" "$@" --quiet --out "$work/rows.csv" >/dev/null; } 2>&1 | tail -1)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best="$t"; fi
  done
  echo "$best"
}
none=$(best "$@")
mp4=$(best "$@" --render "$work/out.mp4")
printf "%-8s %6s s\n" "none" "$none" "mp4" "$mp4"
for ext in webm mkv ts y4m; do
  t=$(best "$@" --render "$work/out.$ext")
  printf "%-8s %6s s  %.2fx the .mp4 run\n" "$ext" "$t" "$(awk "BEGIN{print $t / $mp4}")"
done
