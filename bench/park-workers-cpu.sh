#!/usr/bin/env bash
# The processor time of the park's workers: the same park hours run unpaced on the build's content
# with the default workers, with the same workers on the plain wake policy that the scheduler
# improves on (KESTRO_TASK_PLAIN_WAKES: a sleeper woken for every task, every sleeper for a batch,
# an affinity task and a counter that reaches 0, no looks or spins) and with -singlethreaded, on
# private copies of the run folder, each side first in turn. Each side's processor time (user and
# system, every thread) comes from the kernel's account of the finished child; each pair prints a
# ratio of two sides' times (median of the paired ratios, with min and max). Every side must have
# run every park hour, and only the plain side may say it ran on the plain policy. Pin the script
# as a whole (taskset) so the sides share the same cores. With SPLIT=1 each round also runs
# -maxworkers 0 (the main and the render thread alone, which hand each other the frame's render
# steps), and two reported pairs split the single thread's ratio into what those hand-offs cost
# and what the workers add to them.
#   [SPLIT=1] bench/park-workers-cpu.sh [build folder (build)] [pairs (3)] [park hours (4)]
# Target: the default workers spend no more processor time than the same workers on the plain
# wake policy (ratio >= 1). The ratio against the single thread is reported: the frame's task
# graph hands its tiny tasks between the Main, Render and worker threads, and each hand-off costs
# a sleep and a wake (or a look of the same cost) that one thread never pays.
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

def side(args, tag, extra):
    folder = os.path.join(work, 'run')
    home = os.path.join(work, 'home')
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(run, folder, symlinks=True)
    # The wake policy comes from the side alone, never from the caller's environment.
    env = {k: v for k, v in os.environ.items() if k != 'KESTRO_TASK_PLAIN_WAKES'}
    env.update(KESTRO_HEADLESS='1', QLM_PARK_HOURS=str(hours), **extra)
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
    if ('TaskScheduler: plain wakes' in text) != bool(extra):
        sys.exit(f'cross-check failed: {tag} ran on the wrong wake policy')
    workers = re.search(r'Run: workers (\d+)', text)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, workers[1] if workers else '?'

args = {'workers': [], 'plain': [], 'single': ['-singlethreaded'], 'handoffs': ['-maxworkers', '0']}
extras = {'plain': {'KESTRO_TASK_PLAIN_WAKES': '1'}}
tags = ['workers', 'plain', 'single'] + (['handoffs'] if split else [])
ratios, plainRatios, cpus = [], [], {tag: [] for tag in tags}
handoffRatios, addedRatios = [], []
workerCount = '?'
for p in range(pairs):
    # Each side goes first in turn.
    order = tags[p % len(tags):] + tags[:p % len(tags)]
    got = {}
    for tag in order:
        cpu, count = side(args[tag], f'{tag}.{p}', extras.get(tag, {}))
        got[tag] = cpu
        cpus[tag].append(cpu)
        if tag == 'workers':
            workerCount = count
        elif tag == 'plain' and count != workerCount and workerCount != '?':
            sys.exit(f'cross-check failed: the plain side ran {count} workers, the default {workerCount}')
    ratios.append(got['single'] / got['workers'])
    plainRatios.append(got['plain'] / got['workers'])
    if split:
        handoffRatios.append(got['single'] / got['handoffs'])
        addedRatios.append(got['handoffs'] / got['workers'])

def pair(name, r, target=None):
    m = statistics.median(r)
    verdict = (f'target >= {target:.2f}x, ' + ('met' if m >= target else 'NOT met')) if target else 'target none, reported'
    print(f'park hours, processor time, {name}: ratio {m:.2f}x [{min(r):.2f}-{max(r):.2f}], {verdict}')
print(f'  processor seconds for {hours} park hours, median of {pairs}: default workers ({workerCount}) '
      f'{statistics.median(cpus["workers"]):.2f}, plain wakes {statistics.median(cpus["plain"]):.2f}, '
      f'single thread {statistics.median(cpus["single"]):.2f} '
      f'({os.cpu_count()} processors, {len(os.sched_getaffinity(0))} usable)')
pair('default workers vs the same on the plain wake policy', plainRatios, 1.0)
pair('default workers vs -singlethreaded', ratios)
if split:
    print(f'  -maxworkers 0 (the main and the render thread alone): {statistics.median(cpus["handoffs"]):.2f}')
    pair('main and render thread alone vs -singlethreaded', handoffRatios)
    pair('default workers vs the main and render thread alone', addedRatios)
PY
