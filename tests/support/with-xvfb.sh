#!/usr/bin/env bash
# Runs a command on a virtual X display of its own: Xvfb picks a free display number itself
# (-displayfd), so runs started at the same moment never share one, as two `xvfb-run -a` can; it
# does not reset when its last client leaves (a program that probes the display and connects
# again would find it resetting and refusing).
# Usage: with-xvfb.sh WIDTHxHEIGHTxDEPTH command [arguments...]   (XVFB_ARGS: more server options)
set -euo pipefail
screen="$1"
shift
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset ${XVFB_ARGS:-} 3>"$fifo" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 30 number <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
unset XAUTHORITY
"$@"
