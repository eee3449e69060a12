#!/usr/bin/env bash
# The Java binding as installed: cmake --install puts kem.jar in
# PREFIX/share/java and libkem_jni.so in the library directory, and a program
# runs on that prefix alone, the way the README gives (-Djava.library.path)
# and with the class path only; also after the prefix has moved.
#   install_test.sh BUILD_DIR WORK_DIR JAVA
set -euo pipefail
build="$1"; work="$2"; java="$3"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"; mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
jar="$prefix/share/java/kem.jar"
test -f "$jar" || { echo "no $jar"; exit 1; }
jni="$(find "$prefix" -name libkem_jni.so | head -1)"
test -n "$jni" || { echo "no libkem_jni.so below $prefix"; exit 1; }
libdir="$(dirname "$jni")"
with_path="$(env -u LD_LIBRARY_PATH "$java" -Djava.library.path="$libdir" -cp "$jar" "$here/TrackOnce.java")"
echo "$with_path" | grep -q "tracked=true" || { echo "unexpected: $with_path"; exit 1; }
plain="$(env -u LD_LIBRARY_PATH "$java" -cp "$jar" "$here/TrackOnce.java")"
test "$plain" = "$with_path" || { echo "class path only: $plain, expected $with_path"; exit 1; }
mv "$prefix" "$work/moved"
moved="$(env -u LD_LIBRARY_PATH "$java" -cp "$work/moved/share/java/kem.jar" "$here/TrackOnce.java")"
test "$moved" = "$with_path" || { echo "moved prefix: $moved"; exit 1; }
# Without the library the message says what to do.
rm "$work/moved/${jni#"$prefix/"}"
if env -u LD_LIBRARY_PATH "$java" -cp "$work/moved/share/java/kem.jar" "$here/TrackOnce.java" 2> "$work/err.txt"; then
  echo "ran without libkem_jni.so"; exit 1
fi
grep -q -- "-Djava.library.path=PREFIX/lib" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
echo "installed java ok: $with_path"
