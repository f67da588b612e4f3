#!/usr/bin/env bash
# Rewrites tests/no-thread-suites.txt, the tests that start no thread and no other process, from a
# run of the release build's test programs: each test process records what it started
# (tests/support/ThreadRecorder.h), and a test is listed when every process of it started nothing.
# A test whose process did not reach its end (crashed, or quit early) is never listed. Run it on
# a machine of several cores: a test whose workers follow the processor count may start none on
# one core, and the release run on a larger machine would then fail it.
# Usage: scripts/no-thread-suites.sh   (builds the ci preset, then runs its suites)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-resources.sh
jobs="${JOBS:-$(nproc)}"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
records="$(mktemp)"
trap 'rm -f "$records"' EXIT
spec="$(write_memory_resources build)"
# The program runs (QLM.final.*) are not test programs' suites; ctest still adds the runs that a
# selected test reads as its fixture.
KESTRO_THREAD_RECORD="$records" \
  ctest --test-dir build --output-on-failure -j "$jobs" -LE fuzz -E '^QLM[.]final[.]' --resource-spec-file "$spec"
list=tests/no-thread-suites.txt
{
  sed -n '/^#/p' "$list"
  awk -F '\t' '{ if ($2 != "none") started[$1] = 1; else seen[$1] = 1 }
               END { for (t in seen) if (!(t in started)) print t }' "$records" | LC_ALL=C sort
} >"$list.new"
mv "$list.new" "$list"
echo "$(grep -vc '^#' "$list") of $(cut -f1 "$records" | sort -u | wc -l) tests start no thread and no other process ($list)"
