#!/bin/bash
# Renders the mail reader at 1280 x 800 under Xvfb with a window manager, once for each of
# the game's four story mails as the relay writes them to its outbox, once refusing a file
# from outside it, once refusing a 20 MB mail, and once started from the menu (no mail
# named) on the newest mail, which has a subject far too long for one line, for looking at:
#   tools/screenshots/mail_reader.sh [OUT_DIR]   (default build/screenshots)
# DUSKVANE_LANGUAGE=zh-Hant or en shoots the mails and the reader in that language, into
# OUT_DIR/LANGUAGE.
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
source "$root/tools/screenshots/mail_language.sh"
trap 'stop_started; rm -rf "$WORK"' EXIT
out=$(language_folder "$out")
mkdir -p "$out"
reader=$(native_text 'DuskvaneOS 邮件')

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

subject() { mail_subject "$1"; }
wait_title() {  # TITLE [grep option]: -x (default) the whole title, -E a pattern
  for _ in $(seq 100); do
    wmctrl -l | sed -E 's/^[^ ]+ +[^ ]+ +[^ ]+ //' | grep "${2:--Fx}" -q -- "$1" && return 0
    sleep 0.1
  done
  echo "mail_reader.sh: no window titled \"$1\"" >&2
  exit 1
}
shoot() {  # NAME
  sleep 0.3  # the window's next frame, after the change its title shows
  /usr/bin/python3 "$root/tools/screenshots/grab_screen.py" "$out/mail-reader-$1.png"
  echo "$out/mail-reader-$1.png"
}

# The first mail starts the reader; each later one is handed to the same window, as a
# click on the next notification would.
"$mail" "${mails[0]}" >"$WORK/reader.log" 2>&1 &
started_pids+=($!)
n=1
for file in "${mails[@]}"; do
  [ "$n" -gt 1 ] && "$mail" "$file"
  wait_title "$(subject "$file") - $reader"
  shoot "$n"
  n=$((n + 1))
done

echo 'From: someone@example.org' >"$WORK/elsewhere.eml"
"$mail" "$WORK/elsewhere.eml" 2>/dev/null || true
wait_title "$reader"
shoot refused

# A 20 MB mail, older than the story's, so it sits at the bottom of the list.
big="$OUTBOX/20200101-000000-99.eml"
{
  printf 'From: someone@example.org\r\nSubject: '
  head -c $((20 << 20)) /dev/zero | tr '\0' 's'
  printf '\r\n\r\ntext\r\n'
} >"$big"
"$mail" "${mails[0]}"
wait_title "$(subject "${mails[0]}") - $reader"
"$mail" "$big" 2>/dev/null || true
wait_title "$reader"
shoot too-big

# The newest mail, from another program: a sender and a subject of thousands of characters
# over several lines. The window is closed and started again from the menu, naming no mail.
wmctrl -c "$reader"
for _ in $(seq 50); do wmctrl -l | grep -q -- "$reader\$" || break; sleep 0.1; done
word() { printf '=?UTF-8?B?%s?=' "$(printf '%s' "$1" | base64 -w0)"; }
long=$(printf '很长的主题%.0s' $(seq 600))
{
  printf 'From: %s <someone@example.org>\r\n' "$(word "$(printf '转发人%.0s' $(seq 300))")"
  printf 'To: player@example.org\r\nSubject: %s\r\n %s\r\n' "$(word "一封转来的信：$long")" "$(word "第二行")"
  printf 'Date: %s\r\nMIME-Version: 1.0\r\n' "$(date -R)"
  printf 'Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n'
  printf '这封信的主题太长，标题和列表只显示开头。\n' | base64
} >"$OUTBOX/$(date -u +%Y%m%d-%H%M%S)-100.eml"
"$mail" >"$WORK/menu.log" 2>&1 &
started_pids+=($!)
wait_title "^一封转来的信：很长的主题.*… - $reader\$" -E
shoot newest
