#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, and prints the test runner's summary.
# Usage: scripts/test.sh [ci|asan|tsan|debug|fuzz] [label]   (default: ci, warnings as errors;
# with a label only the tests that carry it run, e.g. `scripts/test.sh tsan concurrency`)
# The fuzz targets' smoke runs (label "fuzz") are left to scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ci-timing.sh
. scripts/test-resources.sh
preset="${1:-ci}"
label="${2:-}"
scripts/setup.sh
jobs="$(nproc)"
# CI (.ci/run) builds the benchmarks unoptimised, as a check that they compile and link: it runs
# none of them. Every other build compiles them to measure.
build() {
  cmake --preset "$preset" -DKESTRO_BENCH_COMPILE_CHECK="${KESTRO_BENCH_COMPILE_CHECK:-OFF}" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs"
}
ci_step "$preset-build" build
dir=build; [ "$preset" = ci ] || [ "$preset" = default ] || dir="build-$preset"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan.supp}"
spec="$(write_memory_resources "$dir")"
# ThreadSanitizer can report nothing in a process of one thread: the tests listed as starting no
# thread and no other process (label "no-threads", tests/no-thread-suites.txt, enforced by the
# release run) are left to the release and AddressSanitizer runs.
exclude=fuzz
[ "$preset" != tsan ] || exclude='fuzz|no-threads'
ci_step "$preset-tests" ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE "$exclude" ${label:+-L "$label"} --resource-spec-file "$spec"
