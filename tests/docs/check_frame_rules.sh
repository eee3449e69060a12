#!/usr/bin/env bash
# check_frame_rules.sh SOURCE_DIR
# The user documents state the frame rules the tracking interface applies:
# size is always checked (0 included), NV12 strides may be odd, the NV12
# record holds stride * height + stride * height / 2 bytes, and a frame smaller
# than the tracked box writes an assertion chain that is no fault. Each row of
# the table is a file, "absent" or "present", and a fixed text.
set -euo pipefail
src="$1"
status=0
while IFS='|' read -r file want text; do
  [ -z "$file" ] && continue
  if grep -qF -- "$text" "$src/$file"; then found=present; else found=absent; fi
  if [ "$found" != "$want" ]; then
    echo "$file: expected \"$text\" to be $want"
    status=1
  fi
done <<'TABLE'
docs/tracking.md|absent|trust the geometry
docs/tracking.md|absent|NV12 strides even
docs/tracking.md|absent|ceil(height / 2)
docs/tracking.md|present|`stride * height + stride * height / 2`
docs/tracking.md|present|That includes `size` 0.
docs/errors.md|absent|(odd for NV12)
docs/errors.md|absent|or 0 when you do not know it
docs/errors.md|present|odd strides included
docs/errors.md|present|`stride × height + stride × height / 2`
docs/errors.md|present|## A frame smaller than the tracked box
docs/errors.md|present|E] KEM_ASSERTbhat_regular >= 0 FAILED @ tracking_phase():<line>
TABLE
[ $status -eq 0 ] && echo "frame rules ok"
exit $status
