#!/usr/bin/env bash
# Builds the Debian package and checks it the way a player's machine meets it: the files it
# holds, the packages it depends on (resolved by apt against this system), its maintainer
# scripts enabling the relay's user unit inside a scratch root, and the relay started from
# the unit's own command line out of the unpacked package.
#   check_package.sh BUILD_DIR PACKAGE_VERSION     (the game's version, a dash, the revision)
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
package_version="${2:?package version}"
version="${package_version%-*}"
work="$build/tests/package-check"
root="$work/root"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
trap 'echo "FAIL: line $LINENO of $0 ended the check" >&2' ERR
relay_pid=""
trap '[ -z "$relay_pid" ] || kill -KILL "$relay_pid" 2>/dev/null || true' EXIT

unit_path=usr/lib/systemd/user/duskvaneos-relay.service
unit_link=etc/systemd/user/default.target.wants/duskvaneos-relay.service
system_unit_path=lib/systemd/system/duskvaneos-relay.service
system_settings=etc/duskvaneos-relay/relay.json

# The package, written into the scratch folder.
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch="$(dpkg --print-architecture)"
deb="$work/out/duskvaneos_${package_version}_${arch}.deb"
[ -f "$deb" ] || fail "cpack wrote no $(basename "$deb"): $(ls "$work/out")"
echo "built $(basename "$deb")"

# Its files: the game, the relay and its mail reader, the desktop's files and the relay's
# unit, owned by root,
# and nothing else under /usr/bin or outside the folders a package may fill.
dpkg-deb -c "$deb" >"$work/contents"
awk '$2 != "root/root" { print "  " $2 " " $6 }' "$work/contents" >"$work/not-root"
[ ! -s "$work/not-root" ] || fail "files not owned by root/root:
$(cat "$work/not-root")"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" | sort >"$work/files"
for path in usr/games/duskvaneos usr/bin/duskvaneos-relay usr/bin/duskvaneos-mail \
            usr/share/man/man6/duskvaneos.6.gz usr/share/man/man1/duskvaneos-relay.1.gz \
            usr/share/man/man1/duskvaneos-mail.1.gz \
            usr/share/doc/duskvaneos/copyright usr/share/doc/duskvaneos/changelog.Debian.gz \
            usr/share/applications/com.duskvaneos.app.desktop usr/share/applications/com.duskvaneos.mail.desktop \
            usr/share/metainfo/com.duskvaneos.app.metainfo.xml \
            usr/share/icons/hicolor/64x64/apps/com.duskvaneos.app.png \
            "$unit_path" "$system_unit_path" "$system_settings"; do
  grep -qx "$path" "$work/files" || fail "the package lacks /$path"
done
entries="$(grep '^usr/share/applications/' "$work/files" | tr '\n' ' ' || true)"
[ "$entries" = "usr/share/applications/com.duskvaneos.app.desktop usr/share/applications/com.duskvaneos.mail.desktop " ] ||
  fail "the menu entries should be the game's and the mail reader's, not: $entries"
programs="$(grep '^usr/bin/' "$work/files" | tr '\n' ' ' || true)"
[ "$programs" = "usr/bin/duskvaneos-mail usr/bin/duskvaneos-relay " ] ||
  fail "/usr/bin should hold the relay and the mail reader only, not: $programs"
games="$(grep '^usr/games/' "$work/files" | tr '\n' ' ' || true)"
[ "$games" = "usr/games/duskvaneos " ] || fail "/usr/games should hold the game only, not: $games"
strays="$(grep -Ev "^(usr/(bin|games|share|lib/systemd/user)/|$system_unit_path\$|$system_settings\$)" "$work/files" || true)"
[ -z "$strays" ] || fail "files outside /usr/bin, /usr/games, /usr/share, /usr/lib/systemd/user and the system unit with its settings (/usr/local, build paths?):
$strays"

# The system unit's settings are the administrator's: dpkg keeps their changes on upgrades.
[ "$(dpkg-deb --info "$deb" conffiles)" = "/$system_settings" ] ||
  fail "the package should list /$system_settings as its one configuration file"

# Its control fields; Depends from dpkg-shlibdeps plus what the libraries do not name.
field() { dpkg-deb -f "$deb" "$1"; }
for check in "Package duskvaneos" "Version $package_version" "Architecture $arch" "Section games"; do
  set -- $check
  [ "$(field "$1")" = "$2" ] || fail "$1 is '$(field "$1")', not '$2'"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
depends="$(field Depends)"
echo "Depends: $depends"
names=" $(echo "$depends" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | tr '\n' ' ') "
for wanted in 'libwebkit2gtk-4\.1-0' 'libgtk-3-0' 'libcurl[34](-gnutls|-nss)?' 'libsqlite3-0' 'libbrotli1' \
              'libgmime-3\.0-0' 'libglib2\.0-0' 'fonts-unifont' 'gstreamer1\.0-plugins-base' 'gstreamer1\.0-plugins-good'; do
  echo "$names" | grep -Eq " $wanted " || fail "Depends names no $wanted"
done

# As Debian would ship it: lintian finds no error and no warning (what it overrides, the
# package says why, in /usr/share/lintian/overrides/duskvaneos).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian finds fault with the package"; }
  echo "lintian: no errors or warnings"
else
  echo "lintian not installed: the package is not checked against Debian's policy"
fi

# The dependencies resolve on this system: apt plans the install of the local file without
# doing it (as root, dpkg --dry-run -i would not check them at all before unpacking).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt cannot install the package's dependencies"; }
grep -q '^Inst duskvaneos \|^duskvaneos is already the newest' "$work/apt.log" ||
  { cat "$work/apt.log" >&2; fail "apt's plan does not install duskvaneos"; }

# Unpacked into a scratch root; the shipped programs carry no debugging information.
dpkg-deb -x "$deb" "$root"
for program in games/duskvaneos bin/duskvaneos-relay bin/duskvaneos-mail; do
  if readelf -S --wide "$root/usr/$program" | grep -Eq '\.(debug_[a-z]+|symtab) '; then
    fail "/usr/$program is not stripped"
  fi
done
# The reader's menu entry opens the reader; .eml files stay with the desktop's mail program.
grep -qx 'Exec=duskvaneos-mail' "$root/usr/share/applications/com.duskvaneos.mail.desktop" ||
  fail "the reader's menu entry does not start duskvaneos-mail"
! grep -q '^MimeType' "$root/usr/share/applications/com.duskvaneos.mail.desktop" ||
  fail "the reader's menu entry claims file types: .eml files are the desktop's mail program's"
for program in duskvaneos-relay duskvaneos-mail; do
  said="$("$root/usr/bin/$program" --version)"
  [ "$said" = "$program $version" ] || fail "the packaged $program says '$said', the package is $version"
done
# Mails are announced on the desktop, where some notification server is wanted.
echo " $(field Recommends | tr ',|' '  ') " | grep -q ' notification-daemon ' ||
  fail "Recommends names no notification-daemon"

# The maintainer scripts, run against the scratch root with the variables dpkg sets for
# them (DPKG_ROOT as for an install into another root): configuring enables the unit for
# all users, a removal keeps that and purging takes it back.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no executable $script"
done
maintscript() { DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=duskvaneos DPKG_MAINTSCRIPT_NAME="$1" "$work/control/$@"; }
real_link_before="$([ -L "/$unit_link" ] && echo yes || echo no)"
maintscript postinst configure >"$work/postinst.log" 2>&1 ||
  { cat "$work/postinst.log" >&2; fail "postinst configure failed"; }
[ "$(readlink "$root/$unit_link" || true)" = "/$unit_path" ] ||
  fail "postinst did not enable the relay for all users (no /$unit_link -> /$unit_path)"
if [ "$real_link_before" = no ] && [ -L "/$unit_link" ]; then
  rm -f "/$unit_link"
  fail "postinst enabled the unit on this system instead of the scratch root"
fi
maintscript prerm remove || fail "prerm remove failed"
maintscript postrm remove || fail "postrm remove failed"
[ -L "$root/$unit_link" ] || fail "a plain removal should keep the relay's enablement"
maintscript postrm purge || fail "postrm purge failed"
[ ! -e "$root/$unit_link" ] && [ ! -L "$root/$unit_link" ] || fail "purging left /$unit_link behind"

unit="$root/$unit_path"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
[ "$(grep -c '^ExecStart=' "$unit")" -eq 1 ] || fail "the unit should have one ExecStart="
case "$exec_start" in
  /usr/bin/duskvaneos-relay | "/usr/bin/duskvaneos-relay "*) ;;
  *) fail "ExecStart= does not run /usr/bin/duskvaneos-relay: $exec_start" ;;
esac
grep -q '^WantedBy=default.target$' "$unit" || fail "the unit is not wanted by default.target"
grep -q '^Restart=on-failure$' "$unit" || fail "the unit does not restart the relay on failure"
grep -q '^RestartPreventExitStatus=78$' "$unit" || fail "the unit restarts a relay that refused its settings (status 78)"

# The unit as systemd reads it, where the tool is here: any complaint about it fails. The
# program path points into the scratch root, which is all verify needs of it. verify also
# loads the machine's other user units, whose complaints are not ours: their socket paths
# under the runtime folder must fit the 108-byte limit, hence a short one of its own.
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/verify"
  runtime="$(mktemp -d /tmp/dvn-verify.XXXXXX)"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/verify/duskvaneos-relay.service"
  verified=0
  XDG_RUNTIME_DIR="$runtime" systemd-analyze --user --man=no verify \
    "$work/verify/duskvaneos-relay.service" >"$work/verify.log" 2>&1 || verified=$?
  rm -rf "$runtime"
  if [ "$verified" -ne 0 ] || grep -q 'duskvaneos' "$work/verify.log"; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify finds fault with the unit"
  fi
  echo "systemd-analyze verify: the unit is clean"
else
  echo "systemd-analyze not installed: the unit's syntax is not verified"
fi

# The relay as the user manager starts it: the unit's command from the scratch root, its
# Environment= with %S, %E and %h filled in for a scratch home, and port 0 so the system
# picks a free one (the relay logs which).
home="$work/home"
state="$home/.local/state"
mkdir -p "$home"
relay_env=(PATH=/usr/bin:/bin HOME="$home" XDG_STATE_HOME="$state" XDG_CONFIG_HOME="$home/.config")
while read -r assignment; do
  for word in $assignment; do
    case "$word" in *%[!SEh%]*) fail "unhandled specifier in Environment=$word" ;; esac
    word="${word//%S/$state}"
    word="${word//%E/$home/.config}"
    word="${word//%h/$home}"
    relay_env+=("${word//%%/%}")
  done
done < <(sed -n 's/^Environment=//p' "$unit")
relay_env+=(DUSKVANE_RELAY_PORT=0)
read -r -a command <<<"$exec_start"
command[0]="$root${command[0]}"
env -i "${relay_env[@]}" "${command[@]}" 2>"$work/relay.log" &
relay_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/relay.log")"
  [ -n "$port" ] && break
  kill -0 "$relay_pid" 2>/dev/null || { cat "$work/relay.log" >&2; fail "the relay exited on start"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/relay.log" >&2; fail "the relay did not start listening"; }
url="http://127.0.0.1:$port/send-email"

curl -sS -X OPTIONS -o /dev/null -D "$work/preflight.txt" -H 'Origin: duskvaneos://app' \
  -H 'Access-Control-Request-Method: POST' -H 'Access-Control-Request-Headers: content-type' "$url" ||
  fail "no answer from the relay at $url"
grep -qi '^access-control-allow-origin: duskvaneos://app' "$work/preflight.txt" ||
  { cat "$work/preflight.txt" >&2; fail "the relay does not allow the game's origin"; }
answer="$(curl -sS -X POST -H 'Origin: duskvaneos://app' -H 'Content-Type: application/json' \
  --data '{"to":"player@example.org","scenario":1,"name":"","sex":""}' "$url")" ||
  fail "the relay did not answer the scenario 1 request"
echo "$answer" | grep -Eq '"success": *true' && echo "$answer" | grep -Eq '"verificationCode": *"[^"]+"' ||
  fail "scenario 1 was not accepted: $answer"

# The mail lands in the outbox the README names, ~/.local/state/duskvaneos-relay/outbox.
outbox="$state/duskvaneos-relay/outbox"
mail=""
for _ in $(seq 100); do
  mail="$(find "$outbox" -name '*.eml' 2>/dev/null | head -n 1 || true)"
  [ -n "$mail" ] && break
  sleep 0.1
done
[ -n "$mail" ] || { cat "$work/relay.log" >&2; fail "no .eml in $outbox"; }
grep -q '^To:.*player@example\.org' "$mail" || fail "the outbox mail is not addressed to the player: $mail"

kill -TERM "$relay_pid"
status=0
for _ in $(seq 100); do
  kill -0 "$relay_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$relay_pid" 2>/dev/null && fail "the relay did not stop within 10 s of SIGTERM"
wait "$relay_pid" || status=$?
relay_pid=""
[ "$status" -eq 0 ] || { cat "$work/relay.log" >&2; fail "the relay exited $status on SIGTERM"; }
echo "the relay answered on port $port, wrote $(basename "$mail") and stopped cleanly"

# The system unit for public servers: locked down as systemd-analyze rates it (at most 2.0,
# lower is safer), not enabled by the package.
system_unit="$root/$system_unit_path"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/duskvaneos-relay.service" ] ||
  fail "the package enabled the system unit"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze security --offline=yes --no-pager "$system_unit" >"$work/security.log" 2>&1 || true
  exposure="$(sed -n 's/.*Overall exposure level for duskvaneos-relay.service: \([0-9.]*\).*/\1/p' "$work/security.log")"
  [ -n "$exposure" ] || { cat "$work/security.log" >&2; fail "systemd-analyze security gave no rating"; }
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the system unit's exposure is $exposure, above 2.0"
  echo "systemd-analyze security: the system unit's exposure is $exposure"
else
  echo "systemd-analyze not installed: the system unit's exposure is not rated"
fi

# It is not started again and again: not after refusing its settings (status 78), and not
# past a start limit a restart every RestartSec= can reach. It may open a file for each
# connection the relay allows.
grep -q '^RestartPreventExitStatus=78$' "$system_unit" ||
  fail "the system unit restarts a relay that refused its settings (status 78)"
interval="$(sed -n 's/^StartLimitIntervalSec=\([0-9]*\)$/\1/p' "$system_unit")"
burst="$(sed -n 's/^StartLimitBurst=\([0-9]*\)$/\1/p' "$system_unit")"
restart_sec="$(sed -n 's/^RestartSec=\([0-9]*\)s$/\1/p' "$system_unit")"
[ -n "$interval" ] && [ -n "$burst" ] && [ -n "$restart_sec" ] && [ $((burst * restart_sec)) -lt "$interval" ] ||
  fail "the system unit's start limit ($burst starts in ${interval}s, one every ${restart_sec}s) is never reached"
nofile="$(sed -n 's/^LimitNOFILE=\([0-9]*\)$/\1/p' "$system_unit")"
[ -n "$nofile" ] && [ "$nofile" -ge 1024 ] || fail "the system unit sets no LimitNOFILE= of 1024 or more"

# Its command with its settings as systemd would run it: the program and its settings file
# from the scratch root, %S as a scratch /var/lib. As shipped (no mail server set) it must
# refuse to start rather than keep the public's mails in a folder; with the administrator's
# SMTP server it serves the page.
exec_start="$(sed -n 's/^ExecStart=//p' "$system_unit")"
[ "$exec_start" = "/usr/bin/duskvaneos-relay --config /$system_settings" ] ||
  fail "the system unit runs '$exec_start'"
state="$work/var-lib"
system_env=(PATH=/usr/bin:/bin)
while read -r assignment; do
  case "$assignment" in *%[!S%]*) fail "unhandled specifier in Environment=$assignment" ;; esac
  assignment="${assignment//%S/$state}"
  system_env+=("${assignment//%%/%}")
done < <(sed -n 's/^Environment=//p' "$system_unit")
mkdir -p "$state/duskvaneos-relay"
system_command=("$root/usr/bin/duskvaneos-relay" --config "$root/$system_settings")
status=0
env -i "${system_env[@]}" DUSKVANE_RELAY_PORT=0 "${system_command[@]}" 2>"$work/system-relay.log" || status=$?
[ "$status" -eq 78 ] && grep -q 'not starting: behind a proxy (trusted_proxies) with no SMTP server' "$work/system-relay.log" ||
  { cat "$work/system-relay.log" >&2; fail "the shipped settings should refuse to start without a mail server (status $status)"; }
env -i "${system_env[@]}" DUSKVANE_RELAY_PORT=0 DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:9 \
  "${system_command[@]}" 2>"$work/system-relay.log" &
relay_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/system-relay.log")"
  [ -n "$port" ] && break
  kill -0 "$relay_pid" 2>/dev/null || { cat "$work/system-relay.log" >&2; fail "the system relay exited on start"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/system-relay.log" >&2; fail "the system relay did not start listening"; }
[ "$(curl -sS -o /dev/null -w '%{http_code} %{content_type}' "http://127.0.0.1:$port/")" = "200 text/html; charset=utf-8" ] ||
  fail "the system relay does not serve the page"
[ -f "$state/duskvaneos-relay/queue.sqlite3" ] || fail "the system relay keeps its queue elsewhere than its state folder"
kill -TERM "$relay_pid"
status=0
wait "$relay_pid" || status=$?
relay_pid=""
[ "$status" -eq 0 ] || { cat "$work/system-relay.log" >&2; fail "the system relay exited $status on SIGTERM"; }
echo "the system unit's relay refused to start without a mail server, then served the page from its state folder"
echo "package checks passed"
