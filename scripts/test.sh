#!/usr/bin/env bash
# Installs what the project needs, builds it three ways and runs every test:
#   build/release  warnings as errors; every test, integration tests included;
#                  then the Debian package is built and checked
#   build/asan     AddressSanitizer + UndefinedBehaviorSanitizer; unit and
#                  scenario tests
#   build/tsan     ThreadSanitizer; the tests of threaded code
#   build/fuzz     clang, libFuzzer + ASan + UBSan: the playlist parser
#                  fuzzed for 60 s from the seed corpus (when clang is there)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# configure_and_build <dir> <target> [cmake options...]
configure_and_build() {
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DMOXVALE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$target"
}

echo "== normal build"
configure_and_build build/release all -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release -j"$jobs" --no-tests=error

echo "== the Debian package, built and checked without installing it"
scripts/check-package.sh build/release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build/asan all -DCMAKE_BUILD_TYPE=Debug -DMOXVALE_SANITIZE=address,undefined \
  -DMOXVALE_BUILD_BENCH=OFF -DMOXVALE_BUILD_COLLECTION=OFF
ctest --test-dir build/asan -j"$jobs" -LE 'integration|collection' --no-tests=error

echo "== ThreadSanitizer"
configure_and_build build/tsan threads_tests -DCMAKE_BUILD_TYPE=Debug -DMOXVALE_SANITIZE=thread \
  -DMOXVALE_BUILD_BENCH=OFF -DMOXVALE_BUILD_COLLECTION=OFF
ctest --test-dir build/tsan -j"$jobs" -L threads --no-tests=error

if command -v clang++ >/dev/null; then
  echo "== libFuzzer: the playlist parser for 60 s"
  CC=clang CXX=clang++ configure_and_build build/fuzz playlist_fuzzer -DCMAKE_BUILD_TYPE=Debug \
    -DMOXVALE_SANITIZE=address,undefined -DMOXVALE_BUILD_FUZZ=ON -DMOXVALE_BUILD_TESTS=OFF \
    -DMOXVALE_BUILD_BENCH=OFF -DMOXVALE_BUILD_COLLECTION=OFF
  # Inputs it finds go to a scratch corpus; the seeds stay as committed.
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  build/fuzz/tests/fuzz/playlist_fuzzer -max_total_time=60 -print_final_stats=1 \
    "$corpus" tests/fuzz/corpus/playlist
fi
