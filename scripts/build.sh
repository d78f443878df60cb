#!/usr/bin/env bash
# Configures and builds one flavour of the driver:
#   i386    the delivered 32-bit library and its tests
#   native  x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    x86_64 with ThreadSanitizer (the threading tests)
#   bench   x86_64 optimised, with the benchmarks
#   fuzz    x86_64 with clang, the libFuzzer targets
#   vendor051d  native, with 0x051D as the maker's USB vendor id
# The build folder is build/<flavour> under the project's root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:?usage: build.sh i386|native|tsan|bench|fuzz|vendor051d [cmake build args...]}
shift
case "$flavour" in
  i386)   args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake") ;;
  native) args=(-DKELO_SANITIZE=address,undefined) ;;
  vendor051d) args=(-DKELO_SANITIZE=address,undefined -DKELO_USB_VENDOR_ID=0x051D) ;;
  tsan)   args=(-DKELO_SANITIZE=thread) ;;
  bench)  args=(-DCMAKE_BUILD_TYPE=Release -DKELO_BUILD_TESTS=OFF -DKELO_BUILD_BENCH=ON) ;;
  fuzz)   export CC=clang CXX=clang++
          args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_BUILD_TESTS=OFF -DKELO_BUILD_FUZZ=ON) ;;
  *) echo "build.sh: unknown flavour $flavour" >&2; exit 2 ;;
esac
# A compiler cache, where the machine has one, keeps rebuilds of unchanged
# sources short; paths below the root are cached relative to it.
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build/$flavour" "${args[@]}" > /dev/null
cmake --build "$root/build/$flavour" -j "${KELO_JOBS:-$(nproc)}" "$@"
