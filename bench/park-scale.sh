#!/usr/bin/env bash
# The park at scale: the shipped park raised to 100, 1,000, 3,000, 5,000 and 10,000 guests by the
# park-scale scenario (content/scenarios/parkscale), unpaced, on a private copy of the run folder.
# The program logs its frame cost every WINDOW frames (QLM_FRAME_COST); for each guest count this
# prints the wall and processor milliseconds per frame over the windows held at that count (the
# first two after the count is reached are dropped: the new guests join the crowd and choose),
# the median of the runs with their min and max, and the cores used (CPU / wall).
#   bench/park-scale.sh [build folder (build)] [runs (3)] [workers (4)]   (WINDOW=N frames, 300)
# Targets: 10,000 guests under 8 ms of wall time per frame on 4
# workers; processor time per frame at most linear in the guests (the per-guest cost of the last
# step no more than the first's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
workers=${3:-4}
window=${WINDOW:-300}
program=$build/QLM.final
scenario=$build/scenarios/parkscale/Content0
[[ -x $program && -d $scenario ]] || { echo "build $build first (QLM.final and its content)" >&2; exit 1; }
program=$(realpath "$program")
work=$(mktemp -d /tmp/park-scale.XXXXXX)
# KEEP_LOGS=1 keeps the runs' logs (their folder is named at the end).
if [[ -n ${KEEP_LOGS:-} ]]; then trap 'rm -rf "$work/run" "$work/home"; echo "logs in $work" >&2' EXIT
else trap 'rm -rf "$work"' EXIT; fi
for ((r = 1; r <= runs; ++r)); do
  rm -rf "$work/run" "$work/home"
  cp -r "$build/run" "$work/run"
  cp -r "$scenario" "$work/run/win64/ovldata/"
  mkdir -p "$work/home"/{local,roaming,saves,documents,programdata}
  (cd "$work/run" &&
     KESTRO_HEADLESS=1 QLM_PARK_HOURS=24 QLM_FRAME_COST=$window \
     KESTRO_LOCALAPPDATA_DIR=$work/home/local KESTRO_ROAMINGAPPDATA_DIR=$work/home/roaming \
     KESTRO_SAVEDGAMES_DIR=$work/home/saves KESTRO_DOCUMENTS_DIR=$work/home/documents \
     KESTRO_PROGRAMDATA_DIR=$work/home/programdata \
     "$program" -language English -maxworkers "$workers" 2>"$work/log.$r") ||
    { echo "run $r failed; its log:" >&2; tail -20 "$work/log.$r" >&2; exit 1; }
  grep -q 'the park-scale scenario: done' "$work/log.$r" ||
    { echo "run $r ended before the scenario's last count" >&2; exit 1; }
done
python3 - "$work" "$runs" "$workers" "$(nproc)" <<'PY'
import re, statistics, sys
work, runs, workers, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
targets = [100, 1000, 3000, 5000, 10000]
line = re.compile(r'frame cost: frames \d+ to \d+, guests (\d+) to (\d+), wall ([\d.]+) ms, CPU ([\d.]+) ms')
per = {t: {'wall': [], 'cpu': []} for t in targets}
for r in range(1, runs + 1):
    windows = {t: [] for t in targets}
    for m in line.finditer(open(f'{work}/log.{r}').read()):
        low, high, wall, cpu = int(m[1]), int(m[2]), float(m[3]), float(m[4])
        for t in targets:
            # The entrance still brings guests up to the park's own target (200) at the first count.
            if low >= 0.95 * t and high <= max(1.05 * t, t + 120):
                windows[t].append((wall, cpu))
    for t in targets:
        kept = windows[t][2:]
        if not kept:
            sys.exit(f'run {r}: no window held {t} guests')
        per[t]['wall'].append(statistics.median(w for w, _ in kept))
        per[t]['cpu'].append(statistics.median(c for _, c in kept))
def fig(v):
    return f'{statistics.median(v):.2f} [{min(v):.2f}-{max(v):.2f}]'
print(f'park at scale: {runs} runs, {workers} workers, {cores} cores; ms per frame, median [min-max] of the runs')
for t in targets:
    w, c = per[t]['wall'], per[t]['cpu']
    print(f'{t:>6} guests: wall {fig(w)}, CPU {fig(c)}, cores used {statistics.median(c) / statistics.median(w):.2f}')
wall10k = statistics.median(per[10000]['wall'])
print(f'10,000 guests under 8 ms of wall per frame on {workers} workers: {wall10k:.2f} ms, ' +
      ('met' if wall10k < 8.0 else 'NOT met'))
c = {t: statistics.median(per[t]['cpu']) for t in targets}
first = (c[1000] - c[100]) / 900
last = (c[10000] - c[5000]) / 5000
print(f'CPU per frame at most linear in guests: {first * 1000:.3f} ms per thousand from 100 to 1,000, ' +
      f'{last * 1000:.3f} from 5,000 to 10,000, ' + ('met' if last <= first * 1.1 else 'NOT met'))
PY
