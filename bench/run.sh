#!/usr/bin/env bash
# Every benchmark of the program, each figure with its ratio or budget: asset and program
# sizes; the longest main-thread task in Chromium's trace (median of 3 runs, beside the same
# load of a one-line document); start-up (exec to window, to the page's first pixels and to
# the start-up handlers' first screen, sampled from the screen) and whole-tree memory
# against Chromium's app window on the same page, in a private X display with a window
# manager.
#   bench/run.sh [BUILD_DIR] [RUNS]     (after scripts/build.sh; RUNS defaults to 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
runs="${2:-7}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/screen_probe" bench/screen_probe.c -lX11
node bench/size.js "$build"
echo
node bench/longtasks.js 3
echo
# A white root window, so that the page's first (black) pixels are told from no window.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x800x24 -wr" dbus-run-session -- bash -c '
  openbox >/dev/null 2>&1 &
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  node bench/startup_memory.js "$1" "$2" "$3"
' bench "$build" "$work/screen_probe" "$runs" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
