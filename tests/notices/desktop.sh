# Helpers for the tests of the relay's mail notices, sourced by them: a private session bus,
# a real notification server (dunst) on the private X display the test runs in, the relay
# as a program, and reading and clicking notices the way a player does.
# Needs: BUILD (the build folder) and WORK (a short scratch folder, for socket paths).

notices_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The game's own language for the relay's notices and the reader, whatever the developer's.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=zh_CN.UTF-8
started_pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

stop_started() {
  local pid
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  started_pids=()
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when time runs out.
wait_until() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

# A private desktop on the X display the caller runs in: a window manager, a session bus and
# the notification server, all stopped (and WORK removed) when the caller exits.
start_desktop() {
  trap 'stop_started; stop_bus; rm -rf "$WORK"' EXIT
  export NO_AT_BRIDGE=1
  openbox >/dev/null 2>&1 &
  started_pids+=($!)
  start_bus
  start_notices
}

# count_is FUNCTION N: FUNCTION prints N (for wait_until, which runs it afresh each time).
count_is() { [ "$("$1")" = "$2" ]; }

# A session bus of the test's own that starts nothing on demand; exports its address.
start_bus() {
  local output
  output="$(dbus-daemon --config-file="$notices_dir/bus.conf" --fork --print-address=1 --print-pid=1)" ||
    fail "no session bus"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$output")"
  BUS_PID="$(sed -n 2p <<<"$output")"
}

stop_bus() { [ -z "${BUS_PID:-}" ] || kill "$BUS_PID" 2>/dev/null || true; }

# The notification server on the test's display and bus (DUNST_CONFIG: another configuration).
start_notices() {
  dunst -config "${DUNST_CONFIG:-$notices_dir/dunstrc}" >"$WORK/dunst.log" 2>&1 &
  DUNST_PID=$!
  started_pids+=("$DUNST_PID")
  wait_until 10 dunstctl is-paused || fail "the notification server did not start: $(cat "$WORK/dunst.log")"
}

stop_notices() {
  kill "$DUNST_PID" 2>/dev/null || true
  wait "$DUNST_PID" 2>/dev/null || true
}

# start_relay NAME [SETTING=VALUE...]: the relay in outbox mode on a free port, with the data
# folder $WORK/NAME; sets RELAY_PID, RELAY_PORT, RELAY_LOG and OUTBOX.
start_relay() {
  local name="$1"
  shift
  RELAY_LOG="$WORK/$name.log"
  OUTBOX="$WORK/$name/outbox"
  env "$@" DUSKVANE_RELAY_DATA_DIR="$WORK/$name" DUSKVANE_RELAY_PORT=0 \
    "$BUILD/relay/duskvaneos-relay" >"$RELAY_LOG" 2>&1 &
  RELAY_PID=$!
  started_pids+=("$RELAY_PID")
  wait_until 10 grep -q 'listening on' "$RELAY_LOG" || fail "the relay did not start: $(cat "$RELAY_LOG")"
  RELAY_PORT="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$RELAY_LOG" | head -n1)"
}

stop_relay() {
  kill "$RELAY_PID" 2>/dev/null || true
  wait "$RELAY_PID" 2>/dev/null || true
}

# send_mail SCENARIO [NAME [SALUTATION]]: asks the relay for a story mail, as the page does,
# for MAIL_TO (player@example.org).
send_mail() {
  local body
  body="$(python3 -c 'import json, sys; print(json.dumps({"to": sys.argv[4], "scenario": int(sys.argv[1]), "name": sys.argv[2], "sex": sys.argv[3], "language": sys.argv[5]}))' \
    "$1" "${2:-}" "${3:-}" "${MAIL_TO:-player@example.org}" "${MAIL_LANGUAGE:-zh-Hans}")"
  curl -sS --max-time 5 -H 'Origin: duskvaneos://app' -H 'Content-Type: application/json' \
    --data "$body" "http://127.0.0.1:$RELAY_PORT/send-email" | grep -q '"success":true' ||
    fail "the relay did not take the mail for scenario $1"
}

mail_count() { find "$OUTBOX" -maxdepth 1 -name '*.eml' 2>/dev/null | wc -l; }

displayed_count() { dunstctl count displayed; }

# How many times the log says that mails cannot be announced.
refusals() { grep -c 'cannot announce mails on the desktop' "$RELAY_LOG" || true; }

# start_plain_server CAPABILITY...: the tests' own notification server in dunst's place,
# with only the capabilities given; every call it gets is a JSON line in $PLAIN_LOG.
start_plain_server() {
  PLAIN_LOG="$WORK/plain-server.log"
  : >"$PLAIN_LOG"
  /usr/bin/python3 "$notices_dir/plain_server.py" "$PLAIN_LOG" "$@" >"$WORK/plain-server.out" 2>&1 &
  PLAIN_PID=$!
  started_pids+=("$PLAIN_PID")
  wait_until 10 grep -q '"owned"' "$PLAIN_LOG" || fail "the plain notification server did not start: $(cat "$WORK/plain-server.out")"
}

stop_plain_server() {
  kill "$PLAIN_PID" 2>/dev/null || true
  wait "$PLAIN_PID" 2>/dev/null || true
}

# plain_field N FIELD: that field of the Nth Notify the plain server got (1 is the first).
plain_field() {
  /usr/bin/python3 -c 'import json, sys
calls = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
notify = [c for c in calls if c["call"] == "Notify"]
print(notify[int(sys.argv[2]) - 1][sys.argv[3]])' "$PLAIN_LOG" "$1" "$2"
}

plain_count() { grep -c "\"call\": \"$1\"" "$PLAIN_LOG" || true; }
plain_notices() { plain_count Notify; }
plain_closes() { plain_count CloseNotification; }

# reader_processes: how many mail readers run on this test's bus (other tests may run theirs
# beside it).
reader_processes() {
  local pid count=0
  for pid in $(pgrep -f "^$BUILD/relay/duskvaneos-mail( |\$)"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" &&
      count=$((count + 1))
  done
  echo "$count"
}

# close_reader [NAME]: closes the reader's window (its title ending in the program's NAME, by
# default the Simplified Chinese one) as a player does (Ctrl+W) and waits for it to end.
close_reader() {
  local window
  for window in $(xdotool search --onlyvisible --name "${1:-DuskvaneOS 邮件}\$" 2>/dev/null); do
    xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+w 2>/dev/null || true
  done
  wait_until 10 count_is reader_processes 0
}

# window_titled TITLE: the reader's window with that title is on the display.
window_titled() { xdotool search --name "^$1\$" >/dev/null; }

# json_field FIELD: that field of the newest notice in the history (dunst lists it first).
json_field() {
  dunstctl history | python3 -c "import json, sys; print(json.load(sys.stdin)['data'][0][0]['$1']['data'])"
}
