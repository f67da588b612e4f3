#!/usr/bin/env bash
# Runs the game program in a window on the current X display until its park is up, takes pictures
# of the screen with `xwd` until one shows the park (the first frames after the park's activation may
# still be in flight on a loaded machine; up to 60 s), ends the program with SIGINT and checks the
# picture: the program's frames fill a region of the screen, which showed no pixel of their cleared
# colour before it started, and the park is drawn over that colour (a share of the frames' pixels in
# many other colours).
# Usage: screenshot-program.sh OUTPUT_FOLDER CLEAR_RGB_HEX program [arguments...]
# Run it under with-xvfb.sh with a white root window (XVFB_ARGS=-wr), so the clear colour is new.
set -euo pipefail
out="$1" clear="$2"
shift 2
mkdir -p "$out"
log="$out/program.log"
check="$out/check.py"
cat >"$check" <<'PY'
import struct, sys

def pixels(path):
    data = open(path, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bits_per_pixel, bytes_per_line = h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    if bits_per_pixel not in (24, 32):
        sys.exit(f"screenshot: {path} has {bits_per_pixel} bits a pixel; a true-colour display is needed")
    size = bits_per_pixel // 8
    start = header_size + ncolors * 12
    order = 'little' if byte_order == 0 else 'big'
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    count = {}
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * size]
        for x in range(0, len(row), size):
            p = int.from_bytes(row[x:x + size], order)
            rgb = (((p & masks[0]) >> shifts[0]) << 16) | (((p & masks[1]) >> shifts[1]) << 8) | ((p & masks[2]) >> shifts[2])
            count[rgb] = count.get(rgb, 0) + 1
    return width, height, count

clear = int(sys.argv[3], 16)
w, h, before = pixels(sys.argv[1])
_, _, after = pixels(sys.argv[2])
seen_before, seen_after = before.get(clear, 0), after.get(clear, 0)
# The root window is white: every other pixel comes from the program's frames.
root = 0xFFFFFF
framed = sum(n for rgb, n in after.items() if rgb != root)
drawn = {rgb: n for rgb, n in after.items() if rgb not in (root, clear)}
print(f"screenshot: {w}x{h}, pixels of the cleared colour {clear:06x}: {seen_before} before the program, {seen_after} while it ran; "
      f"the frames cover {framed} pixels, {sum(drawn.values())} drawn in {len(drawn)} other colours")
# The smallest window the program opens is 640x480; most of it must show the frame.
if seen_before != 0 or framed < 640 * 480 * 9 // 10:
    sys.exit("screenshot: the program's frames are not on the screen")
# The park's ground fills a good part of the camera's view in many shades; a frame of the cleared
# colour alone, or a few flat colours, is not the park.
if sum(drawn.values()) < framed // 10 or len(drawn) < 64:
    sys.exit("screenshot: the frames show no park over their cleared colour")
PY
xwd -root -silent >"$out/before.xwd"
"$@" >"$log" 2>&1 &
program=$!
trap 'kill -KILL "$program" 2>/dev/null || true' EXIT
# The park's first active frame, then presented frames until a picture shows the park.
for _ in $(seq 1 600); do
  grep -q "is the active world" "$log" && break
  kill -0 "$program" 2>/dev/null || { cat "$log" >&2; echo "screenshot: the program ended before its park was up" >&2; exit 1; }
  sleep 0.1
done
grep -q "is the active world" "$log" || { echo "screenshot: no active park after 60 s" >&2; exit 1; }
for _ in $(seq 1 60); do
  sleep 1
  xwd -root -silent >"$out/after.xwd"
  python3 "$check" "$out/before.xwd" "$out/after.xwd" "$clear" >/dev/null 2>&1 && break
  kill -0 "$program" 2>/dev/null || break
done
kill -INT "$program"
status=0
wait "$program" || status=$?
trap - EXIT
cat "$log"
[ "$status" -eq 0 ] || { echo "screenshot: the program ended with $status after SIGINT" >&2; exit 1; }
python3 "$check" "$out/before.xwd" "$out/after.xwd" "$clear"
