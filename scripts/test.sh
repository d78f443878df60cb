#!/usr/bin/env bash
# Sets up a fresh machine, builds every flavour and runs every test:
# the 32-bit build, the native build under AddressSanitizer and
# UndefinedBehaviorSanitizer, the HID UPS tests once more with 0x051D as the
# maker's vendor id, the threading tests under ThreadSanitizer, a smoke run
# of the benchmarks and a bounded run of the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

status=0
run() {  # flavour, then ctest arguments
  local flavour=$1; shift
  echo "=== $flavour: build"
  "$root/scripts/build.sh" "$flavour"
  echo "=== $flavour: test"
  (cd "$root/build/$flavour" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@") || status=1
}
run i386
run native
# The HID usage mapping keys its second node list on vendor 0x051D, which
# a maker's build may have as its own vendor id: the HID UPS suites again,
# built that way.
echo "=== vendor051d: build and HID UPS tests"
"$root/scripts/build.sh" vendor051d --target test_upscomplete
# The HID UPS suites, by the words their names share.
hid_suites='*Hid*:*Mapping*:*UsageValue*:*Notice*:*InputExclusion*'
"$root/build/vendor051d/tests/test_upscomplete" --gtest_filter="$hid_suites" || status=1
run tsan -L threading
echo "=== bench: build and smoke run"
"$root/scripts/build.sh" bench
"$root/build/bench/bench/kelo_bench" --benchmark_min_time=0.05 || status=1
echo "=== fuzz: build and bounded run"
# The reply decoders of every family, one target or more per family, and
# the battery runtime estimate, each run 20 s with its seeds under
# fuzz/corpus/<target>/.
decoder_targets=(
  v2e_status_fuzz v2e_config_fuzz v2e_range_fuzz v2e_battery_fuzz
  v2eODM_status_fuzz v2eODM_value_fuzz v2eODM_structured_fuzz
  v3_link_fuzz v3_decoder_fuzz
  modbus_reply_fuzz modbus_engine_fuzz
  borea_fuzz runtime_fuzz
  v1_fuzz
  ma_reply_fuzz ma_push_fuzz
)
"$root/scripts/build.sh" fuzz --target parse_fuzz "${decoder_targets[@]}"
fuzz() {  # target, seconds, folder of new inputs, then the seed folders
  local target=$1 seconds=$2 corpus=$3; shift 3
  # New inputs go to the build folder; the seeds stay as they are.
  mkdir -p "$corpus"
  # Its progress lines go to a log; a finding prints the log's end.
  local fuzzlog="$root/build/fuzz/$target.log"
  if "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=1024 \
       -artifact_prefix="$root/build/fuzz/" "$corpus" "$@" > "$fuzzlog" 2>&1; then
    grep -E '^Done' "$fuzzlog" || true
  else
    tail -n 60 "$fuzzlog"
    status=1
  fi
}
fuzz parse_fuzz 60 "$root/build/fuzz/corpus" "$root/fuzz/corpus"
for target in "${decoder_targets[@]}"; do
  fuzz "$target" 20 "$root/build/fuzz/corpus-$target" "$root/fuzz/corpus/$target"
done
exit $status
