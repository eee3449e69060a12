#!/usr/bin/env bash
# Installs the Debian packages the build needs (when run as root), or names the
# missing ones. --i686 adds the 32-bit toolchain, --ci everything CI uses.
set -euo pipefail

packages=(cmake g++ make pkg-config git googletest libbenchmark-dev libjpeg-dev libpng-dev zlib1g-dev
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libavdevice-dev)
for arg in "$@"; do
  case "$arg" in
    --i686) packages+=(g++-multilib) ;;
    --ci) packages+=(g++-multilib clang libclang-rt-14-dev valgrind) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
