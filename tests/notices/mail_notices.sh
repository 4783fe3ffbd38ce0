#!/usr/bin/env bash
# The relay announces each mail it writes to its outbox on the desktop, through a real
# notification server (dunst) on a private X display and session bus: the notice names the
# sender, subject and the beginning of the text, a click opens the mail in the reader,
# and a player's typed name shows as typed. Without a bus or a server, or with notices
# turned off, every mail is still written and the log says so once.
#   mail_notices.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
if [ "${2:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$BUILD" --inside
fi
WORK="$(mktemp -d /tmp/dvn-notices.XXXXXX)"
source "$(dirname "$0")/desktop.sh"
start_desktop

echo "== a mail arrives, is announced, and a click opens it in the reader"
start_relay player
grep -q 'announcing each mail on the desktop' "$RELAY_LOG" || fail "the relay does not say it announces mails"
send_mail 1
wait_until 10 count_is mail_count 1 || fail "no mail in the outbox: $(cat "$RELAY_LOG")"
wait_until 10 count_is displayed_count 1 || fail "the mail was not announced: $(cat "$RELAY_LOG")"
dunstctl action 0
wait_until 15 window_titled "DVNM 注册验证码 - DuskvaneOS 邮件" ||
  fail "clicking the notice opened no reader showing the mail: $(cat "$RELAY_LOG")"
grep -q "opening $OUTBOX/.*\.eml in the mail reader" "$RELAY_LOG" || fail "the log does not name the mail opened"
# The click took the notice away; the history holds what it showed.
wait_until 5 count_is displayed_count 0 || fail "the notice stayed after the click"
[ "$(json_field summary)" = "DVNM 注册验证码" ] || fail "summary: $(json_field summary)"
[ "$(json_field category)" = "email.arrived" ] || fail "category: $(json_field category)"
body="$(json_field body)"
case "$body" in
  "发件人：Duskvane"$'\n'"尊敬的用户：您正在注册 DVNM 通讯账户。本次注册的验证码为："*…) ;;
  *) fail "the notice's body is not the sender and the text's beginning: $body" ;;
esac
# Its mail's code is in the beginning, as in the file.
code="$(sed -n 's/^        \([A-Za-z0-9]\{6\}\)$/\1/p' < <(DUSKVANE_RELAY_DATA_DIR="$WORK/player" "$BUILD/relay/duskvaneos-mail" --print "$OUTBOX"/*.eml))"
[ -n "$code" ] && [[ "$body" == *"$code"* ]] || fail "the notice does not carry the mail's code ($code): $body"
close_reader

echo "== a name typed with markup arrives as literal text"
send_mail 4 '<b>Eve</b> & <i>co</i>' '女士'
wait_until 10 count_is displayed_count 1 || fail "the ending's mail was not announced"
dunstctl close
body="$(json_field body)"
expected='发件人：Duskvane
&lt;b&gt;Eve&lt;/b&gt; &amp; &lt;i&gt;co&lt;/i&gt;女士，您好：恭喜您。'
[[ "$body" == "$expected"* ]] || fail "the name is not escaped in the notice's body: $body"
[[ "$body" != *"<"* ]] || fail "the body carries markup: $body"
stop_relay

echo "== the notice and the reader it opens speak the relay's language"
for language in "LANG=zh_TW.UTF-8|寄件者：Duskvane|DuskvaneOS 郵件" "LANG=en_US.UTF-8|From: Duskvane|DuskvaneOS Mail" \
                "LANGUAGE=zh_HK:en|寄件者：Duskvane|DuskvaneOS 郵件" "LC_ALL=C.UTF-8|From: Duskvane|DuskvaneOS Mail"; do
  IFS='|' read -r setting sender program <<<"$language"
  start_relay "language-${setting%%=*}" "$setting"
  send_mail 1
  wait_until 10 count_is displayed_count 1 || fail "$setting: the mail was not announced: $(cat "$RELAY_LOG")"
  dunstctl action 0
  wait_until 15 window_titled "DVNM 注册验证码 - $program" ||
    fail "$setting: the click opened no reader titled in its language: $(wmctrl -l; cat "$RELAY_LOG")"
  body="$(json_field body)"
  [[ "$body" == "$sender"$'\n'* ]] || fail "$setting: the notice's body does not begin with the sender in its language: $body"
  close_reader "$program"
  stop_relay
done

echo "== notices turned off, or SMTP configured: mails written, nothing announced"
for settings in "DUSKVANE_RELAY_ANNOUNCE=0" "DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:9 DUSKVANE_RELAY_SMTP_REQUIRE_TLS=0"; do
  # shellcheck disable=SC2086
  start_relay quiet $settings
  ! grep -q 'announcing' "$RELAY_LOG" || fail "$settings: the relay still announces mails"
  send_mail 2
  if [[ "$settings" == *ANNOUNCE=0* ]]; then
    wait_until 10 count_is mail_count 1 || fail "$settings: no mail in the outbox"
  else
    wait_until 10 grep -q 'delivery mail=1 attempt=1 failed' "$RELAY_LOG" || fail "$settings: no delivery tried"
  fi
  sleep 1
  [ "$(displayed_count)" = 0 ] || fail "$settings: a notice was shown"
  [ "$(refusals)" = 0 ] || fail "$settings: the relay tried to announce"
  stop_relay
  rm -rf "$WORK/quiet"
done

echo "== no notification server: every mail written, one log line; a server that comes later is used"
stop_notices
start_relay noserver
for scenario in 1 2 1; do send_mail "$scenario"; done
wait_until 10 count_is mail_count 3 || fail "not every mail was written without a server"
wait_until 10 count_is refusals 1 || fail "the log should say once that mails cannot be announced: $(cat "$RELAY_LOG")"
sleep 1
[ "$(refusals)" = 1 ] || fail "the log says it more than once: $(cat "$RELAY_LOG")"
start_notices
send_mail 2
wait_until 10 count_is displayed_count 1 || fail "the mail after the server started was not announced"
grep -q 'announcing mails on the desktop again' "$RELAY_LOG" || fail "the log does not say announcing works again"
dunstctl close
stop_relay

echo "== no session bus at all: every mail written, one log line"
mkdir -p "$WORK/runtime"
start_relay nobus -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$WORK/runtime"
for scenario in 1 2; do send_mail "$scenario"; done
wait_until 10 count_is mail_count 2 || fail "not every mail was written without a bus"
wait_until 10 count_is refusals 1 || fail "the log should say once that there is no bus: $(cat "$RELAY_LOG")"
grep -q 'no session bus' "$RELAY_LOG" || fail "the log does not say why: $(cat "$RELAY_LOG")"
[ "$(displayed_count)" = 0 ] || fail "a notice reached the desktop without a bus"
stop_relay

echo "PASS"
