#!/usr/bin/env bash
# Plays a new user at the park on a virtual display: once the park's first line is logged, types P
# into the program's window with xdotool, waits for the park to report it paused, types P again
# and waits for it to run on; then lets the run of park hours end. Run by with-xvfb.sh.
# Usage: typed-pause-program.sh LOG program [arguments...]   (in the run folder)
set -uo pipefail
log="$1"
shift
"$@" 2>"$log" &
program=$!
# Waits up to $2 tenths of a second (60 s by default) for a log line matching $1; false when the
# program ended or time ran out.
await() {
  for _ in $(seq 1 "${2:-600}"); do
    grep -q -- "$1" "$log" && return 0
    kill -0 "$program" 2>/dev/null || { grep -q -- "$1" "$log"; return; }
    sleep 0.1
  done
  return 1
}
fail() {
  echo "typed-pause: $1" >&2
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  exit 1
}
await "Park Park 09:00" || fail "the park never logged its first line"
window="$(xdotool search --sync --onlyvisible --name '.' | head -1)"
[ -n "$window" ] || fail "no window of the program"
xdotool windowfocus --sync "$window"
# P is held until the park reports what it did, as a hand holds a key until the game answers: a
# press and release inside one frame's events leaves the key up when the frame reads it, and a
# loaded machine's frame may outlast any fixed hold. The pause control has no repeat, so the hold
# presses it once. The release must reach a frame before the next press does (a release and a
# press in one frame's events read as the key held on): the hand lets go for two seconds, and a
# press the park has not answered in 20 s is let go and made again (three times at most).
press_p_until() {
  for _ in 1 2 3; do
    xdotool keydown p
    await "$1" 200
    local seen=$?
    xdotool keyup p
    sleep 2
    [ "$seen" -eq 0 ] && return 0
  done
  return 1
}
press_p_until "park time scale 0.00 (paused)" || fail "P did not pause the park"
press_p_until "park time scale 1.00 (running)" || fail "P again did not resume the park"
wait "$program"
code=$?
grep -E "time scale|input: " "$log"
[ "$code" -eq 0 ] || { echo "typed-pause: the program ended with $code" >&2; exit 1; }
