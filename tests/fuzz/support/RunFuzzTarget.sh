#!/usr/bin/env bash
# Smoke run of one fuzz target: every seed, then new inputs for KESTRO_FUZZ_SECONDS (default 15)
# seconds. Usage: RunFuzzTarget.sh <target> <run folder> <seed folder>...
# A crash, leak, hang of over 10 s or an out-of-memory (over 2 GiB resident, or one request over
# 512 MiB) ends it non-zero and leaves the input in the run folder.
set -euo pipefail
target=$1 run=$2
shift 2
rm -rf "$run"
mkdir -p "$run/corpus"
# New inputs go to the run's own corpus folder; the seed folders are only read. One process owns
# that folder, so it is not re-read for other processes' finds (-reload=0): the re-read hashes
# every file written since the last one, which for archive targets is megabytes a second.
exec "$target" -max_total_time="${KESTRO_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -timeout=10 -reload=0 -print_final_stats=1 -artifact_prefix="$run/" "$run/corpus" "$@"
