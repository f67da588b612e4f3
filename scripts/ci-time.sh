#!/usr/bin/env bash
# Times CI the way the smallest CI machine runs it: a fresh clone of the committed HEAD in a
# temporary folder, ccache off, pinned to two cores (`taskset -c 0,1 bash .ci/run`). Prints the
# wall and CPU time of each phase and of its steps (build, tests, fuzz runs), the total, and each
# phase's ten longest tests. Uncommitted changes are not measured.
# Usage: scripts/ci-time.sh [--warm] [--cpus LIST] [--keep]
#   --warm       leave ccache on (the developer's machine keeps its cache between runs)
#   --cpus LIST  the cores to pin to (default 0,1); CPU time does not depend on it
#   --keep       keep the clone and its builds (kept anyway when CI fails)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cpus=0,1 warm=0 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --warm) warm=1 ;;
    --cpus) cpus="$2"; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--warm] [--cpus LIST] [--keep]" >&2; exit 2 ;;
  esac
  shift
done
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 2; }

tmp="$(mktemp -d "${TMPDIR:-/tmp}/kestro-ci.XXXXXX")"
log="$tmp/ci.log"
git clone --quiet --no-hardlinks "$root" "$tmp/kestro"
git -C "$tmp/kestro" checkout --quiet "$(git -C "$root" rev-parse HEAD)"
[ "$warm" = 1 ] || export CCACHE_DISABLE=1
echo "CI on cores $cpus ($( [ "$warm" = 1 ] && echo warm || echo cold ) ccache) in $tmp/kestro, log $log"

t0=$SECONDS
status=0
/usr/bin/env taskset -c "$cpus" bash "$tmp/kestro/.ci/run" >"$log" 2>&1 || status=$?
total=$((SECONDS - t0))

grep -E '^ci (phase|step) ' "$log" || true
printf 'total: wall %d min %d s, exit %d\n' $((total / 60)) $((total % 60)) "$status"
# Where each build's compile time went (the steps' durations, summed: CPU-seconds when the
# machine was otherwise idle), and the longest test cases of the run.
for dir in build build-fuzz build-tsan; do
  [ -f "$tmp/kestro/$dir/.ninja_log" ] || continue
  awk -v dir="$dir" 'NR > 1 {
      d = ($2 - $1) / 1000; all += d
      if ($4 ~ /^tests\//) t += d; else if ($4 ~ /^bench\//) b += d; else if ($4 ~ /^tools\//) o += d; else l += d
    } END { printf "%s: steps %.0f s (test programs %.0f, benchmarks %.0f, tools %.0f, libraries and the rest %.0f)\n", dir, all, t, b, o, l }' \
    "$tmp/kestro/$dir/.ninja_log"
done
# A phase's line closes its part of the log.
awk 'BEGIN { split("release asan-fuzz tsan", names, " "); phase = 1 }
     /^ci phase / { phase++; next }
     / Test +#[0-9]+: / && $NF == "sec" {
       for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { print phase, $(NF - 1), $(i + 1), names[phase]; break }
     }' "$log" | sort -k1,1n -k2,2rn | awk '
  $1 != last { last = $1; shown = 0; print "longest test cases, " $4 ":" }
  shown < 10 { printf "  %7.2f s %s\n", $2, $3; shown++ }'
if [ "$status" -ne 0 ]; then
  echo "CI failed; the clone and its log stay in $tmp" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi
if [ "$keep" = 1 ]; then
  echo "kept: $tmp"
else
  rm -rf "$tmp"
fi
