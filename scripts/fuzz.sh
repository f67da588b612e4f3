#!/usr/bin/env bash
# The clang build that holds both the AddressSanitizer tests and the fuzz targets (build-fuzz/):
# builds it, runs its tests, then runs every fuzz target from its seeds for its count of inputs
# (tests/fuzz/CMakeLists.txt), or, given seconds (KESTRO_FUZZ_SECONDS), for that long. A crash,
# leak, hang or out-of-memory fails the run; the input that caused it is left in
# build-fuzz/fuzz-runs/<target>/.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ci-timing.sh
if [ $# -ge 1 ]; then
  export KESTRO_FUZZ_SECONDS="$1"
fi
scripts/test.sh fuzz
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ci_step fuzz-runs ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$(nproc)"
