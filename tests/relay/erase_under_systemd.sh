#!/usr/bin/env bash
# The README's command for erasing an address from the system unit's relay, taken from the
# README itself and run under a real systemd system manager (with its D-Bus system bus) of
# the test's own: the dynamic user erases the address from a state folder the relay filled,
# the address read from standard input reaches neither the manager's log nor the output,
# and the state folder is left 0700 and the dynamic user's.
#   erase_under_systemd.sh BUILD_DIR
# The manager runs as PID 1 of private PID, mount and cgroup namespaces, with a scratch /run,
# /var/lib and log, and only the few units of its own folder; its cgroups are a unified
# hierarchy of their own below a group the test makes and removes, so nothing of the
# machine's cgroup set-up changes (a manager given the machine's /sys/fs/cgroup would
# remount it read-only). That needs root and a unified hierarchy (/sys/fs/cgroup itself or
# /sys/fs/cgroup/unified). Elsewhere the test is skipped (exit 77).
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
systemd_binary=/lib/systemd/systemd
for tool in systemd-run unshare nsenter dbus-daemon curl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: needs $tool"; exit 77; }
done
if [ "$(id -u)" -ne 0 ] || [ ! -x "$systemd_binary" ] || [ ! -f /lib/systemd/system/dbus.service ]; then
  echo "SKIP: needs root, systemd and the D-Bus system bus's units"
  exit 77
fi
unified=""
for candidate in /sys/fs/cgroup /sys/fs/cgroup/unified; do
  [ "$(stat -f -c %T "$candidate" 2>/dev/null)" = cgroup2fs ] && unified="$candidate" && break
done
[ -n "$unified" ] || { echo "SKIP: no unified cgroup hierarchy"; exit 77; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
WORK="$(mktemp -d /tmp/dvn-erase.XXXXXX)"
group="$unified/$(basename "$WORK")"
manager=""
unshare_pid=""
relay_pid=""
cleanup() {
  [ -z "$relay_pid" ] || kill -KILL "$relay_pid" 2>/dev/null || true
  # SIGTERM would only make the manager execute itself again; killing the namespace's PID 1
  # ends everything in it.
  [ -z "$manager" ] || kill -KILL "$manager" 2>/dev/null || true
  [ -z "$unshare_pid" ] || wait "$unshare_pid" 2>/dev/null || true
  # Its groups, emptied, deepest first.
  if [ -d "$group" ]; then
    for _ in $(seq 50); do
      find "$group" -depth -type d -exec rmdir {} + 2>/dev/null || true
      [ -d "$group" ] || break
      sleep 0.1
    done
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
wait_until() {
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

address=stranger@example.org

# The README's command: the lines from the one starting systemd-run to the end of its
# continuation lines.
readme_command="$(awk '/^    .*systemd-run/ { on = 1 } on { print } on && !/\\$/ { exit }' "$source_dir/README.md" |
  sed 's/^ *//; s/\\$//' | tr '\n' ' ')"
[ -n "$readme_command" ] || fail "the README holds no systemd-run command"
case "$readme_command" in *"--erase $address"*) fail "the README's command has the address on its command line" ;; esac
case "$readme_command" in "echo $address | sudo systemd-run "*) ;; *) fail "the README's command reads no address from standard input: $readme_command" ;; esac
for needed in --description= "-p StateDirectoryMode=0700" "-p DynamicUser=yes"; do
  case "$readme_command" in *"$needed"*) ;; *) fail "the README's command lacks $needed" ;; esac
done
# As root already; the program and the settings file of this build and checkout.
command="${readme_command/ sudo / }"
command="${command//\/usr\/bin\/duskvaneos-relay/$BUILD/relay/duskvaneos-relay}"
command="${command//\/etc\/duskvaneos-relay\/relay.json/$source_dir/relay/systemd/system/relay.json}"
echo "the README's command, as run: $command"

# The state folder as the service left it: mails to the address and to another one, in the
# queue and in the outbox, made by the relay itself. Then as an older systemd left it, 0755.
varlib="$WORK/var-lib"
state="$varlib/private/duskvaneos-relay"
mkdir -p "$state"
port_file="$WORK/relay.log"
env -i PATH=/usr/bin:/bin DUSKVANE_RELAY_DATA_DIR="$state" DUSKVANE_RELAY_PORT=0 DUSKVANE_RELAY_ANNOUNCE=0 \
  "$BUILD/relay/duskvaneos-relay" 2>"$port_file" &
relay_pid=$!
listening() { grep -q 'listening on http://127\.0\.0\.1:' "$port_file"; }
wait_until 10 listening || fail "the relay did not start: $(cat "$port_file")"
port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$port_file")"
for mail in "$address 3" "$address 2" "friend@example.org 3"; do
  set -- $mail
  [ "$(curl -sS -o /dev/null -w '%{http_code}' -H 'Origin: duskvaneos://app' -H 'Content-Type: application/json' \
      --data "{\"to\":\"$1\",\"scenario\":$2,\"name\":\"\",\"sex\":\"\"}" "http://127.0.0.1:$port/send-email")" = 200 ] ||
    fail "the relay did not take a mail"
done
delivered() { [ "$(ls "$state/outbox" 2>/dev/null | grep -c '\.eml$')" -eq 3 ]; }
wait_until 10 delivered || fail "the relay did not write the mails: $(cat "$port_file")"
kill -TERM "$relay_pid"
wait "$relay_pid" || fail "the relay did not stop cleanly"
relay_pid=""
ln -s private/duskvaneos-relay "$varlib/duskvaneos-relay"
chmod 0700 "$varlib/private"
chmod 0755 "$state"

# The manager: a folder of units holding only the targets a service needs and the D-Bus
# system bus (systemd-run --pipe --wait talks to the manager over it). Its log goes to a
# file in place of /dev/kmsg.
units="$WORK/units"
mkdir -p "$units"
for target in sysinit basic shutdown sockets paths timers slices local-fs network; do
  printf '[Unit]\nDescription=%s\nDefaultDependencies=no\n' "$target" >"$units/$target.target"
done
printf '[Unit]\nDescription=the erase test\nDefaultDependencies=no\nWants=dbus.socket\n' >"$units/erase-test.target"
cp /lib/systemd/system/dbus.socket /lib/systemd/system/dbus.service "$units/"
manager_log="$WORK/manager.log"
: >"$manager_log"
mkdir "$group"
# Mounts made in the namespace stay there: "/" is made private, or, where it is no mount
# point of its own (inside a chroot), /run is. The cgroup namespace is rooted at the test's
# group, which its own unified hierarchy, mounted over /sys/fs/cgroup, shows as the root.
sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group" \
  env container=erase-test SYSTEMD_UNIT_PATH="$units" \
  unshare --pid --fork --mount --cgroup --propagation unchanged sh -c \
  '{ mount --make-rprivate / 2>/dev/null || mount --make-rprivate /run; } &&
   mount -t cgroup2 cgroup2 /sys/fs/cgroup &&
   mount -t tmpfs tmpfs /run && mount --bind "$1" /var/lib && mount --bind "$2" /dev/kmsg &&
   exec "$0" --system --unit=erase-test.target --log-target=kmsg --log-level=info --show-status=no' \
  "$systemd_binary" "$varlib" "$manager_log" >"$WORK/manager.out" 2>&1 &
unshare_pid=$!
# The manager is the child of unshare's fork.
find_manager() { manager="$(pgrep -P "$unshare_pid" -x systemd || true)"; [ -n "$manager" ]; }
wait_until 10 find_manager || fail "the system manager did not start: $(cat "$WORK/manager.out")"
# Its root and working folder too: entering a mount namespace alone leaves a process at that
# namespace's own root, not at the chroot the manager may run in.
inside() { nsenter -t "$manager" -m -p -r -w "$@"; }
running() { inside systemctl is-system-running 2>/dev/null | grep -Eq '^(running|degraded)$'; }
wait_until 30 running || fail "the system manager is not running: $(cat "$manager_log")"

status=0
inside bash -o pipefail -c "$command" >"$WORK/erase.out" 2>&1 || status=$?
cat "$WORK/erase.out"
# Inside a chroot the manager runs, but a unit's sandbox (DynamicUser= brings a mount
# namespace of its own) cannot be set up there: systemd gives up at that step, status 226,
# before the program starts. That says nothing about the command.
if [ "$status" -ne 0 ] && grep -q 'Failed at step NAMESPACE' "$manager_log"; then
  echo "SKIP: this system cannot give a unit a mount namespace of its own (a chroot?): $(grep 'Failed at step NAMESPACE' "$manager_log")"
  exit 77
fi
[ "$status" -eq 0 ] || fail "the README's command exited $status: $(cat "$WORK/erase.out") $(tail -20 "$manager_log")"
grep -q '^erased 4 mail(s) to the address (2 in the queue, 2 in the outbox) and 1 once-a-day mark(s)$' "$WORK/erase.out" ||
  fail "the erasure did not say it removed the address's mails (two in the queue, two in the outbox) and its mark"
grep -q 'Started run-.*duskvaneos-relay --erase' "$manager_log" ||
  fail "the manager's log does not name the transient unit by its description: $(cat "$manager_log")"
if grep -qi "$address" "$manager_log" "$WORK/erase.out"; then
  fail "the address is in the manager's log or the command's output: $(grep -i "$address" "$manager_log" "$WORK/erase.out")"
fi

# What is left: the other address's mail, the folder the dynamic user's and 0700.
[ "$(stat -c %a "$state")" = 700 ] || fail "the state folder is $(stat -c %a "$state"), not 700"
owner="$(stat -c %u "$state")"
[ "$owner" != 0 ] || fail "the state folder is root's, not the dynamic user's"
if grep -rqi "$address" "$state"; then fail "the address is still in $(grep -rli "$address" "$state")"; fi
grep -rq friend@example.org "$state/outbox" || fail "the other address's mail went too"
[ "$(ls "$state/outbox" | grep -c '\.eml$')" -eq 1 ] || fail "the outbox holds $(ls "$state/outbox")"
echo "the README's erase command erased the address under systemd, named nowhere, the state folder 0700 and user $owner's"
