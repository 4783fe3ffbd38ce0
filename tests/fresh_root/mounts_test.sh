#!/usr/bin/env bash
# The fresh-root check's deletes never cross into a mount: the mounts below a folder as the
# kernel lists them (odd names, nested and stacked mounts, a neighbour sharing the prefix), a
# delete refused while a bind mount of "outside" data sits below, the mounts taken down
# deepest first, and check.sh itself refusing to start over leftover mounts and starting
# afresh with --fresh without touching what they showed.
# Runs in a mount and network namespace of its own (as root, or as root of a user namespace),
# so no mount leaves it and check.sh, once past its cleaning, stops at debootstrap for want of
# a network. Skipped where neither namespace can be made.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -eq 0 ]; then
    # unshare's own "private" needs / to be a mount point, which it is not in a chroot.
    exec unshare --mount --net --propagation unchanged "$0" --inside
  elif unshare --user --map-root-user --mount --net true 2>/dev/null; then
    exec unshare --user --map-root-user --mount --net "$0" --inside
  fi
  echo "SKIP: needs root, or user namespaces, for a private mount namespace"
  exit 0
fi

source "$here/mounts.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/dvn-mounts.XXXXXX")"
# Nothing mounted here may reach the caller's mounts.
mount --make-rprivate / 2>/dev/null || mount --make-rprivate "$(findmnt -n -o TARGET -T "$scratch")"
cleanup() {
  umount --recursive --lazy "$scratch/outside" "$scratch/work" "$scratch/workx" 2>/dev/null || true
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

failures=0
check() {
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
mounted_at() { [ -n "$(mounts_below --with-self "$1" | grep -Fx -- "$(mount_escape "$1")")" ]; }

# This machine's devices, as far as the test goes: a file system of their own that a delete
# below the work folder must never reach. The work folder is a file system of its own too.
mkdir -p "$scratch/outside" "$scratch/work" "$scratch/workx"
mount -t tmpfs outside "$scratch/outside"
mkdir "$scratch/outside/devices"
echo keep >"$scratch/outside/devices/sentinel"
work="$scratch/work"
mount -t tmpfs work "$work"
mount -t tmpfs neighbour "$scratch/workx"

echo "== the mounts below a folder, by the kernel's names"
names=(plain "with space" $'tab\there' 'back\slash' $'new\nline' 'looks\040escaped')
expected=()
for name in "${names[@]}"; do
  mkdir -p "$work/root/$name"
  mount -t tmpfs tmpfs "$work/root/$name"
  expected+=("$work/root/$name")
done
mkdir "$work/root/plain/inner"
mount -t tmpfs tmpfs "$work/root/plain/inner"
expected+=("$work/root/plain/inner")
got=()
while IFS= read -r point; do got+=("$(mount_unescape "$point")"); done < <(mounts_below "$work")
sorted() { printf '%s\0' "$@" | LC_ALL=C sort -z | tr '\0' '|'; }
check "every mount below, each name read back as it is, and nothing beside or above" \
  [ "$(sorted "${got[@]}")" = "$(sorted "${expected[@]}")" ]
position() {
  local i
  for i in "${!got[@]}"; do [ "${got[$i]}" != "$1" ] || { echo "$i"; return; }; done
  echo -1
}
check "a nested mount comes before the one it sits in" \
  [ "$(position "$work/root/plain/inner")" -lt "$(position "$work/root/plain")" ]
check "the folder's own mount only when asked for" \
  [ "$(mounts_below --with-self "$work" | grep -cFx -- "$(mount_escape "$work")")" -eq 1 ]

echo "== no delete while something is mounted below"
mkdir "$work/root/dev"
mount --bind "$scratch/outside/devices" "$work/root/dev"
echo "the root's own" >"$work/root/notes"
status=0
remove_tree "$work/root" 2>"$scratch/refused" || status=$?
check "remove_tree refuses, naming the mount, and deletes nothing at all" \
  eval '[ "$status" -ne 0 ] && grep -qF "$work/root/dev" "$scratch/refused" && [ -f "$work/root/notes" ]'
check "the bind-mounted data is untouched" [ -f "$scratch/outside/devices/sentinel" ]
check "and still mounted" mounted_at "$work/root/dev"

echo "== taken down deepest first, stacked mounts too, then deleted"
mkdir "$work/root/tmp"
mount -t tmpfs first "$work/root/tmp"
mount -t tmpfs second "$work/root/tmp"
check "unmount_below succeeds" unmount_below "$work"
check "nothing is left mounted below" [ -z "$(mounts_below "$work")" ]
check "the folder's own mount stays" mounted_at "$work"
check "the neighbour sharing the prefix stays" mounted_at "$scratch/workx"
check "remove_tree then deletes" eval 'remove_tree "$work/root" && [ ! -e "$work/root" ]'
check "the data that was mounted below is untouched" [ -f "$scratch/outside/devices/sentinel" ]

echo "== check.sh refuses what it must not delete"
run_check() {
  out="$("$here/check.sh" "$@" 2>&1)" && status=0 || status=$?
}
run_check --no-such-option "$work/x"
check "an unknown option is a usage error" eval '[ "$status" -eq 2 ] && [[ "$out" == usage:* ]] && [ ! -e "$work/x" ]'
mkdir "$work/theirs"
echo mine >"$work/theirs/notes.txt"
run_check --fresh "$work/theirs"
check "a folder holding files it did not make is refused, even with --fresh" \
  eval '[ "$status" -eq 2 ] && [ "$(cat "$work/theirs/notes.txt")" = mine ] && [ "$(ls -A "$work/theirs")" = notes.txt ]'

# What an interrupted run leaves: its marker, a passed step, a log, and the root's bind mount.
left="$work/left"
mkdir -p "$left/root/dev"
touch "$left/.duskvaneos-fresh-root" "$left/passed-root"
echo "an earlier run" >"$left/check.log"
mount --bind "$scratch/outside/devices" "$left/root/dev"
run_check "$left"
check "leftover mounts: it refuses to start, names them and points to --fresh" \
  eval '[ "$status" -eq 2 ] && [[ "$out" == *"$left/root/dev"* ]] && [[ "$out" == *--fresh* ]]'
check "and leaves them, and the passed steps, as they were" \
  eval 'mounted_at "$left/root/dev" && [ -e "$left/passed-root" ]'

run_check --fresh "$left"
check "--fresh takes the mounts down" [ -z "$(mounts_below "$left")" ]
check "and deletes the earlier run's steps and log, but not through the mount" \
  eval '[ ! -e "$left/passed-root" ] && ! grep -q "an earlier run" "$left/check.log" && [ -f "$scratch/outside/devices/sentinel" ]'
check "then starts afresh (and, with no network here, stops at debootstrap)" \
  eval '[ "$status" -eq 1 ] && grep -q "started afresh" "$left/check.log" && grep -q "FAIL: debootstrap failed" "$left/check.log"'

if [ "$failures" -eq 0 ]; then echo "All mount checks passed."; else echo "$failures mount check(s) failed."; fi
[ "$failures" -eq 0 ]
