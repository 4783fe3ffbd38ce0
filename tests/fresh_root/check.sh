#!/usr/bin/env bash
# Release check on a bare Debian 12, the only check that finds a missing install step: makes
# a minimal root with debootstrap, copies a clean clone of this repository in, and there
#   1. runs the README's test command (set-up with network; the tests themselves in a
#      network namespace of their own, so nothing in the root meets this machine's ports);
#   2. runs the README's play command under Xvfb with a window manager until the wizard is
#      on screen, closes the window through the window manager, and wants exit status 0;
#   3. installs the built package with apt as a player would, starts a real systemd user
#      manager for a user of the root, sees the relay's unit active and /healthz answer,
#      starts the game from the desktop entry's Exec line, then removes and purges the
#      package and finds nothing of it left but the user's own data.
#
#   sudo tests/fresh_root/check.sh [WORK_DIR]
#
# Needs root, debootstrap and iproute2, about 5 GB and most of an hour; downloads about 1,100
# Debian packages and the npm packages. Not part of the test run. A step that passed is
# not run again when the same WORK_DIR is given (delete WORK_DIR to start afresh).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
work="$(mkdir -p "${1:-/var/tmp/dvn-fresh-root}" && cd "${1:-/var/tmp/dvn-fresh-root}" && pwd)"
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

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap unmount_all EXIT

# Runs a command inside the root as root, with the environment a login would have; with
# `offline`, in a network namespace of its own with loopback only.
in_root() {
  local net=()
  if [ "$1" = offline ]; then
    net=(unshare --net sh -c 'ip link set lo up && exec "$@"' sh)
    shift
  fi
  local authorities=()
  if [ -f "$root/etc/ssl/certs/ca-certificates.crt" ]; then
    authorities=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
  fi
  "${net[@]}" chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb "${authorities[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/local/games:/usr/games "$@"
}

# Certificate authorities this machine adds to Debian's (a proxy's, say) are trusted in the
# root too, and by npm there, which reads no system store of its own accord.
trust_local_authorities() {
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    if [ -x "$root/usr/sbin/update-ca-certificates" ]; then in_root update-ca-certificates >/dev/null; fi
  fi
}

packages_in_root() { chroot "$root" dpkg-query -W -f='${Package}\n' | wc -l; }

if ! done_step root; then
  log "making a minimal Debian 12 root in $root"
  rm -rf "$root"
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
mounted+=("$root/proc")
# The control groups under /sys (for the user manager) and the devices come along; changes
# inside never reach this machine's own mounts.
for fs in sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
  mounted+=("$root/$fs")
done
for fs in dev/shm run tmp; do
  mount -t tmpfs tmpfs "$root/$fs"
  mounted+=("$root/$fs")
done
chmod 1777 "$root/tmp" "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"

if ! done_step clone; then
  rm -rf "$root$src"
  mkdir -p "$(dirname "$root$src")"
  git clone -q "$source_dir" "$root$src"
  log "cloned $(git -C "$root$src" rev-parse --short HEAD) into $src"
  pass_step clone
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

if ! done_step play; then
  log "the README's play command under Xvfb with a window manager (offline)"
  cp "$(dirname "$0")/play_in_root.sh" "$root/tmp/play_in_root.sh"
  in_root offline xvfb-run -a -s "-screen 0 1280x800x24" bash /tmp/play_in_root.sh "$src" \
    >"$work/play.log" 2>&1 || fail "playing failed: $(tail -n 20 "$work/play.log")"
  cp "$root/tmp/wizard.png" "$work/wizard.png"
  pass_step play
fi

if ! done_step package; then
  log "the package, installed with apt as a player would (network)"
  in_root bash -c "cd $src && cmake --build build --target package" >"$work/package-build.log" 2>&1 ||
    fail "building the package failed: $(tail -n 20 "$work/package-build.log")"
  before="$(packages_in_root)"
  in_root bash -c "cd $src && DEBIAN_FRONTEND=noninteractive apt-get install -y ./build/duskvaneos_*.deb" \
    >"$work/package-install.log" 2>&1 || fail "apt could not install the package: $(tail -n 20 "$work/package-install.log")"
  log "apt installed $(($(packages_in_root) - before)) package(s) with it"
  cp "$(dirname "$0")/player_in_root.sh" "$root/tmp/player_in_root.sh"
  in_root offline bash /tmp/player_in_root.sh >"$work/player.log" 2>&1 ||
    fail "the installed package failed: $(tail -n 30 "$work/player.log")"
  pass_step package
fi

log "all steps passed in $work; the wizard as it stood: $work/wizard.png"
