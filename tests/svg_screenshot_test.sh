#!/bin/sh
# Usage: svg_screenshot_test.sh KELVA_CALIBRATE HISTORY
# kelva-calibrate history HISTORY --svg draws a chart; a real browser
# (headless Chromium) must render it: its screenshot shows both machines'
# colours on a white page. Exits 77 (skipped) without Chromium.
set -u
calibrate=$1
history=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome) ||
  { echo "no Chromium here (Debian: chromium)"; exit 77; }
"$calibrate" history "$history" --svg "$dir/history.svg" >/dev/null || { echo "no chart"; exit 1; }
# Chromium refuses to run as root with its sandbox on.
sandbox=
[ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$dir/profile" $sandbox --hide-scrollbars --window-size=900,480 \
  --screenshot="$dir/shot.png" "file://$dir/history.svg" >"$dir/log" 2>&1 ||
  { echo "Chromium failed:"; cat "$dir/log"; exit 1; }
[ -s "$dir/shot.png" ] || { echo "no screenshot"; cat "$dir/log"; exit 1; }
# The share of the page in each machine's colour, and the white around.
/usr/bin/python3 - "$dir/shot.png" <<'PYTHON'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
pixels = list(image.getdata())
def near(colour):
    return sum(1 for p in pixels if sum(abs(a - b) for a, b in zip(p, colour)) < 60)
first, second, white = near((0x1f, 0x77, 0xb4)), near((0xd6, 0x27, 0x28)), near((255, 255, 255))
print("screenshot %dx%d: %d pixels of the first machine's colour, %d of the second's, %d%% white"
      % (image.width, image.height, first, second, 100 * white // len(pixels)))
sys.exit(0 if first > 300 and second > 300 and white > len(pixels) // 2 else 1)
PYTHON
