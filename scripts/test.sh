#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, and prints the test runner's summary.
# Usage: scripts/test.sh [ci|asan|tsan|debug|fuzz] [label]   (default: ci, warnings as errors;
# with a label only the tests that carry it run, e.g. `scripts/test.sh tsan concurrency`)
# The fuzz targets' smoke runs (label "fuzz") are left to scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ci-timing.sh
preset="${1:-ci}"
label="${2:-}"
scripts/setup.sh
jobs="$(nproc)"
build() { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }
ci_step "$preset-build" build
dir=build; [ "$preset" = ci ] || [ "$preset" = default ] || dir="build-$preset"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan.supp}"
# The whole-program runs take units of a "memory" resource (256 MiB each; see KestroTargets.cmake):
# ctest starts no more of them at once than the free memory holds, 8 GiB kept for the other tests.
# At least the largest single request (a sanitizer batch of four runs, 24 units) is always there,
# or ctest would refuse that test.
avail_mib=$(( $(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / 1024 ))
slots=$(( (avail_mib - 8192) / 256 ))
[ "$slots" -ge 32 ] || slots=32
spec="$PWD/$dir/memory-resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"memory": [{"id": "0", "slots": %d}]}]}\n' "$slots" >"$spec"
ci_step "$preset-tests" ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE fuzz ${label:+-L "$label"} --resource-spec-file "$spec"
