#!/usr/bin/env bash
# Benchmark of the driver as the agent uses it, through the JNI functions:
#   - round trip of the management request "-1\n328\n" through request()
#     (median and 99th percentile over 10 000 requests, after a warm-up);
#   - CPU time the driver's threads use per minute while idle with no UPS,
#     and while serving a simulated v2e or v3 UPS on /dev/ttyUSB0 (polled
#     every 2000 ms).
# Runs against the 32-bit library on the 32-bit JVM and against the
# optimised native library (the bench flavour) on the native JVM. Each run is
# inside the device rig (a private mount namespace with no serial line), so
# the driver never touches the machine's own ports; that needs root.
#
# Environment:
#   REQUESTS       round trips to measure (default 10000)
#   IDLE_SECONDS   length of the idle measurement (default 20)
#   I386_BUILD     an already configured 32-bit build folder to use instead
#                  of build/i386 (it is built, only the targets needed)
#   NATIVE_BUILD   the same for the native library instead of build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
requests=${REQUESTS:-10000}
idle=${IDLE_SECONDS:-20}
jvm32=/usr/lib/jvm/java-17-openjdk-i386/bin/java
jvm64=/usr/lib/jvm/java-17-openjdk-amd64/bin/java
rig_targets=(kelodriver kelo_devrun kelo_agentrig_classes kelo_modemshim)

if [[ -n ${I386_BUILD:-} ]]; then
  i386=$I386_BUILD
  cmake --build "$i386" -j "$(nproc)" --target "${rig_targets[@]}" > /dev/null
else
  i386=$root/build/i386
  "$root/scripts/build.sh" i386 --target "${rig_targets[@]}" > /dev/null
fi
if [[ -n ${NATIVE_BUILD:-} ]]; then
  native=$NATIVE_BUILD
  cmake --build "$native" -j "$(nproc)" --target kelodriver > /dev/null
else
  native=$root/build/bench
  "$root/scripts/build.sh" bench --target kelodriver > /dev/null
fi

devrun=$i386/tests/support/agentrig/kelo_devrun
classes=$i386/tests/support/agentrig/classes
status=0
shim=$i386/tests/support/modemshim/libkelo_modemshim.so
bench() {  # title, JVM, library, rig options...
  local title=$1 jvm=$2 library=$3 label="no UPS"
  shift 3
  [[ $# -gt 0 ]] && label="serving a simulated ${1#--} UPS"
  echo "=== $title, $label"
  echo "library: $library"
  "$devrun" --timeout $((idle + 120)) "$@" -- "$jvm" -XX:-UsePerfData -Xmx64m -Dkelo.bench.label="$label" \
    -cp "$classes" com.veltranovasystems.kelo.agent.core.converse.DriverTransaction --bench "$library" "$requests" "$idle" \
    || { rc=$?; [[ $rc == 77 ]] && echo "skipped: the device rig needs root and mount namespaces"; status=1; }
}
bench "32-bit library, 32-bit JVM" "$jvm32" "$i386/src/libkelodriver.so"
bench "32-bit library, 32-bit JVM" "$jvm32" "$i386/src/libkelodriver.so" --v2e 0 --env "LD_PRELOAD=$shim"
bench "32-bit library, 32-bit JVM" "$jvm32" "$i386/src/libkelodriver.so" --v3 0 --env "LD_PRELOAD=$shim"
bench "native optimised library (bench flavour), native JVM" "$jvm64" "$native/src/libkelodriver.so"
exit $status
