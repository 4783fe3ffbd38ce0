#!/bin/bash
# The reader's real window under Xvfb with a window manager: found by its title, taking
# later invocations into the same window, refusing a file from outside the outbox and one too
# big to read, following the folder as mails come and go, handing a mail to the desktop's
# mail program, opening on the newest mail when given none, speaking the language of its
# environment, and starting without a session bus.
#   window_test.sh PATH/TO/duskvaneos-mail PATH/TO/com.duskvaneos.mail.desktop
set -euo pipefail

reader=$(realpath "$1")
entry=$(realpath "$2")
# A private X screen and session bus: nothing else on the machine answers for the reader.
if [ -z "${READER_TEST_ON_SCREEN:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session -- env READER_TEST_ON_SCREEN=1 bash "$0" "$reader" "$entry" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "windows:" >&2
  titles >&2 || true
  exit 1
}

export HOME=$work/home XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1 TZ=CST-8
# The game's own language, whatever the developer's.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=zh_CN.UTF-8
outbox=$XDG_STATE_HOME/duskvaneos-relay/outbox
mkdir -p "$HOME" "$outbox" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"

# A mail as the relay writes it: encoded-word subject, base64 UTF-8 text.
write_mail() {  # PATH SUBJECT
  {
    printf 'From: =?UTF-8?B?%s?= <noreply@duskvane.dusk>\r\n' "$(printf '暮羽科技' | base64 -w0)"
    printf 'To: <player@example.org>\r\nSubject: =?UTF-8?B?%s?=\r\n' "$(printf '%s' "$2" | base64 -w0)"
    printf 'Date: Tue, 15 Dec 2026 11:40:00 +0000\r\nMIME-Version: 1.0\r\n'
    printf 'Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n'
    printf '您好：\n\n  1. 第一条\n' | base64
  } >"$1.part"
  mv "$1.part" "$1"
}

# The desktop's program for mails, a stand-in that notes the file it was handed.
cat >"$work/mail-program" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >"$work/handed.part" && mv "$work/handed.part" "$work/handed"
EOF
chmod +x "$work/mail-program"
cat >"$XDG_DATA_HOME/applications/duskvane-test-mail.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test Mail
Exec=$work/mail-program %f
MimeType=message/rfc822;
EOF
printf '[Default Applications]\nmessage/rfc822=duskvane-test-mail.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

titles() { wmctrl -l | sed -E 's/^[^ ]+ +[^ ]+ +[^ ]+ //'; }
reader_windows() { titles | grep -c 'DuskvaneOS 邮件$' || true; }
wait_for() {  # DESCRIPTION COMMAND...
  local what=$1
  shift
  for _ in $(seq 150); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}
titled() { titles | grep -Fxq -- "$1"; }

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { wmctrl -m >/dev/null 2>&1; }
wait_for "the window manager did not start" wm_ready

write_mail "$outbox/20261215-114000-1.eml" "第一封：验证码"
write_mail "$outbox/20261215-114001-2.eml" "第二封 <b>&amp;</b>"

"$reader" "$outbox/20261215-114000-1.eml" >"$work/reader.log" 2>&1 &
first=$!
pids+=("$first")
wait_for "no window for the first mail" titled "第一封：验证码 - DuskvaneOS 邮件"

# A second invocation, started as the relay starts it on a notification click: same window,
# other mail.
DUSKVANE_RELAY_OUTBOX_DIR=$outbox timeout 20 "$reader" -- "$outbox/20261215-114001-2.eml" ||
  fail "the second invocation failed"
wait_for "the window did not switch to the second mail" titled "第二封 <b>&amp;</b> - DuskvaneOS 邮件"
[ "$(reader_windows)" -eq 1 ] || fail "more than one reader window"
kill -0 "$first" || fail "the first reader exited"

# Refused: nothing shown, and the refusal in the invoker's terminal names the outbox.
write_mail "$work/outside.eml" "外面的邮件"
status=0
timeout 20 "$reader" "$work/outside.eml" 2>"$work/refused.err" || status=$?
[ "$status" -eq 1 ] || fail "a file outside the outbox was not refused (exit $status)"
grep -Fq "它不在邮件文件夹里" "$work/refused.err" || fail "no reason given: $(cat "$work/refused.err")"
grep -Fq "只打开邮件文件夹 $outbox 里的 .eml 邮件" "$work/refused.err" || fail "the outbox is not named"
wait_for "the refused mail left a mail shown" titled "DuskvaneOS 邮件"
titles | grep -Fq "外面的邮件" && fail "the refused mail was shown"
[ "$(reader_windows)" -eq 1 ] || fail "more than one reader window"

# A mail that cannot be read: its error instead, and the window carries on.
printf 'From: a@example.org\r\nContent-Type: text/html\r\n\r\n<p>only html</p>\r\n' >"$outbox/20261215-114003-4.eml"
status=0
timeout 20 "$reader" "$outbox/20261215-114003-4.eml" 2>"$work/unreadable.err" || status=$?
[ "$status" -eq 1 ] || fail "an unreadable mail was not reported (exit $status)"
grep -Fq "无法读取这封邮件（$outbox/20261215-114003-4.eml）" "$work/unreadable.err" || fail "$(cat "$work/unreadable.err")"
kill -0 "$first" || fail "the reader ended on an unreadable mail"
titled "DuskvaneOS 邮件" || fail "a mail is shown for the unreadable one"

# A 20 MB mail is refused from its size, and the window goes on answering: the next
# invocation, which waits on it over the bus, switches mails as before.
{
  printf 'From: a@example.org\r\nSubject: '
  head -c $((20 << 20)) /dev/zero | tr '\0' 's'
  printf '\r\n\r\ntext\r\n'
} >"$outbox/20261215-114004-5.eml"
status=0
timeout 20 "$reader" "$outbox/20261215-114004-5.eml" 2>"$work/big.err" || status=$?
[ "$status" -eq 1 ] || fail "a 20 MB mail was not refused (exit $status)"
grep -Fq "无法打开 $outbox/20261215-114004-5.eml：它有 20.0 MB，超过了 1 MB 的上限。" "$work/big.err" ||
  fail "the refusal does not say why: $(head -c 300 "$work/big.err")"
timeout 20 "$reader" "$outbox/20261215-114001-2.eml" || fail "the reader did not answer after the 20 MB mail"
wait_for "the window did not switch after the 20 MB mail" titled "第二封 <b>&amp;</b> - DuskvaneOS 邮件"

# The folder is followed: a new mail can be opened, and the shown mail going away is seen.
write_mail "$outbox/20261215-114002-3.eml" "第三封"
timeout 20 "$reader" "$outbox/20261215-114002-3.eml" || fail "the third mail was not opened"
wait_for "the window did not switch to the third mail" titled "第三封 - DuskvaneOS 邮件"
rm "$outbox/20261215-114002-3.eml"
wait_for "the removed mail is still shown" titled "DuskvaneOS 邮件"

# The list follows the folder row by row: a mail that arrives unannounced goes on top, one
# removed drops out, and the arrow keys walk the list as it now is.
timeout 20 "$reader" "$outbox/20261215-114000-1.eml"
wait_for "the window did not switch back to the first mail" titled "第一封：验证码 - DuskvaneOS 邮件"
rm "$outbox/20261215-114003-4.eml"
write_mail "$outbox/20261215-114008-8.eml" "第八封"
window=$(xdotool search --name '^第一封：验证码 - DuskvaneOS 邮件$' | head -1)
press() { xdotool windowactivate --sync "$window" key --clearmodifiers "$1"; }
press_until() {  # KEY TITLE: the key again until the window has the title (the list may lag)
  press "$1"
  sleep 0.2
  titled "$2"
}
wait_for "the mail that arrived is not on top of the list" press_until Home "第八封 - DuskvaneOS 邮件"
press Down  # the 20 MB mail: refused, nothing shown
wait_for "the 20 MB mail's row showed a mail" titled "DuskvaneOS 邮件"
press Down  # the removed mail's row is gone
wait_for "the row below is not the second mail" titled "第二封 <b>&amp;</b> - DuskvaneOS 邮件"

# Handed over the bus, as a notice's click hands a mail to the running reader: the same
# mails, the same refusals.
open_over_bus() {
  gdbus call --session --dest com.duskvaneos.mail --object-path /com/duskvaneos/mail \
    --method org.freedesktop.Application.Open "['file://$1']" '{}' >/dev/null
}
open_over_bus "$outbox/20261215-114001-2.eml" || fail "the reader did not take a mail over the bus"
wait_for "the window did not switch to the mail handed over the bus" titled "第二封 <b>&amp;</b> - DuskvaneOS 邮件"
open_over_bus "$work/outside.eml" || fail "the reader did not answer for a file outside the outbox"
wait_for "a file outside the outbox was shown when handed over the bus" titled "DuskvaneOS 邮件"

# Ctrl+O hands the shown mail to the desktop's mail program.
timeout 20 "$reader" "$outbox/20261215-114000-1.eml"
wait_for "the window did not switch back to the first mail" titled "第一封：验证码 - DuskvaneOS 邮件"
window=$(xdotool search --name '^第一封：验证码 - DuskvaneOS 邮件$' | head -1)
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+o
wait_for "the mail program was not started" test -f "$work/handed"
[ "$(cat "$work/handed")" = "$outbox/20261215-114000-1.eml" ] || fail "handed $(cat "$work/handed")"

# Closing the window ends the program.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+w
wait_for "the reader did not exit when its window closed" bash -c "! kill -0 $first 2>/dev/null"

# Started from the menu, with no mail named: the newest is shown. The command is the menu
# entry's own Exec line, run with this build's reader first on the PATH.
exec_line="$(sed -n 's/^Exec=//p' "$entry" | head -n 1)"
[ "$exec_line" = duskvaneos-mail ] || fail "the menu entry runs $exec_line"
PATH="$(dirname "$reader"):$PATH" $exec_line >"$work/menu.log" 2>&1 &
menu=$!
pids+=("$menu")
wait_for "the newest mail is not shown when none is named" titled "第八封 - DuskvaneOS 邮件"
window=$(xdotool search --name '^第八封 - DuskvaneOS 邮件$' | head -1)
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+w
wait_for "the reader did not exit when its window closed" bash -c "! kill -0 $menu 2>/dev/null"

# The window speaks the language of the environment it was started in; none of these
# locales need exist here.
for language in "LANG=zh_TW.UTF-8|DuskvaneOS 郵件" "LANG=zh_HK|DuskvaneOS 郵件" "LANG=en_US.UTF-8|DuskvaneOS Mail" \
                "LANG=C|DuskvaneOS Mail" "LANGUAGE=zh_TW:en|DuskvaneOS 郵件"; do
  setting=${language%%|*} suffix=${language#*|}
  env "$setting" "$reader" "$outbox/20261215-114008-8.eml" >"$work/language.log" 2>&1 &
  started=$!
  pids+=("$started")
  wait_for "no window titled in $suffix for $setting" titled "第八封 - $suffix"
  kill "$started"
  wait "$started" || true
done

# Without a session bus the reader still opens its window, on its own.
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus "$reader" "$outbox/20261215-114001-2.eml" \
  >"$work/no-bus.log" 2>&1 &
pids+=($!)
wait_for "no window without a session bus" titled "第二封 <b>&amp;</b> - DuskvaneOS 邮件"
echo "window test passed"
