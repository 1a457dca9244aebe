#!/bin/sh
# Usage: svg_screenshot_test.sh KELVA_CALIBRATE HISTORY CHARTSAMPLE
# The history's chart as a real browser (headless Chromium) renders it: the
# chart of HISTORY that kelva-calibrate history --svg draws, and those of 1,
# 7, 18 and 50 made-up machines that CHARTSAMPLE draws (the last of 400
# calibrations each, 20,000 in all). One page shows them one under another,
# each at its own size; in each chart's part of the screenshot the page is
# mostly white and each of its first ten machines' colours shows inside the
# plot's rectangle, where the marks are. With KELVA_SCREENSHOTS=DIR each
# chart's part is kept there as a PNG. Exits 77 (skipped) without Chromium
# or Python's PIL.
set -u
calibrate=$1
history=$2
sample=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome) ||
  { echo "no Chromium here (Debian: chromium)"; exit 77; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "no Python PIL here (Debian: python3-pil)"; exit 77; }
"$calibrate" history "$history" --svg "$dir/history.svg" >/dev/null || { echo "no chart"; exit 1; }
"$sample" 1 12 3 "$dir/1.svg" && "$sample" 7 30 91 "$dir/7.svg" && "$sample" 18 30 91 "$dir/18.svg" &&
  "$sample" 50 400 365 "$dir/50.svg" || { echo "chartsample failed"; exit 1; }
# The page, and its size: the widest chart by all their heights.
charts="history 1 7 18 50"
size=$(/usr/bin/python3 - "$dir" $charts <<'PYTHON'
import re, sys
d, names = sys.argv[1], sys.argv[2:]
sizes = [re.search(r"width='([0-9.]+)' height='([0-9.]+)'", open("%s/%s.svg" % (d, n)).read())
         for n in names]
with open(d + "/page.html", "w") as page:
    page.write("<!DOCTYPE html><body style='margin:0;background:white'>")
    for n in names:
        page.write("<img src='%s.svg' style='display:block'>" % n)
print("%d,%d" % (max(float(s.group(1)) for s in sizes), sum(float(s.group(2)) for s in sizes)))
PYTHON
) || { echo "cannot size the page"; exit 1; }
# Chromium refuses to run as root with its sandbox on.
sandbox=
[ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$dir/profile" $sandbox --hide-scrollbars --window-size="$size" \
  --screenshot="$dir/shot.png" "file://$dir/page.html" >"$dir/log" 2>&1 ||
  { echo "Chromium failed:"; cat "$dir/log"; exit 1; }
[ -s "$dir/shot.png" ] || { echo "no screenshot"; cat "$dir/log"; exit 1; }
/usr/bin/python3 - "$dir" "${KELVA_SCREENSHOTS:-}" $charts <<'PYTHON'
import re, sys
from PIL import Image
d, keep, names = sys.argv[1], sys.argv[2], sys.argv[3:]
COLOURS = [(0x1f, 0x77, 0xb4), (0xd6, 0x27, 0x28), (0x2c, 0xa0, 0x2c), (0x94, 0x67, 0xbd),
           (0xff, 0x7f, 0x0e), (0x8c, 0x56, 0x4b), (0xe3, 0x77, 0xc2), (0x7f, 0x7f, 0x7f),
           (0xbc, 0xbd, 0x22), (0x17, 0xbe, 0xcf)]
shot = Image.open(d + "/shot.png").convert("RGB")
top, failed = 0, False
for name in names:
    svg = open("%s/%s.svg" % (d, name)).read()
    width, height = (int(float(v)) for v in re.search(r"width='([0-9.]+)' height='([0-9.]+)'", svg).groups())
    machines = svg.count("<g class='series'")
    x, y, w, h = (float(v) for v in re.search(
        r"<rect class='plot' x='([0-9.]+)' y='([0-9.]+)' width='([0-9.]+)' height='([0-9.]+)'", svg).groups())
    chart = shot.crop((0, top, width, top + height))
    top += height
    if keep:
        chart.save("%s/chart-%s.png" % (keep, name))
    # (count, colour) of each colour in the chart, and in its plot.
    pixels = chart.getcolors(width * height)
    plot = chart.crop((int(x), int(y), int(x + w), int(y + h))).getcolors(width * height)
    def near(colour, among):
        return sum(n for n, p in among if sum(abs(a - b) for a, b in zip(p, colour)) < 60)
    white = near((255, 255, 255), pixels)
    shown = [near(c, plot) for c in COLOURS[:min(machines, len(COLOURS))]]
    ok = white > width * height * 2 // 5 and min(shown) > 40
    failed = failed or not ok
    print("%-8s %dx%d, %d machines: %d%% white; pixels of each colour in the plot: %s%s"
          % (name, width, height, machines, 100 * white // (width * height),
             " ".join(str(n) for n in shown), "" if ok else "  <- FAILED"))
sys.exit(1 if failed else 0)
PYTHON
