#!/usr/bin/env bash
# Assembles the Android library package from the built pieces:
#   make_aar.sh [--jar CLASSES_JAR] [--abi ABI=LIBKEM_JNI_SO]... OUT.aar
# Without --abi, every build-android-<abi>/bindings/java/libkem_jni.so of the
# Android presets that exists is taken; the classes default to the host build's
# build/bindings/java/kem.jar. Each library must be an ELF file of its ABI's
# class and machine (one built for another ABI is refused). Prints the package's
# entries.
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
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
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

# An ELF library's class (byte 4: 1 = 32-bit, 2 = 64-bit) and machine (bytes
# 18-19, little-endian) against what the ABI's devices load.
elf_of() {
  od -An -v -tu1 -N20 "$1" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //'
}
check_abi() {
  local abi="$1" so="$2" want_class want_machine want_name
  case "$abi" in
    x86) want_class=1; want_machine=3; want_name="32-bit x86 (i686)" ;;
    x86_64) want_class=2; want_machine=62; want_name="64-bit x86-64" ;;
    arm64-v8a) want_class=2; want_machine=183; want_name="64-bit ARM (AArch64)" ;;
    armeabi-v7a) want_class=1; want_machine=40; want_name="32-bit ARM" ;;
  esac
  local b
  read -r -a b <<< "$(elf_of "$so")"
  if [ "${#b[@]}" -lt 20 ] || [ "${b[0]}" != 127 ] || [ "${b[1]}" != 69 ] || [ "${b[2]}" != 76 ] || [ "${b[3]}" != 70 ]; then
    echo "make_aar: $so is not an ELF library; jni/$abi needs a $want_name libkem_jni.so" >&2
    exit 1
  fi
  local class="${b[4]}" machine=$(( b[18] + 256 * b[19] )) have
  case "$class/$machine" in
    1/3) have="32-bit x86 (i686)" ;;
    2/62) have="64-bit x86-64" ;;
    2/183) have="64-bit ARM (AArch64)" ;;
    1/40) have="32-bit ARM" ;;
    *) have="$([ "$class" = 1 ] && echo 32-bit || echo 64-bit) ELF for machine $machine" ;;
  esac
  if [ "$class" != "$want_class" ] || [ "$machine" != "$want_machine" ] || [ "${b[5]}" != 1 ]; then
    echo "make_aar: $so is built for $have, but jni/$abi needs $want_name; build the android-$abi preset" \
         "(cmake --preset android-$abi && cmake --build --preset android-$abi) and pass its" \
         "build-android-$abi/bindings/java/libkem_jni.so" >&2
    exit 1
  fi
}
for entry in "${abis[@]}"; do
  abi="${entry%%=*}"
  so="${entry#*=}"
  case "$abi" in
    x86|x86_64|arm64-v8a|armeabi-v7a) ;;
    *) echo "make_aar: unknown ABI $abi (x86, x86_64, arm64-v8a, armeabi-v7a)" >&2; exit 2 ;;
  esac
  [ -f "$so" ] || { echo "make_aar: $so does not exist" >&2; exit 1; }
  check_abi "$abi" "$so"
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$here/AndroidManifest.xml" "$here/proguard.txt" "$stage/"
: > "$stage/R.txt"
cp "$jar" "$stage/classes.jar"
for entry in "${abis[@]}"; do
  abi="${entry%%=*}"
  so="${entry#*=}"
  mkdir -p "$stage/jni/$abi"
  cp "$so" "$stage/jni/$abi/libkem_jni.so"
done

out_abs="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
rm -f "$out_abs"
(cd "$stage" && cmake -E tar cf "$out_abs" --format=zip AndroidManifest.xml classes.jar R.txt proguard.txt jni)
echo "make_aar: wrote $out_abs"
cmake -E tar tf "$out_abs" | grep -v "/$" | LC_ALL=C sort
