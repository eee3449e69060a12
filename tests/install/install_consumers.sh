#!/usr/bin/env bash
# install_consumers.sh BUILD_DIR SOURCE_DIR WORK_DIR MAKE_Y4M C_COMPILER C_FLAGS
# Installs kem into a fresh prefix, runs the installed kemtrack from the prefix
# alone, then builds the C example against it three ways: through
# find_package(kem CONFIG), through pkg-config, and statically through
# pkg-config --static, and runs them.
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
test -f "$prefix/share/doc/kem/LICENSE"
test -f "$prefix/share/doc/kem/CHANGELOG.md"

"$make_y4m" "$work/clip.y4m" 160 120 12

cmake -S "$src/examples" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-consumer/track_y4m" "$work/clip.y4m" 20 40 30 30 > "$work/cmake.out"
env -u LD_LIBRARY_PATH "$work/cmake-consumer/track_y4m_static" "$work/clip.y4m" 20 40 30 30 > "$work/cmake-static.out"
cmp "$work/cmake.out" "$work/cmake-static.out"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 $cflags "$src/examples/track_y4m.c" $(pkg-config --cflags --libs kem) -o "$work/pc-consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer" "$work/clip.y4m" 20 40 30 30 > "$work/pc.out"

test "$(wc -l < "$work/cmake.out")" -eq 12
cmp "$work/cmake.out" "$work/pc.out"

# The static archive: nothing to find at run time.
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 $cflags "$src/examples/track_y4m.c" $(pkg-config --cflags kem) \
      -Wl,-Bstatic $(pkg-config --static --libs kem) -Wl,-Bdynamic -o "$work/static-consumer"
if readelf -d "$work/static-consumer" | grep -q 'NEEDED.*libkem'; then
  echo "the static consumer still needs libkem.so"; exit 1
fi
env -u LD_LIBRARY_PATH "$work/static-consumer" "$work/clip.y4m" 20 40 30 30 > "$work/static.out"
cmp "$work/cmake.out" "$work/static.out"

# The GStreamer plugin, where it was built: in lib/gstreamer-1.0, found there by
# GStreamer, the library linked in.
if [ -f "$build/gstreamer-1.0/libgstkem.so" ]; then
  plugin="$libdir/gstreamer-1.0/libgstkem.so"
  test -f "$plugin"
  if readelf -d "$plugin" | grep -q 'NEEDED.*libkem'; then
    echo "the installed plugin needs libkem.so"; exit 1
  fi
  if command -v gst-inspect-1.0 >/dev/null; then
    found=$(GST_PLUGIN_PATH="$libdir/gstreamer-1.0" GST_REGISTRY="$work/gst-registry.bin" gst-inspect-1.0 kemtracker)
    echo "$found" | grep -q "Filename *$plugin"
  fi
fi

# The installed kemtrack starts without LD_LIBRARY_PATH, loads the prefix's
# libkem.so.1 (not the build tree's), and still does after the prefix moved.
if [ -x "$prefix/bin/kemtrack" ]; then
  readelf -d "$prefix/bin/kemtrack" | grep -E 'R(UN)?PATH' | grep -q '\$ORIGIN/\.\./'
  loaded=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/kemtrack" | awk '$1 == "libkem.so.1" {print $3}')
  test "$(realpath "$loaded")" = "$(realpath "$libdir/libkem.so.1")"
  env -u LD_LIBRARY_PATH "$prefix/bin/kemtrack" --version | grep -q 'KEM 1.0.1'
  env -u LD_LIBRARY_PATH "$prefix/bin/kemtrack" "$work/clip.y4m" --box 20,40,30,30 > "$work/kemtrack.out"
  mv "$prefix" "$work/moved"
  env -u LD_LIBRARY_PATH "$work/moved/bin/kemtrack" --version | grep -q 'KEM 1.0.1'
fi
echo "install consumers ok"
