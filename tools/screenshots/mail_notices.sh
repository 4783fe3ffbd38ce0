#!/usr/bin/env bash
# The story's four mails as the player meets them: the game full screen, the relay's notice
# of each mail over it, and the reader the notice opens when clicked. Runs in a private X
# display with a window manager, the tests' notification server and a bus of its own.
#   tools/screenshots/mail_notices.sh [OUT_DIR]     (default build/screenshots/notices)
# Writes notice-N.png and notice-N-reader.png for N = 1..4, and notice-burst.png: six mails in a
# moment, shown as one notice that counts them. DUSKVANE_LANGUAGE=zh-Hant or en shoots the
# game, the mails and the reader in that language, into OUT_DIR/LANGUAGE.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mkdir -p "${1:-$root/build/screenshots/notices}" && cd "${1:-$root/build/screenshots/notices}" && pwd)"
if [ "${2:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$out" --inside
fi
BUILD="$root/build"
WORK="$(mktemp -d /tmp/dvn-shots.XXXXXX)"
source "$root/tests/notices/desktop.sh"
source "$root/tools/screenshots/mail_language.sh"
out=$(language_folder "$out")
mkdir -p "$out"
start_desktop
start_relay shots

# The game behind, as the player has it while playing: full screen, from a fresh profile.
XDG_DATA_HOME="$WORK/profile/data" XDG_CACHE_HOME="$WORK/profile/cache" "$BUILD/host/duskvaneos" >/dev/null 2>&1 &
started_pids+=($!)
wait_until 20 xdotool search --name '^duskvaneos$' || fail "the game did not open its window"
sleep 3

shot() {
  /usr/bin/python3 "$root/tools/screenshots/grab_screen.py" "$out/$1.png"
  echo "$out/$1.png"
}

reader=$(native_text 'DuskvaneOS 邮件')
for n in 1 2 3 4; do
  if [ "$n" = 4 ]; then send_mail 4 '林<夕>' '女士'; else send_mail "$n"; fi
  wait_until 10 count_is displayed_count 1 || fail "mail $n was not announced"
  sleep 0.5
  shot "notice-$n"
  dunstctl action 0
  title="$(mail_subject "$(ls -t "$OUTBOX"/*.eml | head -1)") - $reader"
  wait_until 15 xdotool search --name "^$title\$" || fail "the reader did not show mail $n"
  sleep 1
  shot "notice-$n-reader"
done
close_reader || true
for n in 1 2 3 4 5 6; do MAIL_TO="burst$n@example.org" send_mail 1; done
wait_until 10 count_is mail_count 10 || fail "the burst's mails were not written"
sleep 1.5
shot notice-burst
