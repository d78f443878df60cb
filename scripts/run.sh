#!/usr/bin/env bash
# Sets up a fresh machine, builds the driver library the agent loads (the
# 32-bit artefact), shows what it exports, and then runs it the way the agent
# does: the agent's Java class on the 32-bit JVM loads the library, starts the
# driver against a simulated v2e UPS on /dev/ttyUSB0 of the device rig (a
# private /dev, so the machine's own ports stay untouched; needs root), reads
# a few statements and stops the driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" i386 --target kelodriver kelo_v2edemo
lib="$root/build/i386/src/libkelodriver.so"
readelf -h "$lib" | grep -E "Class|Machine"
echo "exported symbols:"
nm -D --defined-only -C "$lib" | cut -d' ' -f3- | sed 's/^/  /'
echo "the driver serving a simulated v2e UPS:"
"$root/build/i386/tests/support/agentrig/kelo_v2edemo"
