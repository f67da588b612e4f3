#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, and prints the test runner's summary.
# Usage: scripts/test.sh [ci|asan|tsan|debug|fuzz]   (default: ci, warnings as errors)
# The fuzz targets' smoke runs (label "fuzz") are left to scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
scripts/setup.sh
jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
dir=build; [ "$preset" = ci ] || [ "$preset" = default ] || dir="build-$preset"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE fuzz
