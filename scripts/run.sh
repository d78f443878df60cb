#!/usr/bin/env bash
# Sets up a fresh machine and builds the driver library the agent loads
# (the 32-bit artefact), then shows what it exports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" i386 --target kelodriver
lib="$root/build/i386/src/libkelodriver.so"
readelf -h "$lib" | grep -E "Class|Machine"
echo "exported symbols:"
nm -D --defined-only -C "$lib" | cut -d' ' -f3- | sed 's/^/  /'
