#!/usr/bin/env bash
# check_exports.sh LIB REQUIRED: LIB exports only unmangled C names, and every
# name listed in REQUIRED.
set -euo pipefail
lib="$1"; required="$2"
syms=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
status=0
mangled=$(printf '%s\n' "$syms" | grep -E '^_Z' || true)
if [ -n "$mangled" ]; then
  echo "C++ symbols leak out of $lib:"; printf '  %s\n' $mangled; status=1
fi
while read -r name; do
  [ -z "$name" ] || [ "${name#\#}" != "$name" ] && continue
  if ! printf '%s\n' "$syms" | grep -qx "$name"; then echo "missing export: $name"; status=1; fi
done < "$required"
exit $status
