#!/usr/bin/env bash
# Mail reader benchmark: N mails (5,000) in the outbox, as the relay names and writes them.
# Times, in a private X display with a window manager:
#   - the start: exec until the window shows the newest mail and has stopped drawing;
#   - switching mails as a notice click does (a second invocation, `duskvaneos-mail -- FILE`)
#     and as a key press in the list (Down, sent by xdotool, whose own start is counted);
#   - a 20 MB mail handed to the open window: until that invocation has its answer, and then
#     a normal one; with the reader's RSS.
# Each figure is the median over RUNS starts (the switches: over every switch of every run).
# The start's CPU time (the reader's own, user and system) is given beside it, as it depends
# far less on what else the machine is doing.
#   relay/bench/reader_bench.sh [BUILD_DIR] [RUNS] [N]
# READER_BENCH_NAMED=1 starts the reader on the newest mail's file instead of on nothing (for
# a reader that shows nothing when it is given no file). Needs cc, libx11-dev and
# libxdamage-dev (with the build's packages), Xvfb, openbox, xdotool (the tests' packages).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-$here/../../build}")"
runs="${2:-5}"
n="${3:-5000}"
reader="$build/relay/duskvaneos-mail"
[ "$n" -ge 7 ] || { echo "reader_bench.sh: N must be at least 7 (the key presses walk six rows down)" >&2; exit 2; }
[ -x "$reader" ] || { echo "reader_bench.sh: $reader is not built" >&2; exit 1; }

if [ -z "${READER_BENCH_ON_SCREEN:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session -- env READER_BENCH_ON_SCREEN=1 bash "$0" "$build" "$runs" "$n"
fi

work="$(mktemp -d /tmp/dvn-reader-bench.XXXXXX)"
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
cc -O2 -Wall -o "$work/window_watch" "$here/window_watch.c" -lX11 -lXdamage

export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 TZ=CST-8
outbox="$XDG_STATE_HOME/duskvaneos-relay/outbox"
mkdir -p "$HOME" "$outbox"

# The mails, one second apart, as the relay writes them: encoded-word headers, base64 text.
python3 - "$outbox" "$n" <<'EOF'
import base64, calendar, os, sys, time
outbox, n = sys.argv[1], int(sys.argv[2])
start = calendar.timegm((2026, 12, 1, 0, 0, 0))
def word(text):
    return "=?UTF-8?B?" + base64.b64encode(text.encode()).decode() + "?="
body = ("尊敬的用户：\n\n    这是第 {0} 封基准测试邮件。它和游戏寄出的邮件一样长短，\n"
        "    有几段缩进的文字，\n  1. 一条\n  2. 又一条\n\n暮羽科技\n") * 3
for i in range(1, n + 1):
    sent = start + i
    name = time.strftime("%Y%m%d-%H%M%S", time.gmtime(sent)) + "-%d.eml" % i
    mail = ("From: %s <noreply@duskvane.dusk>\r\nTo: <player@example.org>\r\nSubject: %s\r\n"
            "Date: %s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" % (
                word("暮羽科技"), word("第%d封：基准测试邮件" % i),
                time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(sent))))
    mail += base64.encodebytes(body.format(i).encode()).decode().replace("\n", "\r\n")
    with open(os.path.join(outbox, name), "w") as f:
        f.write(mail)
EOF
mapfile -t files < <(cd "$outbox" && ls | sort -t- -k3 -n)  # files[i-1] holds mail i
title() { echo "第$1封：基准测试邮件 - DuskvaneOS 邮件"; }

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

watch() {  # TITLE COMMAND...: "ms-to-title ms-to-drawn"
  local title="$1"
  shift
  "$work/window_watch" 90000 150 "$title" -- "$@"
}
reader_window() { xdotool search --name 'DuskvaneOS 邮件$' | head -1; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }  # user + system
close_reader() {  # PID
  wmctrl -c 'DuskvaneOS 邮件' 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill "$1" 2>/dev/null || true
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/open" && : >"$work/cpu" && : >"$work/invoke" && : >"$work/key" && : >"$work/rss"
for run in $(seq "$runs"); do
  if [ -n "${READER_BENCH_NAMED:-}" ]; then
    opened="$(watch "$(title "$n")" "$reader" "$outbox/${files[n - 1]}")"
  else
    opened="$(watch "$(title "$n")" "$reader")"
  fi
  echo "$opened" >>"$work/open"
  window="$(reader_window)"
  pid="$(xdotool getwindowpid "$window")"
  cpu_ms "$pid" >>"$work/cpu"
  # Near the top, in the middle, at the bottom: a notice click names any of them.
  for i in $((n - 2)) $((n / 2)) 3 1 $((n - 1)); do
    watch "$(title "$i")" "$reader" -- "$outbox/${files[i - 1]}" >>"$work/invoke"
  done
  # Down from the newest but one, through the next few.
  xdotool windowactivate --sync "$window"
  for i in $((n - 2)) $((n - 3)) $((n - 4)) $((n - 5)) $((n - 6)); do
    "$work/window_watch" 5000 150 "$(title "$i")" -- xdotool key --clearmodifiers Down >>"$work/key" ||
      echo "nan nan" >>"$work/key"  # a list the keys do not walk
  done
  rss_kib "$pid" >>"$work/rss"
  close_reader "$pid"
  echo "run $run: open $opened (ms to title, to drawn)" >&2
done

# A 20 MB mail, newer than the rest, handed to the open window, then a normal mail.
{
  printf 'From: a@example.org\r\nSubject: '
  head -c $((20 << 20)) /dev/zero | tr '\0' 's'
  printf '\r\nDate: Thu, 31 Dec 2026 00:00:00 +0000\r\n\r\ntext\r\n'
} >"$outbox/20261231-000000-$((n + 1)).eml"
"$reader" "$outbox/${files[n - 1]}" >"$work/reader.log" 2>&1 &
pids+=($!)
big_pid=$!
for _ in $(seq 200); do [ -n "$(reader_window)" ] && break; sleep 0.1; done
started=$(date +%s%N)
status=0
timeout 120 "$reader" -- "$outbox/20261231-000000-$((n + 1)).eml" 2>/dev/null || status=$?
big_ms=$((($(date +%s%N) - started) / 1000000))
big_rss=$(rss_kib "$big_pid")
after="$(watch "$(title 2)" "$reader" -- "$outbox/${files[1]}" || echo "failed")"
close_reader "$big_pid"

ms() { awk '{ print $'"$1"' }' "$work/$2" | median; }
echo
echo "mail reader, $n mails, medians of $runs runs (ms):"
printf '  start until the newest mail is shown:   title %s, drawn %s%s\n' "$(ms 1 open)" "$(ms 2 open)" \
  "$([ -n "${READER_BENCH_NAMED:-}" ] && echo ' (started on its file)' || true)"
printf '  CPU time of the reader by then:         %s (user and system; the rest is waiting on the X server and\n' \
  "$(median <"$work/cpu")"
printf '                                          the window manager, and on other processes when the machine is busy)\n'
printf '  switch by invocation (notice click):    title %s, drawn %s (%d switches)\n' "$(ms 1 invoke)" \
  "$(ms 2 invoke)" "$(wc -l <"$work/invoke")"
printf '  switch by key press in the list:        title %s, drawn %s (%d switches)\n' "$(ms 1 key)" "$(ms 2 key)" \
  "$(wc -l <"$work/key")"
printf '  RSS after the switches:                 %s KiB\n' "$(median <"$work/rss")"
printf '  a 20 MB mail handed to the window:      answered in %d ms (exit status %d), RSS then %s KiB\n' \
  "$big_ms" "$status" "$big_rss"
printf '  the next mail after it:                 %s\n' "$after"
