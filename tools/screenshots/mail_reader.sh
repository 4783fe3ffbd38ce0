#!/bin/bash
# Renders the mail reader at 1280 x 800 under Xvfb with a window manager, once for each of
# the game's four story mails as the relay writes them to its outbox, and once refusing a
# file from outside it, for looking at:
#   tools/screenshots/mail_reader.sh [OUT_DIR]   (default build/screenshots)
# The programs come from $DUSKVANE_BUILD_DIR (default build). Everything the relay and the
# reader write goes to a scratch folder; the player's own outbox is not touched.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${DUSKVANE_BUILD_DIR:-$root/build}")
out=$(realpath -m "${1:-$root/build/screenshots}")

# A private X screen and session bus, so nothing already running answers for the reader.
if [ -z "${MAIL_READER_ON_SCREEN:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session -- env MAIL_READER_ON_SCREEN=1 DUSKVANE_BUILD_DIR="$build" "$0" "$out"
fi

relay=$build/relay/duskvaneos-relay
mail=$build/relay/duskvaneos-mail
for program in "$relay" "$mail"; do
  [ -x "$program" ] || { echo "mail_reader.sh: $program is not built" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export DUSKVANE_RELAY_DATA_DIR=$work/relay NO_AT_BRIDGE=1 TZ=${TZ:-Asia/Shanghai}
outbox=$DUSKVANE_RELAY_DATA_DIR/outbox

# The relay in outbox mode on a port of the system's choosing, read back from its log.
DUSKVANE_RELAY_PORT=0 DUSKVANE_RELAY_ANNOUNCE=0 "$relay" >"$work/relay.log" 2>&1 &
pids+=($!)
port=
for _ in $(seq 100); do
  port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/relay.log" | grep -o '[0-9]*$' || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "mail_reader.sh: the relay did not start:" >&2; cat "$work/relay.log" >&2; exit 1; }

send() {
  curl -sS --fail -o /dev/null -H 'Origin: duskvaneos://app' -H 'Content-Type: application/json' \
    --data "$1" "http://127.0.0.1:$port/send-email"
}
for scenario in 1 2 3; do
  send "{\"to\":\"player@example.org\",\"scenario\":$scenario,\"name\":\"\",\"sex\":\"\"}"
  sleep 1.1  # one second apart, so the mails' dates tell them apart
done
# A player's name is whatever was typed: markup and ampersands are text like any other.
send '{"to":"player@example.org","scenario":4,"name":"<b>林晓</b> & 小雨","sex":"女士"}'
for _ in $(seq 100); do
  [ "$(find "$outbox" -name '*.eml' 2>/dev/null | wc -l)" -ge 4 ] && break
  sleep 0.1
done
mapfile -t mails < <(find "$outbox" -name '*.eml' | sort)
[ "${#mails[@]}" -eq 4 ] || { echo "mail_reader.sh: the relay wrote ${#mails[@]} mails, not 4" >&2; exit 1; }

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

subject() { "$mail" --print "$1" | sed -n 's/^主题：//p'; }
wait_title() {
  for _ in $(seq 100); do
    wmctrl -l | sed -E 's/^[^ ]+ +[^ ]+ +[^ ]+ //' | grep -Fxq -- "$1" && return 0
    sleep 0.1
  done
  echo "mail_reader.sh: no window titled \"$1\"" >&2
  exit 1
}

# The first mail starts the reader; each later one is handed to the same window, as a
# click on the next notification would.
"$mail" "${mails[0]}" >"$work/reader.log" 2>&1 &
pids+=($!)
n=1
for file in "${mails[@]}"; do
  [ "$n" -gt 1 ] && "$mail" "$file"
  wait_title "$(subject "$file") - DuskvaneOS 邮件"
  /usr/bin/python3 "$root/tools/screenshots/grab_screen.py" "$out/mail-reader-$n.png"
  echo "$out/mail-reader-$n.png"
  n=$((n + 1))
done

echo 'From: someone@example.org' >"$work/elsewhere.eml"
"$mail" "$work/elsewhere.eml" 2>/dev/null || true
wait_title "DuskvaneOS 邮件"
/usr/bin/python3 "$root/tools/screenshots/grab_screen.py" "$out/mail-reader-refused.png"
echo "$out/mail-reader-refused.png"
