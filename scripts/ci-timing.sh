# Sourced by .ci/run and the test scripts: `ci_timed KIND NAME command...` runs the command and
# prints "ci KIND NAME: wall W s, cpu C s, exit E" on standard error, CPU being what the shell's
# children used meanwhile (fields 16 and 17 of /proc/$$/stat, in clock ticks). It returns the
# command's status. The scripts time their steps (build, tests, fuzz runs) only when
# KESTRO_CI_STEP_TIMES=1, as .ci/run sets it; phases always print.
ci_child_ticks() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
ci_timed() {
  local kind=$1 name=$2 t0=$SECONDS c0 status=0
  shift 2
  c0=$(ci_child_ticks)
  "$@" || status=$?
  local ticks=$(( $(ci_child_ticks) - c0 ))
  printf 'ci %s %s: wall %d s, cpu %d s, exit %d\n' "$kind" "$name" $((SECONDS - t0)) \
    $((ticks / $(getconf CLK_TCK))) "$status" >&2
  return "$status"
}
# A step of a phase: timed under CI, run plainly otherwise.
ci_step() {
  if [ "${KESTRO_CI_STEP_TIMES:-0}" = 1 ]; then
    ci_timed step "$@"
  else
    shift
    "$@"
  fi
}
