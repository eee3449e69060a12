#!/usr/bin/env bash
# Installs the Debian packages the build needs (when run as root), or names the
# missing ones and how to install them.
#   (no flag)  the library and kemtrack: what `make demo` builds
#   --test     adds the test suite's and the benchmarks' packages (`make test`)
#   --i686     adds the 32-bit toolchain
#   --arm      adds the 64- and 32-bit ARM cross compilers and qemu-user
#   --docs     adds Doxygen (`make docs`)
#   --ci       everything CI uses (--test, --i686, --arm, sanitizers, fuzzing, docs,
#              the benchmarks' peer trackers)
set -euo pipefail

# The library and kemtrack (FFmpeg's libraries for kemtrack's video input and output).
packages=(cmake g++ make pkg-config git libjpeg-dev libpng-dev zlib1g-dev
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libavdevice-dev)
# The test suite and the benchmarks (the JDK and JUnit 5 for the Java binding,
# Doxygen for the check of the API reference).
test_packages=(googletest libbenchmark-dev default-jdk-headless junit5 doxygen)
# musl's compiler: a program of its own shows where a fresh musl process's
# lrand48 starts.
test_packages+=(musl-tools)
# The Python package and its tests (pytest; pandas, Dask and OpenCV for the
# dataset table, the cluster test and examples/track_video.py; pip, build,
# setuptools, wheel and venv for pip install and the wheel).
test_packages+=(python3-dev pybind11-dev python3-numpy python3-pytest python3-pandas python3-distributed python3-opencv)
test_packages+=(python3-pip python3-build python3-setuptools python3-wheel python3-venv)
# The GStreamer plugin and its tests (gst-launch-1.0 and gst-inspect-1.0, the
# base and good plugins, avdec_h264 from libav, the ffmpeg program to encode
# the H.264 clip the tests decode).
test_packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
                gstreamer1.0-plugins-good gstreamer1.0-libav ffmpeg)
# The ARM builds: Debian's cross compilers (they conflict with the g++-multilib
# metapackage, not with the versioned g++-12-multilib) and qemu-user to run
# their programs.
arm_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
for arg in "$@"; do
  case "$arg" in
    --test) packages+=("${test_packages[@]}") ;;
    --i686) packages+=(g++-12-multilib) ;;
    --arm) packages+=("${arm_packages[@]}") ;;
    --docs) packages+=(doxygen) ;;
    # libopencv-dev: OpenCV's MOSSE and KCF, peers in bench/track_sequences only.
    --ci) packages+=("${test_packages[@]}" "${arm_packages[@]}" g++-12-multilib clang libclang-rt-14-dev valgrind libopencv-dev) ;;
    *) echo "bootstrap: unknown option $arg (use --test, --i686, --arm, --docs or --ci)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  # "hold ok installed" counts as installed too.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q " ok installed$"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "bootstrap: missing packages: ${missing[*]}" >&2
  echo "bootstrap: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
