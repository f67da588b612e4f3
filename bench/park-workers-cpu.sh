#!/usr/bin/env bash
# The processor time of the park's workers: the same park hours run unpaced on the build's content
# with the default workers and with -singlethreaded, on private copies of the run folder, the
# first side alternating between the pairs. Each side's processor time (user and system, every
# thread) comes from the kernel's account of the finished child; the pair prints the ratio of the
# single thread's time to the workers' (median of the paired ratios, with min and max). Both
# sides must have run every park hour. Pin the script as a whole (taskset) so both sides share the
# same cores. With SPLIT=1 each pair also runs -maxworkers 0 (the main and the render thread
# alone, which hand each other the frame's render steps), and two reported pairs split the ratio
# into what those hand-offs cost against the single thread and what the workers add to them.
#   [SPLIT=1] bench/park-workers-cpu.sh [build folder (build)] [pairs (3)] [park hours (4)]
# Target: the default workers spend at most 1.5 times the single thread's processor time for the
# same park hours (ratio >= 1/1.5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pairs=${2:-3}
hours=${3:-4}
program=$build/QLM.final
[[ -x $program && -d $build/run ]] || { echo "build $build first (QLM.final and its content)" >&2; exit 1; }
program=$(realpath "$program")
work=$(mktemp -d /tmp/park-workers-cpu.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$program" "$build/run" "$work" "$pairs" "$hours" "${SPLIT:-0}" <<'PY'
import os, re, resource, shutil, statistics, subprocess, sys
program, run, work, pairs, hours = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
split = sys.argv[6] == '1'

def side(args, tag):
    folder = os.path.join(work, 'run')
    home = os.path.join(work, 'home')
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(run, folder, symlinks=True)
    env = dict(os.environ, KESTRO_HEADLESS='1', QLM_PARK_HOURS=str(hours))
    for name, sub in (('LOCALAPPDATA', 'local'), ('ROAMINGAPPDATA', 'roaming'), ('SAVEDGAMES', 'saves'),
                      ('DOCUMENTS', 'documents'), ('PROGRAMDATA', 'programdata')):
        os.makedirs(os.path.join(home, sub))
        env[f'KESTRO_{name}_DIR'] = os.path.join(home, sub)
    log = os.path.join(work, f'log.{tag}')
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(log, 'w') as err:
        code = subprocess.call([program, '-language', 'English'] + args, cwd=folder, env=env, stderr=err,
                               stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    text = open(log).read()
    if code != 0:
        sys.exit(f'{tag}: the program ended with {code}; its log ends:\n' + '\n'.join(text.splitlines()[-20:]))
    # The same work on both sides: every park hour passed, and the run's worker line says how it ran.
    if f'{hours} park hours passed' not in text:
        sys.exit(f'cross-check failed: {tag} did not run {hours} park hours')
    workers = re.search(r'Run: workers (\d+)', text)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, workers[1] if workers else '?'

args = {'workers': [], 'single': ['-singlethreaded'], 'handoffs': ['-maxworkers', '0']}
tags = ['workers', 'single'] + (['handoffs'] if split else [])
ratios, cpus = [], {tag: [] for tag in tags}
handoffRatios, addedRatios = [], []
workerCount = '?'
for p in range(pairs):
    # Each side goes first in turn.
    order = tags[p % len(tags):] + tags[:p % len(tags)]
    got = {}
    for tag in order:
        cpu, count = side(args[tag], f'{tag}.{p}')
        got[tag] = cpu
        cpus[tag].append(cpu)
        if tag == 'workers':
            workerCount = count
    ratios.append(got['single'] / got['workers'])
    if split:
        handoffRatios.append(got['single'] / got['handoffs'])
        addedRatios.append(got['handoffs'] / got['workers'])
target = 1 / 1.5
median = statistics.median(ratios)
print(f'  processor seconds for {hours} park hours, median of {pairs}: default workers ({workerCount}) '
      f'{statistics.median(cpus["workers"]):.2f}, single thread {statistics.median(cpus["single"]):.2f} '
      f'({os.cpu_count()} processors, {len(os.sched_getaffinity(0))} usable)')
print(f'park hours, processor time, default workers vs -singlethreaded: ratio {median:.2f}x '
      f'[{min(ratios):.2f}-{max(ratios):.2f}], target >= {target:.2f}x, ' + ('met' if median >= target else 'NOT met'))
if split:
    print(f'  -maxworkers 0 (the main and the render thread alone): {statistics.median(cpus["handoffs"]):.2f}')
    for name, r in (('main and render thread alone vs -singlethreaded', handoffRatios),
                    ('default workers vs the main and render thread alone', addedRatios)):
        print(f'park hours, processor time, {name}: ratio {statistics.median(r):.2f}x '
              f'[{min(r):.2f}-{max(r):.2f}], target none, reported')
PY
