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

mail=$build/relay/duskvaneos-mail
[ -x "$mail" ] || { echo "mail_reader.sh: $mail is not built" >&2; exit 1; }
mkdir -p "$out"
BUILD=$build
WORK=$(mktemp -d /tmp/dvn-reader-shots.XXXXXX)
source "$root/tests/notices/desktop.sh"
trap 'stop_started; rm -rf "$WORK"' EXIT

export XDG_STATE_HOME=$WORK/state XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
export NO_AT_BRIDGE=1 TZ=${TZ:-Asia/Shanghai}

# The relay in outbox mode, its mails not announced: the reader is started by hand below.
start_relay relay DUSKVANE_RELAY_ANNOUNCE=0
export DUSKVANE_RELAY_DATA_DIR=$WORK/relay
for scenario in 1 2 3; do
  send_mail "$scenario"
  sleep 1.1  # one second apart, so the mails' dates tell them apart
done
# A player's name is whatever was typed: markup and ampersands are text like any other.
send_mail 4 '<b>林晓</b> & 小雨' '女士'
wait_until 10 count_is mail_count 4 || fail "the relay wrote $(mail_count) mails, not 4"
mapfile -t mails < <(find "$OUTBOX" -name '*.eml' | sort)

openbox >"$WORK/openbox.log" 2>&1 &
started_pids+=($!)
wait_until 10 wmctrl -m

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
"$mail" "${mails[0]}" >"$WORK/reader.log" 2>&1 &
started_pids+=($!)
n=1
for file in "${mails[@]}"; do
  [ "$n" -gt 1 ] && "$mail" "$file"
  wait_title "$(subject "$file") - DuskvaneOS 邮件"
  /usr/bin/python3 "$root/tools/screenshots/grab_screen.py" "$out/mail-reader-$n.png"
  echo "$out/mail-reader-$n.png"
  n=$((n + 1))
done

echo 'From: someone@example.org' >"$WORK/elsewhere.eml"
"$mail" "$WORK/elsewhere.eml" 2>/dev/null || true
wait_title "DuskvaneOS 邮件"
/usr/bin/python3 "$root/tools/screenshots/grab_screen.py" "$out/mail-reader-refused.png"
echo "$out/mail-reader-refused.png"
