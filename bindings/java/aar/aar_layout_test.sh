#!/usr/bin/env bash
# The package make_aar.sh assembles holds exactly the manifest, the classes, the
# R8 rules and one libkem_jni.so per ABI. The host-built library stands in for
# the Android ones, its ELF header given each ABI's class and machine; a
# library whose header does not match its ABI is refused.
#   aar_layout_test.sh CLASSES_JAR LIBKEM_JNI_SO WORKDIR
set -euo pipefail
jar="$1"; so="$2"; work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"; mkdir -p "$work"
# A copy of the host library with ELF class (byte 4) and machine (bytes 18-19).
stand_in() {
  local out="$1" class="$2" machine="$3"
  cp "$so" "$out"
  printf "\\x$(printf %02x "$class")" | dd of="$out" bs=1 seek=4 conv=notrunc status=none
  printf "\\x$(printf %02x $((machine & 255)))\\x$(printf %02x $((machine >> 8)))" |
    dd of="$out" bs=1 seek=18 conv=notrunc status=none
}
stand_in "$work/x86.so" 1 3
stand_in "$work/x86_64.so" 2 62
stand_in "$work/arm64.so" 2 183
stand_in "$work/arm.so" 1 40
listing="$(bash "$here/make_aar.sh" --jar "$jar" --abi "x86=$work/x86.so" --abi "x86_64=$work/x86_64.so" \
           --abi "arm64-v8a=$work/arm64.so" --abi "armeabi-v7a=$work/arm.so" "$work/kem.aar" | tail -n +2)"
expected="AndroidManifest.xml
R.txt
classes.jar
jni/arm64-v8a/libkem_jni.so
jni/armeabi-v7a/libkem_jni.so
jni/x86/libkem_jni.so
jni/x86_64/libkem_jni.so
proguard.txt"
if [ "$listing" != "$expected" ]; then
  echo "unexpected entries:"; echo "$listing"; echo "expected:"; echo "$expected"; exit 1
fi
# The classes inside are the binding's, and the package's library is the one given.
rm -rf "$work/x" && mkdir -p "$work/x" && (cd "$work/x" && cmake -E tar xf ../kem.aar)
cmake -E compare_files "$work/x/jni/x86/libkem_jni.so" "$work/x86.so"
cmake -E compare_files "$work/x/jni/armeabi-v7a/libkem_jni.so" "$work/arm.so"
(cd "$work/x" && mkdir c && cd c && cmake -E tar xf ../classes.jar)
for cls in Tracker Frame 'Frame$Plane' Result Box KemException KemLog 'KemLog$Handler' 'KemLog$Level'; do
  [ -f "$work/x/c/org/kem/$cls.class" ] || { echo "classes.jar lacks org/kem/$cls.class"; exit 1; }
done
grep -q 'package="org.kem"' "$work/x/AndroidManifest.xml"
# Refused, with a message naming the file and what it is, and no package
# written: a library that is not there, one that is not ELF, and one of
# another ABI's class or machine for each ABI.
echo "not a library" > "$work/text.so"
refused=(
  "x86=$work/missing.so|missing.so does not exist"
  "x86=$work/text.so|text.so is not an ELF library; jni/x86 needs a 32-bit x86 (i686)"
  "x86=$work/x86_64.so|x86_64.so is built for 64-bit x86-64, but jni/x86 needs 32-bit x86 (i686)"
  "x86_64=$work/x86.so|x86.so is built for 32-bit x86 (i686), but jni/x86_64 needs 64-bit x86-64"
  "x86_64=$work/arm64.so|arm64.so is built for 64-bit ARM (AArch64), but jni/x86_64 needs 64-bit x86-64"
  "arm64-v8a=$work/x86_64.so|x86_64.so is built for 64-bit x86-64, but jni/arm64-v8a needs 64-bit ARM (AArch64)"
  "armeabi-v7a=$work/x86.so|x86.so is built for 32-bit x86 (i686), but jni/armeabi-v7a needs 32-bit ARM"
  "armeabi-v7a=$work/arm64.so|arm64.so is built for 64-bit ARM (AArch64), but jni/armeabi-v7a needs 32-bit ARM"
)
for case in "${refused[@]}"; do
  abi="${case%%|*}"; message="${case#*|}"
  rm -f "$work/none.aar"
  if bash "$here/make_aar.sh" --jar "$jar" --abi "x86_64=$work/x86_64.so" --abi "$abi" "$work/none.aar" \
       2> "$work/err.txt" > /dev/null; then
    echo "make_aar packed $abi"; exit 1
  fi
  grep -qF "$message" "$work/err.txt" || { echo "for $abi expected \"$message\", got:"; cat "$work/err.txt"; exit 1; }
  [ "$(wc -l < "$work/err.txt")" -eq 1 ] || { echo "more than one line for $abi:"; cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/none.aar" ]
done
echo "aar layout ok"
