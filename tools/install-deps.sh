#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need (as root), or prints the command.
#   tools/install-deps.sh        the build and the tests
#   tools/install-deps.sh fuzz   and Clang with its fuzzer runtime, for the fuzz targets
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  zint zbar-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs libtiff-dev libtiff-tools imagemagick
  tcl8.6-dev tk8.6-dev
  libx11-dev libxtst-dev xvfb
)
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
