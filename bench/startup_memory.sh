#!/usr/bin/env bash
# Start-up time and resident memory of the desktop application.
#
#   bench/startup_memory.sh [BUILD_DIR] [RUNS]
#
# Start-up: from the moment the process is launched to the first presented frame
# of the inbox, measured by halvorn_startup_probe (the application's own entry with
# a hook on its first frameSwapped). Memory: the resident set (VmRSS) and its peak
# (VmHWM) after the application has run for three seconds with the seed data, read
# from the probe and, as a cross-check, from a running `halvorn` process.
#
# Without a display it starts a virtual one (Xvfb, software OpenGL), or falls back
# to the offscreen platform. Targets: first frame < 1000 ms, RSS < 150 MB.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/main}"
RUNS="${2:-5}"
PROBE="$BUILD/src/app/halvorn_startup_probe"
APP="$BUILD/src/app/halvorn"
if [ ! -x "$PROBE" ] || [ ! -x "$APP" ]; then
  echo "build first: cmake --build $BUILD --target halvorn halvorn_startup_probe" >&2
  exit 1
fi

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# Re-run under a virtual display when there is none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${HALVORN_BENCH_INNER:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    exec env HALVORN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
  export QT_QPA_PLATFORM=offscreen
fi
if [ -n "${HALVORN_BENCH_INNER:-}" ]; then
  display="Xvfb (xcb)"
elif [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  display="offscreen"
else
  display="desktop display"
fi
# The application picks Qt's software scene graph when there is no GPU device.
if ls /dev/dri/renderD* /dev/dri/card* >/dev/null 2>&1; then gpu=yes; else gpu=no; fi

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# measure LABEL [ENV...]: RUNS start-ups of the probe, then the real binary's memory.
measure() {
  local label="$1"; shift
  local startups=() rss=() start out frame pid app_rss
  for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    out=$(env "$@" "$PROBE" 3000 2>/dev/null)
    frame=$(sed -n 's/^first_frame_epoch_ns=//p' <<<"$out")
    startups+=($(( (frame - start) / 1000000 )))
    rss+=("$(sed -n 's/^rss_kb=\([0-9]*\).*/\1/p' <<<"$out")")
  done
  env "$@" "$APP" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  app_rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "== $label"
  echo "start-up to first inbox frame: median $(median "${startups[@]}") ms (runs: ${startups[*]}) - target < 1000 ms"
  echo "resident memory after 3 s: probe median $(( $(median "${rss[@]}") / 1024 )) MB, halvorn $(( app_rss / 1024 )) MB - target < 150 MB"
}

echo "display: $display; GPU device: $gpu; runs: $RUNS"
measure "as the application starts here"
if [ "$gpu" = no ] && [ "$display" != offscreen ]; then
  # For comparison: the same with OpenGL emulated on the CPU (Mesa llvmpipe).
  measure "forced OpenGL (software rasteriser)" QSG_RHI_BACKEND=opengl
fi
