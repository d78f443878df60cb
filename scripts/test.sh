#!/usr/bin/env bash
# Sets up a fresh machine, builds every flavour and runs every test:
# the 32-bit build, the native build under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer,
# a smoke run of the benchmarks and a bounded run of the fuzz targets.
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
run tsan -L threading
echo "=== bench: build and smoke run"
"$root/scripts/build.sh" bench
"$root/build/bench/bench/kelo_bench" --benchmark_min_time=0.05 || status=1
echo "=== fuzz: build and bounded run"
"$root/scripts/build.sh" fuzz --target parse_fuzz
# New inputs go to the build folder; the seed requests stay as they are.
mkdir -p "$root/build/fuzz/corpus"
# Its progress lines go to a log; a finding prints the log's end.
fuzzlog="$root/build/fuzz/parse_fuzz.log"
if "$root/build/fuzz/fuzz/parse_fuzz" -max_total_time=60 -rss_limit_mb=1024 \
     -artifact_prefix="$root/build/fuzz/" "$root/build/fuzz/corpus" "$root/fuzz/corpus" > "$fuzzlog" 2>&1; then
  grep -E '^Done' "$fuzzlog" || true
else
  tail -n 60 "$fuzzlog"
  status=1
fi
exit $status
