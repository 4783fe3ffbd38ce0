#!/usr/bin/env bash
# Runs the host's end-to-end tests in a private X display with a window manager, a
# notification server and a session bus of their own, so they never touch the developer's
# desktop.
set -euo pipefail
cd "$(dirname "$0")/../.."

inner() {
  openbox >/dev/null 2>&1 &
  local wm=$!
  # Wait for the window manager to take the screen.
  for _ in $(seq 50); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
  done
  # The desktop's notification server, which shows the relay's mail notices.
  dunst -config tests/notices/dunstrc >/dev/null 2>&1 &
  local notices=$!
  local status=0
  npx playwright test --project=host "$@" || status=$?
  kill "$wm" "$notices" 2>/dev/null || true
  return "$status"
}

if [ "${1:-}" = "--inside" ]; then
  shift
  export NO_AT_BRIDGE=1
  inner "$@"
else
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" --inside "$@"
fi
