#!/usr/bin/env bash
# check_reference.sh SOURCE_DIR WORK_DIR
# The reference builds from the public headers without a warning about the
# integrator's headers, and the check catches what it is there for: a copy of
# the headers with one undocumented function in kem_object_tracking.h, and one
# whose kem_image.h lost its @file block, both fail, naming the place.
set -euo pipefail
src="$1"; work="$2"
rm -rf "$work"; mkdir -p "$work"
bash "$src/docs/make_reference.sh" "$work/reference" >/dev/null

cp -r "$src/include/kem" "$work/undocumented"
printf '%s\n' '#ifndef KEM_DOCS_PROBE' 'KEM_API kem_err kem_object_tracking_probe(int x);' '#endif' \
  >> "$work/undocumented/kem_object_tracking.h"
if bash "$src/docs/make_reference.sh" "$work/out1" "$work/undocumented" > "$work/out1.log" 2>&1; then
  echo "an undocumented function passed the check"; exit 1
fi
grep -q 'kem_object_tracking.h:[0-9]*: .*kem_object_tracking_probe' "$work/out1.log"

cp -r "$src/include/kem" "$work/nofile"
sed -i 's/@file kem_image.h//' "$work/nofile/kem_image.h"
if bash "$src/docs/make_reference.sh" "$work/out2" "$work/nofile" > "$work/out2.log" 2>&1; then
  echo "a header without its @file block passed the check"; exit 1
fi
grep -q 'kem_image.h: no @file block' "$work/out2.log"
echo "reference ok"
