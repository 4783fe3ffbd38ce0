#!/usr/bin/env bash
# The relay follows whichever notification server owns the name on the bus: one restarted
# (ids starting again at 1), replaced by a server that reads no markup, and back again. The
# name a player typed stays text wherever it shows, and a click always opens the mail of
# the notice clicked. Clicks forged by another program on the bus open nothing, and a click
# while the reader is open brings that window to the mail instead of starting another.
#   server_changes.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
if [ "${2:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$BUILD" --inside
fi
WORK="$(mktemp -d /tmp/dvn-change.XXXXXX)"
source "$(dirname "$0")/desktop.sh"
start_desktop

opened_mail() { grep -c "opening $OUTBOX/.* in the mail reader" "$RELAY_LOG" || true; }
newest_mail() { ls -t "$OUTBOX"/*.eml | head -n1; }
name='<span size="40000" foreground="red">HACKED</span>'

start_relay player

echo "== dunst restarted: its new ids are not taken for the old server's"
send_mail 1
wait_until 10 count_is displayed_count 1 || fail "mail 1 was not announced"
stop_notices
start_notices
send_mail 2
wait_until 10 count_is displayed_count 1 || fail "mail 2 was not announced by the restarted server"
mail2="$(newest_mail)"
dunstctl action 0
wait_until 15 window_titled "DVNM 注册失败通知 - DuskvaneOS 邮件" || fail "the click did not open mail 2: $(cat "$RELAY_LOG")"
grep -q "opening $mail2 in the mail reader" "$RELAY_LOG" || fail "the relay opened another mail: $(cat "$RELAY_LOG")"
[ "$(opened_mail)" = 1 ] || fail "one click opened $(opened_mail) mails"

echo "== a click while the reader is open shows the new mail in the same window"
MAIL_TO=second@example.org send_mail 1
wait_until 10 count_is displayed_count 1 || fail "the third mail was not announced"
dunstctl action 0
wait_until 15 window_titled "DVNM 注册验证码 - DuskvaneOS 邮件" || fail "the open reader did not switch to the clicked mail"
[ "$(reader_processes)" = 1 ] || fail "$(reader_processes) readers run; the open one should have shown the mail"
close_reader || fail "the reader did not close"

echo "== a forged click from another program on the bus opens nothing"
MAIL_TO=third@example.org send_mail 1
wait_until 10 count_is displayed_count 1 || fail "the fourth mail was not announced"
id="$(dunstctl history | python3 -c "import json, sys; print(json.load(sys.stdin)['data'][0][0]['id']['data'])")"
before="$(opened_mail)"
for _ in $(seq 20); do
  dbus-send --session --type=signal /org/freedesktop/Notifications \
    org.freedesktop.Notifications.ActionInvoked "uint32:$id" string:default
done
sleep 1
[ "$(opened_mail)" = "$before" ] || fail "a forged click opened a mail: $(cat "$RELAY_LOG")"
[ "$(reader_processes)" = 0 ] || fail "a forged click started a reader"
[ "$(displayed_count)" = 1 ] || fail "a forged click took the notice away"
dunstctl close

echo "== replaced by a server without body-markup: the name is sent as plain text"
stop_notices
start_plain_server actions
MAIL_TO=one@example.org send_mail 4 "$name" '女士'
wait_until 10 count_is plain_notices 1 || fail "the plain server got no notice: $(cat "$RELAY_LOG" "$WORK/plain-server.out" "$PLAIN_LOG")"
[[ "$(plain_field 1 body)" == *"$name女士，您好"* ]] || fail "the plain server got the name changed: $(plain_field 1 body)"
[ "$(plain_field 1 timeout)" = 0 ] || fail "the notice expires: $(plain_field 1 timeout)"
# Its click opens the mail; the notice is then closed by the relay.
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method com.duskvaneos.TestServer.Click "$(plain_field 1 id)" >/dev/null
wait_until 15 window_titled "欢迎加入暮羽科技 - DuskvaneOS 邮件" || fail "the plain server's click did not open mail 4"
wait_until 5 count_is plain_closes 1 || fail "the clicked notice was not closed"
close_reader || fail "the reader did not close"

echo "== dunst again: the name is escaped for a server that reads markup"
stop_plain_server
start_notices
MAIL_TO=two@example.org send_mail 4 "$name" '女士'
wait_until 10 count_is displayed_count 1 || fail "dunst got no notice after the plain server"
mail4="$(newest_mail)"
dunstctl action 0
wait_until 15 window_titled "欢迎加入暮羽科技 - DuskvaneOS 邮件" || fail "the click did not open the last mail 4"
grep -q "opening $mail4 in the mail reader" "$RELAY_LOG" || fail "the relay opened another mail"
# The clicked notice is in the server's history, as it was shown.
wait_until 5 count_is displayed_count 0 || fail "the clicked notice stayed"
body="$(json_field body)"
[[ "$body" == *'&lt;span size=&quot;40000&quot; foreground=&quot;red&quot;&gt;HACKED&lt;/span&gt;女士'* ]] ||
  fail "the name reached dunst as markup: $body"
stop_relay
echo "PASS"
