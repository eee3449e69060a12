#!/usr/bin/env bash
# make_reference.sh OUT [HEADER_DIR]
# Writes the API reference of the public headers (Doxygen, HTML) to OUT/html.
# The integrator's headers must be documented whole: any Doxygen warning about
# them (an undocumented function, type, field or constant, a wrong command), or
# one of them without its @file block (Doxygen would then skip its functions
# without a word), fails the run and names the place. The other public headers
# are in the reference as far as they are documented for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
headers=$(cd "${2:-$root/include/kem}" && pwd)
integrator=(kem_object_tracking.h kem_image.h kem_image_convert.h kem_version.h kem_error.h)

if ! command -v doxygen >/dev/null; then
  echo "make_reference: doxygen is not installed (Debian package doxygen; bash tools/bootstrap.sh --docs)" >&2
  exit 1
fi
version=$(sed -n 's/^#define KEM_VERSION_STRING "\(.*\)"/\1/p' "$headers/kem_version.h")

status=0
for h in "${integrator[@]}"; do
  if ! grep -q '@file' "$headers/$h"; then
    echo "$headers/$h: no @file block: its functions would be left out of the reference unchecked" >&2
    status=1
  fi
done

rm -f "$out/warnings.log"
(cd "$root" && KEM_DOCS_VERSION="$version" KEM_DOCS_OUT="$out" KEM_DOCS_HEADERS="$headers" \
   KEM_DOCS_PAGES="$root/docs" doxygen docs/Doxyfile)
pattern=$(printf '%s|' "${integrator[@]}")
pattern="/(${pattern%|}):[0-9]+: "
if grep -E "$pattern" "$out/warnings.log" >&2; then
  echo "make_reference: the integrator's headers must be documented whole (see the lines above)" >&2
  status=1
fi
[ $status -eq 0 ] && echo "reference: $out/html/index.html"
exit $status
