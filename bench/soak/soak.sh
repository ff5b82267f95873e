#!/usr/bin/env bash
# A day of use, compressed: the application window (halvorn_soak) and halvorn-cli
# (soak_cli.py) each run through HOURS simulated hours on the manual clock, sampled
# every simulated hour. Writes into OUTDIR:
#
#   soak.csv      the window: resident memory, live QObjects, items, delegates, ...
#   soak-cli.csv  halvorn-cli: resident memory and messages
#   soak.png      the curves (gnuplot)
#   soak.md       the figures, the targets and the machine
#
#   bench/soak/soak.sh [BUILD_DIR] [HOURS] [OUTDIR]
#
# Defaults: build/main, 24 hours, bench/results. Build first:
#   ninja -C build/main halvorn_soak halvorn-cli
# Target: resident memory at the last hour within 5 MB of hour 2, for both.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD="${1:-build/main}"
HOURS="${2:-24}"
OUT="${3:-bench/results}"
APP="$BUILD/bench/halvorn_soak"
CLI="$BUILD/tools/cli/halvorn-cli"
if [ ! -x "$APP" ] || [ ! -x "$CLI" ]; then
  echo "build first: ninja -C $BUILD halvorn_soak halvorn-cli" >&2
  exit 1
fi
if [ "$HOURS" -lt 3 ]; then
  echo "HOURS must be at least 3: the last hour is compared with hour 2" >&2
  exit 2
fi
# The plot needs gnuplot; only this benchmark does, so it is installed here.
if ! command -v gnuplot >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y gnuplot-nox >/dev/null
  else
    echo "install gnuplot first: sudo apt-get install gnuplot-nox" >&2
    exit 1
  fi
fi
mkdir -p "$OUT"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

start=$(date +%s)
"$APP" "$HOURS" >"$OUT/soak.csv"
app_seconds=$(( $(date +%s) - start ))
start=$(date +%s)
python3 bench/soak/soak_cli.py "$CLI" "$HOURS" >"$OUT/soak-cli.csv"
cli_seconds=$(( $(date +%s) - start ))

gnuplot <<EOF
set terminal pngcairo size 1000,760 font "Sans,10" noenhanced
set output "$OUT/soak.png"
set datafile separator ","
set grid
set xrange [0:$HOURS]
set xlabel "simulated hour"
set key outside right top
set lmargin at screen 0.08
set rmargin at screen 0.70
set multiplot layout 2,1 title "Halvorn over $HOURS simulated hours (sampled every hour)"
set ylabel "resident memory (MB)"
set yrange [0:*]
plot "$OUT/soak.csv" using 1:(\$2/1024) with linespoints title "window, VmRSS", \
     "$OUT/soak.csv" using 1:(\$3/1024) with linespoints title "window, VmRSS after malloc_trim", \
     "$OUT/soak-cli.csv" using 1:(\$2/1024) with linespoints title "halvorn-cli, VmRSS"
set ylabel "count"
set logscale y
set yrange [1:*]
plot "$OUT/soak.csv" using 1:4 with linespoints title "live QObjects", \
     "$OUT/soak.csv" using 1:5 with linespoints title "Qt Quick items", \
     "$OUT/soak.csv" using 1:6 with linespoints title "inbox delegates", \
     "$OUT/soak.csv" using 1:7 with linespoints title "message delegates", \
     "$OUT/soak.csv" using 1:8 with linespoints title "messages (window)", \
     "$OUT/soak-cli.csv" using 1:3 with linespoints title "messages (CLI)"
unset multiplot
EOF

# field FILE HOUR COLUMN: one figure of the CSV.
field() { awk -F, -v h="$2" -v c="$3" 'NR > 1 && $1 == h {print $c}' "$1"; }
# range FILE COLUMN FROM: the lowest and highest figure of a column from an hour on.
range() { awk -F, -v c="$2" -v f="$3" 'NR > 1 && $1 >= f {if (lo == "" || $c < lo) lo = $c; if ($c > hi) hi = $c} END {print lo "–" hi}' "$1"; }
# verdict FILE COLUMN: the last hour against hour 2, in MB, and whether within 5 MB.
verdict() {
  local first last
  first=$(field "$1" 2 "$2")
  last=$(field "$1" "$HOURS" "$2")
  awk -v a="$first" -v b="$last" -v h="$HOURS" 'BEGIN {
    d = (b - a) / 1024
    printf "hour 2: %.1f MB, hour %d: %.1f MB, difference %+.1f MB: %s", a / 1024, h, b / 1024, d,
      (d <= 5 && d >= -5) ? "within 5 MB" : "NOT within 5 MB"
  }'
}
cpu=$(awk -F': ' '/^model name/ {m = $2} /^cpu family/ {f = $2} /^model\t/ {n = $2}
  /^$/ {exit} END {printf "%s, family %s model %s", m, f, n}' /proc/cpuinfo)
cores=$(nproc)

{
  echo "# A day of use: resident memory and object counts"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $cpu ($cores cores available, shared with other work),"
  echo "Debian 12, Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo 6.4), offscreen platform with Qt's software renderer."
  echo "Run with \`bench/soak/soak.sh\` ($HOURS simulated hours): the window took ${app_seconds} s of real time,"
  echo "halvorn-cli ${cli_seconds} s."
  echo
  echo "What runs: every 30 s a message to Elena and to Kaito in turn, the conversation pushed"
  echo "first (the other one's page popped); their disappearing timers at 5 minutes and 1 hour,"
  echo "so messages expire all day; every 20 minutes a view-once message, revealed 15 s later;"
  echo "the cover-traffic loop and the expiry sweep throughout; the vault locked for a minute"
  echo "every hour and unlocked with the PIN; every 10 minutes one of the six sheets opened for"
  echo "30 s. Time moves in one-second steps; after each the window processes its events and"
  echo "renders a frame, with animations on the same virtual clock. Each sample is taken on the"
  echo "hour, the second a conversation page is pushed, so two pages (the new one and the one"
  echo "sliding out) are alive in every sample."
  echo
  echo "## Target: resident memory at hour $HOURS within 5 MB of hour 2"
  echo
  echo "- window, VmRSS: $(verdict "$OUT/soak.csv" 2)"
  echo "- window, VmRSS after \`malloc_trim(0)\`: $(verdict "$OUT/soak.csv" 3)"
  echo "- halvorn-cli, VmRSS: $(verdict "$OUT/soak-cli.csv" 2)"
  echo
  echo "## Counts from hour 2 on (lowest–highest)"
  echo
  echo "| count | window | halvorn-cli |"
  echo "|---|---|---|"
  echo "| live QObjects | $(range "$OUT/soak.csv" 4 2) | |"
  echo "| Qt Quick items in the window | $(range "$OUT/soak.csv" 5 2) | |"
  echo "| inbox delegates | $(range "$OUT/soak.csv" 6 2) | |"
  echo "| message delegates | $(range "$OUT/soak.csv" 7 2) | |"
  echo "| messages held | $(range "$OUT/soak.csv" 8 2) | $(range "$OUT/soak-cli.csv" 3 2) |"
  echo "| callbacks waiting on the clock | $(range "$OUT/soak.csv" 9 2) | |"
  echo
  echo "Every hour's figures: [soak.csv](soak.csv) (window), [soak-cli.csv](soak-cli.csv)"
  echo "(halvorn-cli); the curves: [soak.png](soak.png)."
  echo
  echo "![resident memory and counts per simulated hour](soak.png)"
} >"$OUT/soak.md"
cat "$OUT/soak.md"
