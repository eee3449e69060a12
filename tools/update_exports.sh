#!/usr/bin/env bash
# update_exports.sh [BUILD_DIR]: rewrites src/kem.exports from what the built
# libkem.so exports. Run it after an intended change of the exported surface.
# The build must have been made without the version script filtering the new
# names: configure with -DKEM_EXPORT_MAP=OFF for that.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
{
  sed -n '/^#/p' "$root/src/kem.exports"
  nm -D --defined-only "$build/libkem.so" | awk '{print $3}' | sed 's/@.*//' | sort -u
} > "$root/src/kem.exports.new"
mv "$root/src/kem.exports.new" "$root/src/kem.exports"
echo "src/kem.exports: $(grep -vc '^#' "$root/src/kem.exports") names"
