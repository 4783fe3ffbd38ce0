#!/usr/bin/env bash
# Release check on a bare Debian 12, the only check that finds a missing install step: makes
# a minimal root with debootstrap, copies a clean clone of this repository in, and there
#   1. runs the play command's set-up alone, on the bare root given a session bus as every
#      desktop has, and wants none of the tests' tools from it (the packages it installed:
#      packages-play.txt), then builds the game without the tests;
#   2. runs the README's play command under Xvfb with a window manager until the wizard is
#      on screen, closes the window through the window manager, and wants exit status 0;
#   3. runs the README's test command (set-up with network; the tests themselves in a
#      network namespace of their own, so nothing in the root meets this machine's ports);
#   4. installs the built package with apt as a player would, starts a real systemd user
#      manager for a user of the root, sees the relay's unit active and /healthz answer,
#      starts the game from the desktop entry's Exec line, then removes and purges the
#      package and finds nothing of it left but the user's own data.
#
#   sudo tests/fresh_root/check.sh [--fresh] [WORK_DIR]
#
# Needs root, debootstrap and iproute2, about 5 GB and most of an hour; downloads about 1,100
# Debian packages and the npm packages. Not part of the test run. A step that passed is
# not run again when the same WORK_DIR is given. While it runs, the root holds bind mounts of
# this machine's /dev and /sys, and an interrupted run can leave them behind: never delete
# WORK_DIR by hand. The check refuses to start while anything is mounted below WORK_DIR;
# --fresh takes such mounts down first (deepest first) and then deletes what an earlier run
# left there, so every step runs again. The check deletes only with rm --one-file-system,
# and only in a WORK_DIR that was empty or made by it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
source "$here/mounts.sh"
usage() {
  echo "usage: check.sh [--fresh] [WORK_DIR]" >&2
  exit 2
}
fresh=false
work=""
for arg; do
  case "$arg" in
    --fresh) fresh=true ;;
    -*) usage ;;
    *) [ -z "$work" ] || usage; work="$arg" ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

# The work folder: new, empty, or one this check made (it says so in a file of its own), so
# that --fresh never deletes what someone else keeps there.
work="${work:-/var/tmp/dvn-fresh-root}"
mkdir -p -- "$work"
work="$(cd -- "$work" && pwd -P)"
[ "$work" != / ] || { echo "the work folder cannot be /" >&2; exit 2; }
owned="$work/.duskvaneos-fresh-root"
if [ ! -e "$owned" ] && [ -n "$(ls -A -- "$work")" ]; then
  echo "$work holds files this check did not make: give an empty or a new folder" >&2
  exit 2
fi
touch "$owned"
exec 9>"$work/.lock"
flock -n 9 || { echo "another check is running in $work" >&2; exit 2; }

leftover="$(mounts_below "$work")"
if [ -n "$leftover" ] && ! $fresh; then
  echo "mounted below $work, probably left by an interrupted run:" >&2
  sed 's/^/  /' <<<"$leftover" >&2
  echo "run again with --fresh to take them down and start afresh (never rm -rf it)" >&2
  exit 2
fi
if $fresh; then
  unmount_below "$work" || { echo "cannot take down the mounts below $work" >&2; exit 1; }
  mapfile -d '' entries < <(find "$work" -mindepth 1 -maxdepth 1 ! -name .duskvaneos-fresh-root ! -name .lock -print0)
  for entry in "${entries[@]}"; do remove_tree "$entry" || exit 1; done
fi

root="$work/root"
src=/src/duskvaneos
started=$SECONDS
log() { printf '[%s +%ds] %s\n' "$(date +%T)" "$((SECONDS - started))" "$*" | tee -a "$work/check.log"; }
fail() {
  log "FAIL: $*"
  exit 1
}
done_step() { [ -e "$work/passed-$1" ]; }
pass_step() {
  touch "$work/passed-$1"
  log "passed: $1"
}
$fresh && log "started afresh in $work"

# Whatever is mounted in the root when the check ends, how ever it ends: its own mounts,
# debootstrap's, and those made inside.
take_down() {
  unmount_below "$root" || echo "run again with --fresh before deleting $work" >&2
}
trap take_down EXIT

# Runs a command inside the root as root, with the environment a login would have; with
# `offline`, in a network namespace of its own with loopback only.
in_root() {
  local net=()
  if [ "$1" = offline ]; then
    net=(unshare --net sh -c 'ip link set lo up && exec "$@"' sh)
    shift
  fi
  "${net[@]}" chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/local/games:/usr/games "$@" 9>&-
}

# Certificate authorities this machine adds to Debian's (a proxy's, say) are trusted in the
# root too: Debian's bundle there takes them in when ca-certificates is installed, and the
# project's scripts point Node.js and npm at that bundle.
trust_local_authorities() {
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    if [ -x "$root/usr/sbin/update-ca-certificates" ]; then in_root update-ca-certificates >/dev/null; fi
  fi
}

packages_in_root() { chroot "$root" dpkg-query -W -f='${Package}\n' | wc -l; }
installed_in_root() {
  chroot "$root" dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | LC_ALL=C sort
}

if ! done_step root; then
  log "making a minimal Debian 12 root in $root"
  remove_tree "$root" || fail "cannot delete the old root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: $(tail -n 5 "$work/debootstrap.log")"
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  echo "packages in the bare root: $(packages_in_root)" >"$work/packages-bare"
  pass_step root
fi

mount -t proc proc "$root/proc"
# The control groups under /sys (for the user manager) and the devices come along; changes
# inside never reach this machine's own mounts.
for fs in sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
done
for fs in dev/shm run tmp; do
  mount -t tmpfs tmpfs "$root/$fs"
done
chmod 1777 "$root/tmp" "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"

if ! done_step clone; then
  remove_tree "$root$src" || fail "cannot delete the old clone"
  mkdir -p "$(dirname "$root$src")"
  git clone -q "$source_dir" "$root$src"
  log "cloned $(git -C "$root$src" rev-parse --short HEAD) into $src"
  pass_step clone
fi

# What a player's system must never get from the play command: the tests' own tools, among
# them a second notification service and the user bus of systemd's user manager.
never_for_playing=(
  dunst dbus-user-session chromium webkit2gtk-driver xvfb openbox wmctrl xdotool lintian
  desktop-file-utils appstream libgtest-dev googletest libcpp-httplib-dev clang nodejs npm
  python3-aiosmtpd
)

if ! done_step play-set-up; then
  trust_local_authorities
  # Every desktop has a session bus. In a root with none at all, apt would meet the one that
  # GTK's settings store (dconf) needs with dbus-user-session, and so would any GTK program's
  # install; the root gets the bus an X session starts instead, so that the play command is
  # seen to leave a player's bus as it is.
  log "a desktop's session bus first, as every player has one (network): dbus-x11"
  in_root bash -c "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dbus-x11" \
    >"$work/session-bus.log" 2>&1 || fail "apt could not install dbus-x11: $(tail -n 20 "$work/session-bus.log")"
  log "the play command's set-up alone (network): scripts/install-deps.sh --play"
  installed_in_root >"$work/packages-before-play.txt"
  in_root bash -c "cd $src && bash scripts/install-deps.sh --play" >"$work/install-play.log" 2>&1 ||
    fail "install-deps.sh --play failed: $(tail -n 20 "$work/install-play.log")"
  installed_in_root | LC_ALL=C comm -13 "$work/packages-before-play.txt" - >"$work/packages-play.txt"
  log "it installed $(wc -l <"$work/packages-play.txt") packages: $work/packages-play.txt"
  # It asked apt for the play list alone...
  in_root bash -c "cd $src && bash scripts/install-deps.sh --list play" | LC_ALL=C sort >"$work/play-list.txt"
  asked="$(sed -n 's/^Installing: //p' "$work/install-play.log" | tr ' ' '\n' | LC_ALL=C sort)"
  [ -n "$asked" ] || fail "install-deps.sh --play installed nothing in a bare root"
  beyond="$(LC_ALL=C comm -23 <(printf '%s\n' "$asked") "$work/play-list.txt" | tr '\n' ' ')"
  [ -z "$beyond" ] || fail "install-deps.sh --play asked for packages beyond its play list: $beyond"
  # ...and nothing it depends on brought a test tool with it.
  tools="$(printf '%s\n' "${never_for_playing[@]}" | LC_ALL=C sort | LC_ALL=C comm -12 - "$work/packages-play.txt" | tr '\n' ' ')"
  [ -z "$tools" ] || fail "install-deps.sh --play installed test tools: $tools"
  log "none of the tests' tools among them (${never_for_playing[*]})"
  log "the play command's build without the tests (offline): scripts/build.sh --play"
  in_root offline bash -c "cd $src && bash scripts/build.sh --play" >"$work/build-play.log" 2>&1 ||
    fail "building for playing failed: $(tail -n 20 "$work/build-play.log")"
  pass_step play-set-up
fi

if ! done_step play; then
  # Only now, so that the play command's set-up above met a bare root.
  log "a display to play on: Xvfb, a window manager and a screen grabber (network)"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    xvfb xauth openbox wmctrl python3-pil >"$work/play-display.log" 2>&1 ||
    fail "apt could not install the display: $(tail -n 20 "$work/play-display.log")"
  log "the README's play command under Xvfb with a window manager (offline)"
  cp "$here/play_in_root.sh" "$root/tmp/play_in_root.sh"
  in_root offline xvfb-run -a -s "-screen 0 1280x800x24" bash /tmp/play_in_root.sh "$src" \
    >"$work/play.log" 2>&1 || fail "playing failed: $(tail -n 20 "$work/play.log")"
  cp "$root/tmp/wizard.png" "$work/wizard.png"
  pass_step play
fi

if ! done_step test; then
  trust_local_authorities
  log "set-up (network): scripts/install-deps.sh"
  in_root bash -c "cd $src && bash scripts/install-deps.sh" >"$work/install-deps.log" 2>&1 ||
    fail "install-deps.sh failed: $(tail -n 20 "$work/install-deps.log")"
  echo "packages after the set-up: $(packages_in_root)" >"$work/packages-set-up"
  log "$(cat "$work/packages-bare"); $(cat "$work/packages-set-up")"
  log "the README's test command (offline)"
  in_root offline bash -c "cd $src && bash scripts/test.sh" >"$work/test.log" 2>&1 ||
    fail "the test command failed: $(grep -E 'Failed|failed|✘' "$work/test.log" | tail -n 20)"
  grep -q 'All test suites passed.' "$work/test.log" || fail "the test command did not say it passed"
  pass_step test
fi

if ! done_step package; then
  log "the package, installed with apt as a player would (network)"
  in_root bash -c "cd $src && cmake --build build --target package" >"$work/package-build.log" 2>&1 ||
    fail "building the package failed: $(tail -n 20 "$work/package-build.log")"
  before="$(packages_in_root)"
  in_root bash -c "cd $src && DEBIAN_FRONTEND=noninteractive apt-get install -y ./build/duskvaneos_*.deb" \
    >"$work/package-install.log" 2>&1 || fail "apt could not install the package: $(tail -n 20 "$work/package-install.log")"
  log "apt installed $(($(packages_in_root) - before)) package(s) with it"
  cp "$here/player_in_root.sh" "$root/tmp/player_in_root.sh"
  in_root offline bash /tmp/player_in_root.sh >"$work/player.log" 2>&1 ||
    fail "the installed package failed: $(tail -n 30 "$work/player.log")"
  pass_step package
fi

log "all steps passed in $work; the wizard as it stood: $work/wizard.png"
