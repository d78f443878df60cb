#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the driver:
# the 32-bit tool chain, the i386 runtimes the driver and its tests load,
# GoogleTest sources, Google Benchmark, and clang with its fuzzer runtime.
# Does nothing when all is present.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

packages=(
  cmake g++ g++-multilib googletest libbenchmark-dev
  clang libclang-rt-14-dev
  libusb-1.0-0-dev libusb-dev
  openjdk-17-jdk-headless
  libusb-1.0-0:i386 libusb-0.1-4:i386 libusb-0.1-4
  openjdk-17-jre-headless:i386
)
for p in "${packages[@]}"; do have "$p" || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${need[*]}); run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
