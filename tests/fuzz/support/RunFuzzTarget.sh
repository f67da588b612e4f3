#!/usr/bin/env bash
# Smoke run of one fuzz target: every seed, then new inputs up to <runs> inputs in all, for at
# most 15 seconds (a slow machine's bound; the counts are chosen to end well before it). With
# KESTRO_FUZZ_SECONDS set (scripts/fuzz.sh <seconds>) it fuzzes for that long instead, uncounted.
# Usage: RunFuzzTarget.sh <target> <runs> <run folder> <seed folder>...
# A crash, leak, hang of over 10 s or an out-of-memory (over 2 GiB resident, or one request over
# 512 MiB) ends it non-zero and leaves the input in the run folder.
set -euo pipefail
target=$1 runs=$2 run=$3
shift 3
# The counted run starts its mutations from a fixed seed, so that one tree's smoke run tries the
# same inputs every time and CI passes or fails by the code alone, never by the draw; a timed run
# draws its own.
seconds=15 seed=-seed=1
if [ -n "${KESTRO_FUZZ_SECONDS:-}" ]; then
  seconds=$KESTRO_FUZZ_SECONDS runs=-1 seed=
fi
rm -rf "$run"
mkdir -p "$run/corpus"
# New inputs go to the run's own corpus folder; the seed folders are only read. One process owns
# that folder, so it is not re-read for other processes' finds (-reload=0): the re-read hashes
# every file written since the last one, which for archive targets is megabytes a second.
exec "$target" $seed -runs="$runs" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -timeout=10 -reload=0 -print_final_stats=1 -artifact_prefix="$run/" "$run/corpus" "$@"
