#!/usr/bin/env bash
# The package make_aar.sh assembles holds exactly the manifest, the classes, the
# R8 rules and one libkem_jni.so per ABI, with the host-built library standing
# in for the Android ones.
#   aar_layout_test.sh CLASSES_JAR LIBKEM_JNI_SO WORKDIR
set -euo pipefail
jar="$1"; so="$2"; work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
listing="$(bash "$here/make_aar.sh" --jar "$jar" --abi "x86=$so" --abi "x86_64=$so" --abi "arm64-v8a=$so" \
           --abi "armeabi-v7a=$so" "$work/kem.aar" | tail -n +2)"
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
cmake -E compare_files "$work/x/jni/x86/libkem_jni.so" "$so"
(cd "$work/x" && mkdir c && cd c && cmake -E tar xf ../classes.jar)
for cls in Tracker Frame 'Frame$Plane' Result Box KemException KemLog 'KemLog$Handler' 'KemLog$Level'; do
  [ -f "$work/x/c/org/kem/$cls.class" ] || { echo "classes.jar lacks org/kem/$cls.class"; exit 1; }
done
grep -q 'package="org.kem"' "$work/x/AndroidManifest.xml"
# A library that is not there is named, and no package is written.
if bash "$here/make_aar.sh" --jar "$jar" --abi "x86=$work/missing.so" "$work/none.aar" 2> "$work/err.txt"; then
  echo "make_aar succeeded without the library"; exit 1
fi
grep -q "missing.so does not exist" "$work/err.txt"
[ ! -e "$work/none.aar" ]
echo "aar layout ok"
