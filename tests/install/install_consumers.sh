#!/usr/bin/env bash
# install_consumers.sh BUILD_DIR SOURCE_DIR WORK_DIR MAKE_Y4M C_COMPILER C_FLAGS
# Installs kem into a fresh prefix, then builds the C example against it twice:
# through find_package(kem CONFIG) and through pkg-config, and runs both.
set -euo pipefail
build="$1"; src="$2"; work="$3"; make_y4m="$4"; cc="$5"; cflags="$6"
rm -rf "$work"; mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/kem/kem.h include/kem/kem_object_tracking.h; do test -f "$prefix/$f"; done
libdir=$(dirname "$(find "$prefix" -name 'libkem.so.1' | head -1)")
test -f "$libdir/libkem.a"
test -f "$libdir/pkgconfig/kem.pc"
test -f "$libdir/cmake/kem/kemConfig.cmake"
readelf -d "$libdir/libkem.so.1" | grep -q 'SONAME.*libkem.so.1'

"$make_y4m" "$work/clip.y4m" 160 120 12

cmake -S "$src/examples" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-consumer/track_y4m" "$work/clip.y4m" 20 40 30 30 > "$work/cmake.out"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 $cflags "$src/examples/track_y4m.c" $(pkg-config --cflags --libs kem) -o "$work/pc-consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer" "$work/clip.y4m" 20 40 30 30 > "$work/pc.out"

test "$(wc -l < "$work/cmake.out")" -eq 12
cmp "$work/cmake.out" "$work/pc.out"
echo "install consumers ok"
