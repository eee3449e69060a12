#!/usr/bin/env bash
# check_exports.sh LIB LIST: LIB exports exactly the names of LIST (comments and
# blank lines aside), and none of them is a C++ (mangled) name.
set -euo pipefail
lib="$1"; list="$2"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^KEM_1$' | sort -u)
expected=$(grep -E '^[A-Za-z_]' "$list" | sort -u)
status=0
mangled=$(printf '%s\n' "$actual" | grep -E '^_Z' || true)
if [ -n "$mangled" ]; then echo "C++ symbols leak out of $lib:"; printf '  %s\n' $mangled; status=1; fi
extra=$(comm -23 <(printf '%s\n' "$actual") <(printf '%s\n' "$expected"))
missing=$(comm -13 <(printf '%s\n' "$actual") <(printf '%s\n' "$expected"))
if [ -n "$extra" ]; then echo "exported but not in $list:"; printf '  %s\n' $extra; status=1; fi
if [ -n "$missing" ]; then echo "listed in $list but not exported:"; printf '  %s\n' $missing; status=1; fi
[ $status -eq 0 ] && echo "$(printf '%s\n' "$actual" | wc -l) exports match $list"
exit $status
