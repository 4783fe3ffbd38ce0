#!/usr/bin/env bash
# Notices that wait for the player and never hold the relay up: a story mail's notice stays
# past the server's usual timeout; a burst of mails shows as one notice that counts them and
# opens the newest; and the relay stops within a moment of SIGTERM whatever the bus does (a
# bus that takes the connection and never answers, a server that stopped answering with
# notices waiting).
#   burst_and_stop.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
if [ "${2:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$BUILD" --inside
fi
WORK="$(mktemp -d /tmp/dvn-burst.XXXXXX)"
source "$(dirname "$0")/desktop.sh"
# dunst as a desktop ships it: a notice of normal urgency goes after a timeout of its own
# (2 s here rather than 10, to keep the test short).
sed 's/^\( *timeout =\) 0$/\1 2/' "$notices_dir/dunstrc" >"$WORK/dunstrc"
export DUNST_CONFIG="$WORK/dunstrc"
start_desktop

# stop_within SECONDS: SIGTERM to the relay, which must have exited within SECONDS.
stop_within() {
  local start end
  start="$(date +%s%N)"
  kill -TERM "$RELAY_PID"
  wait_until "$1" sh -c "! kill -0 $RELAY_PID" || fail "the relay still runs $1 s after SIGTERM: $(cat "$RELAY_LOG")"
  wait "$RELAY_PID" 2>/dev/null || true
  end="$(date +%s%N)"
  echo "   exited $(((end - start) / 1000000)) ms after SIGTERM"
}

echo "== the server's timeout does not take a story mail's notice away"
# The server does expire a notice that asks for its default timeout.
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method org.freedesktop.Notifications.Notify test 0 "" "expires" "" "[]" "{}" -- -1 >/dev/null
wait_until 3 count_is displayed_count 1 || fail "the server did not show the test notice"
wait_until 5 count_is displayed_count 0 || fail "the server keeps notices for ever: the check below proves nothing"
start_relay waits
send_mail 1
wait_until 10 count_is displayed_count 1 || fail "the mail was not announced"
sleep 3.5
[ "$(displayed_count)" = 1 ] || fail "the mail's notice went with the server's timeout"
dunstctl close
stop_relay

echo "== a burst of 20 mails is one notice that counts them, and opens the newest"
start_relay burst DUSKVANE_RELAY_CLIENT_PER_MINUTE=100
for i in $(seq 20); do MAIL_TO="player$i@example.org" send_mail 1; done
wait_until 10 count_is mail_count 20 || fail "not every mail was written"
sleep 2
[ "$(displayed_count)" = 1 ] || fail "$(displayed_count) notices on screen for one burst"
newest="$(ls -t "$OUTBOX"/*.eml | head -n1)"
dunstctl action 0
wait_until 15 grep -q "opening $newest in the mail reader" "$RELAY_LOG" ||
  fail "the burst's notice did not open the newest mail: $(cat "$RELAY_LOG")"
summary="$(json_field summary)"
[ "$summary" = "20 封新邮件" ] || fail "the burst's notice says: $summary"
grep -q 'mails within 10 s: announcing them as one notice' "$RELAY_LOG" || fail "the log does not tell of the burst"
xdotool search --name "DuskvaneOS 邮件" windowclose 2>/dev/null || true
stop_within 2

echo "== SIGTERM with a bus that never answers"
/usr/bin/python3 -c '
import socket, sys, time
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(8)
held = []
while True:
    held.append(server.accept()[0])
' "$WORK/hung.sock" &
started_pids+=($!)
wait_until 5 test -S "$WORK/hung.sock" || fail "no hung bus socket"
start_relay hung DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/hung.sock"
send_mail 1
wait_until 10 count_is mail_count 1 || fail "the mail was not written beside a hung bus"
sleep 0.5
stop_within 2

echo "== SIGTERM with a stopped server and notices waiting"
start_relay stopped DUSKVANE_RELAY_CLIENT_PER_MINUTE=100
send_mail 1
wait_until 10 count_is displayed_count 1 || fail "the first mail was not announced"
dunstctl close
kill -STOP "$DUNST_PID"
# Every notice now waits on a server that takes calls and never answers them.
for i in $(seq 10); do MAIL_TO="late$i@example.org" send_mail 2; done
wait_until 10 count_is mail_count 11 || fail "the mails were not written beside a stopped server"
stop_within 2
kill -CONT "$DUNST_PID"
echo "PASS"
