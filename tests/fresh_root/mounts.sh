# Sourced by check.sh: the mounts at or below a folder, as /proc/self/mountinfo lists them,
# taken down deepest first, and a delete that never crosses into a mount. A root left over
# from an interrupted check may still hold bind mounts of this machine's /dev and /sys: a
# recursive delete through them would remove this machine's devices.

# The kernel writes a mount point's space, tab, newline and backslash as octal escapes; the
# listings below keep that form, so each mount point is one line whatever its name.
mount_escape() {
  local path="${1//\\/\\134}"
  path="${path// /\\040}"
  path="${path//$'\t'/\\011}"
  printf '%s' "${path//$'\n'/\\012}"
}
mount_unescape() {
  local path="${1//\\040/ }"
  path="${path//\\011/$'\t'}"
  path="${path//\\012/$'\n'}"
  printf '%s' "${path//\\134/\\}"
}

# Prints the mount points strictly below DIR (with --with-self, DIR's own too), escaped, one
# a line, children before their parents. DIR need not exist.
mounts_below() {
  local with_self=false dir
  if [ "$1" = --with-self ]; then
    with_self=true
    shift
  fi
  # The kernel lists the real path: no symbolic link, no "..".
  dir="$(realpath -m -- "$1")"
  dir="$(mount_escape "${dir%/}")"
  DIR="$dir" WITH_SELF="$with_self" LC_ALL=C awk '
    index($5, ENVIRON["DIR"] "/") == 1 || (ENVIRON["WITH_SELF"] == "true" && $5 == ENVIRON["DIR"]) { print $5 }
  ' /proc/self/mountinfo | LC_ALL=C sort -ru
}

# Takes down every mount below DIR (not DIR's own), deepest first; a mount still busy is detached at
# once (lazily) and goes when its last user does. Mounts stacked on one point need a round
# each. Fails, naming them, when any are left.
unmount_below() {
  local dir="$1" points point _
  for _ in $(seq 32); do
    points="$(mounts_below "$dir")"
    [ -n "$points" ] || return 0
    while IFS= read -r point; do
      umount --recursive --lazy -- "$(mount_unescape "$point")" 2>/dev/null || true
    done <<<"$points"
  done
  points="$(mounts_below "$dir")"
  [ -z "$points" ] && return 0
  echo "still mounted below $dir:" >&2
  printf '%s\n' "$points" >&2
  return 1
}

# Deletes PATH and everything below it, never while anything is mounted there, and never
# leaving PATH's file system even so.
remove_tree() {
  local path="$1" points
  [ -e "$path" ] || [ -L "$path" ] || return 0
  points="$(mounts_below --with-self "$path")"
  if [ -n "$points" ]; then
    echo "not deleting $path: mounted there:" >&2
    printf '%s\n' "$points" >&2
    return 1
  fi
  rm -rf --one-file-system -- "$path"
}
