#!/usr/bin/env bash
# The package's relay unit under a real systemd user manager with its session bus, started
# before any desktop: once the desktop session is up and has handed the manager its display
# (as a desktop's session start does), a mail is announced on that desktop and a click on
# the notice opens the reader there, as a unit of the manager's own.
#   user_service.sh BUILD_DIR
# systemd --user runs only where /run/systemd/system exists; it gets one in a private mount
# namespace, which needs root. Elsewhere the test is skipped (exit 77).
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "$(id -u)" -ne 0 ] || ! command -v systemd >/dev/null 2>&1 && [ ! -x /lib/systemd/systemd ]; then
  echo "SKIP: needs root and systemd for a private user manager"
  exit 77
fi
WORK="$(mktemp -d /tmp/dvn-user.XXXXXX)"
source "$(dirname "$0")/desktop.sh"
manager_pid=""
cleanup() {
  systemctl --user exit >/dev/null 2>&1 || true
  [ -z "$manager_pid" ] || { wait_until 10 sh -c "! kill -0 $manager_pid" || kill -KILL "$manager_pid"; } 2>/dev/null || true
  stop_started
  rm -rf "$WORK"
}
trap cleanup EXIT

# A user of our own: home, configuration and runtime folder in the scratch folder, and no
# display or bus of the caller's.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_STATE_HOME XDG_DATA_HOME
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1
mkdir -p "$XDG_CONFIG_HOME/systemd/user/duskvaneos-relay.service.d" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# The unit as the package installs it, pointed at this build's program and a free port.
cp "$source_dir/relay/systemd/duskvaneos-relay.service" "$XDG_CONFIG_HOME/systemd/user/"
cat >"$XDG_CONFIG_HOME/systemd/user/duskvaneos-relay.service.d/test.conf" <<UNIT
[Service]
ExecStart=
ExecStart=$BUILD/relay/duskvaneos-relay
Environment=DUSKVANE_RELAY_PORT=0
StandardError=append:$WORK/relay.log
UNIT

systemd_binary="$(command -v systemd || echo /lib/systemd/systemd)"
# Mounts made in the namespace stay there: "/" is made private, or, where it is no mount
# point of its own (inside a chroot), /run is.
unshare --mount --propagation unchanged sh -c \
  '{ mount --make-rprivate / 2>/dev/null || mount --make-rprivate /run; } &&
   mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec "$0" --user' "$systemd_binary" \
  >"$WORK/manager.log" 2>&1 &
manager_pid=$!
manager_up() { systemctl --user show -p SystemState --value 2>/dev/null | grep -Eq '^(running|degraded)$'; }
wait_until 30 manager_up || fail "the user manager did not start: $(cat "$WORK/manager.log")"
wait_until 10 test -S "$XDG_RUNTIME_DIR/bus" || fail "the user manager has no session bus (dbus-user-session)"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

echo "== the relay starts as a user service before the desktop"
systemctl --user start duskvaneos-relay
wait_until 10 grep -q 'listening on' "$WORK/relay.log" || fail "the relay unit did not start: $(cat "$WORK/relay.log")"
systemctl --user is-active --quiet duskvaneos-relay || fail "the relay unit is not active"
! systemctl --user show-environment | grep -q '^DISPLAY=' || fail "the manager knew a display before the desktop"
RELAY_LOG="$WORK/relay.log"
RELAY_PORT="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$RELAY_LOG" | head -n1)"
OUTBOX="$HOME/.local/state/duskvaneos-relay/outbox"

echo "== the desktop session starts and hands the manager its display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
started_pids+=($!)
wait_until 10 test -s "$WORK/display" || fail "no X display"
export DISPLAY=":$(head -n1 "$WORK/display")"
openbox >/dev/null 2>&1 &
started_pids+=($!)
start_notices
dbus-update-activation-environment --systemd DISPLAY

echo "== a mail is announced on that desktop, and a click opens the reader there"
send_mail 3
wait_until 10 count_is mail_count 1 || fail "no mail in the outbox: $(cat "$RELAY_LOG")"
wait_until 10 count_is displayed_count 1 || fail "the mail was not announced: $(cat "$RELAY_LOG")"
dunstctl action 0
wait_until 15 xdotool search --name "^你刚才看到的那张纸 - DuskvaneOS 邮件\$" ||
  fail "no reader on the desktop: $(cat "$RELAY_LOG")"
systemctl --user list-units --no-legend 'duskvaneos-mail-*' | grep -q 'running' ||
  fail "the reader does not run as a unit of the user manager: $(systemctl --user list-units --all 'duskvaneos-mail-*')"
echo "PASS"
