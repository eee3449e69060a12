#!/usr/bin/env bash
# Assembles the Android library package from the built pieces:
#   make_aar.sh [--jar CLASSES_JAR] [--abi ABI=LIBKEM_JNI_SO]... OUT.aar
# Without --abi, every build-android-<abi>/bindings/java/libkem_jni.so of the
# Android presets that exists is taken; the classes default to the host build's
# build/bindings/java/kem.jar. Prints the package's entries.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
jar="$root/build/bindings/java/kem.jar"
abis=()
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --jar) jar="$2"; shift 2 ;;
    --abi) abis+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    -*) echo "make_aar: unknown option $1" >&2; exit 2 ;;
    *) out="$1"; shift ;;
  esac
done
[ -n "$out" ] || { echo "make_aar: name the output, e.g. make_aar.sh kem.aar" >&2; exit 2; }
[ -f "$jar" ] || { echo "make_aar: no classes jar at $jar (build the host tree first: make test)" >&2; exit 1; }
if [ ${#abis[@]} -eq 0 ]; then
  for abi in x86 x86_64 arm64-v8a armeabi-v7a; do
    so="$root/build-android-$abi/bindings/java/libkem_jni.so"
    [ -f "$so" ] && abis+=("$abi=$so")
  done
fi
[ ${#abis[@]} -gt 0 ] || {
  echo "make_aar: no libkem_jni.so found: build the Android presets (cmake --preset android-x86 &&" \
       "cmake --build --preset android-x86, ...) or pass --abi ABI=PATH" >&2
  exit 1
}

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$here/AndroidManifest.xml" "$here/proguard.txt" "$stage/"
: > "$stage/R.txt"
cp "$jar" "$stage/classes.jar"
for entry in "${abis[@]}"; do
  abi="${entry%%=*}"
  so="${entry#*=}"
  case "$abi" in
    x86|x86_64|arm64-v8a|armeabi-v7a) ;;
    *) echo "make_aar: unknown ABI $abi (x86, x86_64, arm64-v8a, armeabi-v7a)" >&2; exit 2 ;;
  esac
  [ -f "$so" ] || { echo "make_aar: $so does not exist" >&2; exit 1; }
  mkdir -p "$stage/jni/$abi"
  cp "$so" "$stage/jni/$abi/libkem_jni.so"
done

out_abs="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
rm -f "$out_abs"
(cd "$stage" && cmake -E tar cf "$out_abs" --format=zip AndroidManifest.xml classes.jar R.txt proguard.txt jni)
echo "make_aar: wrote $out_abs"
cmake -E tar tf "$out_abs" | grep -v "/$" | LC_ALL=C sort
