#!/usr/bin/env bash
# Sets up a fresh machine, builds every flavour and runs every test:
# the 32-bit build, the native build under AddressSanitizer and
# UndefinedBehaviorSanitizer, the HID UPS tests once more with 0x051D as the
# maker's vendor id, the threading tests under ThreadSanitizer, a smoke run
# of the benchmarks and a bounded run of the fuzz targets.
#
# The flavours build side by side (their build folders are apart), then
# their tests run in two streams beside the fuzz runs. Each step writes its
# own log under build/logs; a step that fails prints its log's end, and the
# run ends with one line per step. The exit status is non-zero when any step
# failed.
#   KELO_JOBS       compile jobs of each build (default: half the cores, at least 2)
#   KELO_TEST_JOBS  tests each of the two ctest streams runs at once (default:
#                   half the cores, at most 4, at least 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
cores=$(nproc)
export KELO_JOBS=${KELO_JOBS:-$(( cores / 2 > 2 ? cores / 2 : 2 ))}
capped=$(( cores > 8 ? 8 : cores ))
test_jobs=${KELO_TEST_JOBS:-$(( capped / 2 > 2 ? capped / 2 : 2 ))}
logs="$root/build/logs"
rm -rf "$logs"
mkdir -p "$logs"

# step NAME COMMAND...: runs the command with its output in logs/NAME.log and
# notes its result in logs/NAME.status; on failure prints the log's end.
step() {
  local name=$1; shift
  local log="$logs/$name.log" began=$SECONDS rc=0
  "$@" > "$log" 2>&1 || rc=$?
  echo "$rc $(( SECONDS - began ))" > "$logs/$name.status"
  if [ "$rc" -ne 0 ]; then
    {
      echo "=== $name: FAILED (exit $rc); the end of $log:"
      tail -n 200 "$log"
      echo "=== $name: end of log"
    }
  fi
  return 0
}
# passed NAME...: true when every named step ran and passed.
passed() {
  local name
  for name in "$@"; do
    [ -f "$logs/$name.status" ] && [ "$(cut -d' ' -f1 "$logs/$name.status")" = 0 ] || return 1
  done
}

# The reply decoders of every family, one target or more per family, and
# the battery runtime estimate, each run 20 s with its seeds under
# fuzz/corpus/<target>; the request codec's parser 60 s with the seeds
# under fuzz/corpus.
decoder_targets=(
  v2e_status_fuzz v2e_config_fuzz v2e_range_fuzz v2e_battery_fuzz
  v2eODM_status_fuzz v2eODM_value_fuzz v2eODM_structured_fuzz
  v3_link_fuzz v3_decoder_fuzz
  modbus_reply_fuzz modbus_engine_fuzz
  borea_fuzz runtime_fuzz
  v1_fuzz
  ma_reply_fuzz ma_push_fuzz
)

echo "=== build: i386 native vendor051d tsan bench fuzz side by side, $KELO_JOBS jobs each (logs in $logs)"
step build-i386 "$root/scripts/build.sh" i386 &
step build-native "$root/scripts/build.sh" native &
step build-vendor051d "$root/scripts/build.sh" vendor051d --target test_upscomplete &
step build-tsan "$root/scripts/build.sh" tsan &
step build-bench "$root/scripts/build.sh" bench &
step build-fuzz "$root/scripts/build.sh" fuzz --target parse_fuzz "${decoder_targets[@]}" &
wait

ctest_run() {  # flavour, then ctest arguments
  local flavour=$1; shift
  (cd "$root/build/$flavour" && ctest --output-on-failure -j "$test_jobs" --timeout 300 "$@")
}
# The HID usage mapping keys its second node list on vendor 0x051D, which
# a maker's build may have as its own vendor id: the HID UPS suites again,
# built that way, picked by the words their names share.
hid_suites='*Hid*:*Mapping*:*UsageValue*:*Notice*:*InputExclusion*'
vendor051d_run() {
  "$root/build/vendor051d/tests/test_upscomplete" --gtest_filter="$hid_suites"
}
# One fuzz target: new inputs go to the build folder, the seeds stay as
# they are; a finding leaves its input in build/fuzz.
fuzz_run() {  # target, seconds, folder of new inputs, then the seed folders
  local target=$1 seconds=$2 corpus=$3; shift 3
  mkdir -p "$corpus"
  "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=1024 \
    -artifact_prefix="$root/build/fuzz/$target-" "$corpus" "$@"
}

echo "=== test: two ctest streams, $test_jobs tests at once each, beside the bench smoke run and the fuzz runs"
(
  if passed build-i386; then step test-i386 ctest_run i386; fi
  if passed build-vendor051d; then step test-vendor051d vendor051d_run; fi
) &
(
  if passed build-native; then step test-native ctest_run native; fi
  if passed build-tsan; then step test-tsan ctest_run tsan -L threading; fi
) &
(
  if passed build-bench; then
    step bench "$root/build/bench/bench/kelo_bench" --benchmark_min_time=0.05
  fi
  if passed build-fuzz; then
    # Two at a time, each for its own time.
    step fuzz-parse_fuzz fuzz_run parse_fuzz 60 "$root/build/fuzz/corpus" "$root/fuzz/corpus" &
    for target in "${decoder_targets[@]}"; do
      step "fuzz-$target" fuzz_run "$target" 20 "$root/build/fuzz/corpus-$target" "$root/fuzz/corpus/$target" &
      while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n || true; done
    done
    wait
  fi
) &
wait

# One line per step that should have run, in order; a missing status is a
# step skipped because its build failed.
steps=(build-i386 build-native build-vendor051d build-tsan build-bench build-fuzz
       test-i386 test-native test-vendor051d test-tsan bench fuzz-parse_fuzz)
for target in "${decoder_targets[@]}"; do steps+=("fuzz-$target"); done
status=0
echo "=== summary (seconds each)"
for name in "${steps[@]}"; do
  if [ -f "$logs/$name.status" ]; then
    read -r rc took < "$logs/$name.status"
    if [ "$rc" = 0 ]; then
      printf '  %-32s passed  %5s s\n' "$name" "$took"
    else
      printf '  %-32s FAILED  %5s s  (%s)\n' "$name" "$took" "$logs/$name.log"
      status=1
    fi
  else
    printf '  %-32s not run (its build failed)\n' "$name"
    status=1
  fi
done
for name in "${steps[@]}"; do
  case "$name" in test-i386|test-native|test-tsan)
    if ! passed "$name" && [ -f "$logs/$name.log" ]; then
      echo "=== $name: the tests that failed"
      sed -n '/The following tests FAILED/,$p' "$logs/$name.log"
    fi ;;
  esac
done
for log in "$logs"/fuzz-*.log; do
  [ -f "$log" ] && grep -E '^Done' "$log" | sed "s|^|  $(basename "$log" .log): |"
done
true
# ctest's closing lines, and their sum on one line.
passed_all=0 failed_all=0
for name in test-i386 test-native test-tsan; do
  line=$(grep -E '^[0-9]+% tests passed' "$logs/$name.log" 2>/dev/null | tail -n 1 || true)
  [ -n "$line" ] || continue
  echo "  $name: $line"
  total=${line##* out of }
  failed=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<< "$line")
  passed_all=$(( passed_all + total - failed ))
  failed_all=$(( failed_all + failed ))
done
echo "ctest: $passed_all passed, $failed_all failed"
exit $status
