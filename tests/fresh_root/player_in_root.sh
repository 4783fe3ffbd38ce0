#!/usr/bin/env bash
# Inside the fresh root, with the package installed: a player's systemd user manager starts
# the relay's unit, which answers /healthz; the game starts from the desktop entry's Exec
# line and ends on the window manager's close; then the package is removed and purged and
# nothing of it is left but the player's own data.
set -euo pipefail
id player >/dev/null 2>&1 || useradd -m -s /bin/bash player
uid="$(id -u player)"
runtime="/run/user/$uid"
# A user manager runs only where the system is booted with systemd.
mkdir -p /run/systemd/system "$runtime"
chown player:player "$runtime"
chmod 700 "$runtime"
as_player() {
  setpriv --reuid=player --regid=player --init-groups env -i HOME=/home/player USER=player LOGNAME=player \
    XDG_RUNTIME_DIR="$runtime" PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games LANG=C.UTF-8 "$@"
}
wait_until() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

# The player's manager, in a control group the player may manage, as logind and user@.service
# give it (delegation); without one an unprivileged manager cannot start.
if [ -d /sys/fs/cgroup/unified ]; then cgroups=/sys/fs/cgroup/unified; else cgroups=/sys/fs/cgroup; fi
delegated="$cgroups/dvn-fresh-root-player"
mkdir -p "$delegated"
chown -R player:player "$delegated"
trap 'find "$delegated" -depth -type d -exec rmdir {} + 2>/dev/null || true' EXIT
sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$delegated" \
  setpriv --reuid=player --regid=player --init-groups env -i HOME=/home/player USER=player LOGNAME=player \
  XDG_RUNTIME_DIR="$runtime" PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games LANG=C.UTF-8 \
  /lib/systemd/systemd --user >/tmp/manager.log 2>&1 &
manager=$!
manager_up() { as_player systemctl --user show -p SystemState --value | grep -Eq '^(running|degraded)$'; }
wait_until 30 manager_up || { cat /tmp/manager.log; echo "the user manager did not start"; exit 1; }
wait_until 20 as_player systemctl --user is-active --quiet duskvaneos-relay ||
  { as_player systemctl --user status duskvaneos-relay; echo "the relay's unit is not active"; exit 1; }
as_player systemctl --user status duskvaneos-relay | head -n 3
# The player's relay serves the player alone: asked as the player.
wait_until 10 as_player curl -fsS http://127.0.0.1:8080/healthz || { echo "no /healthz"; exit 1; }
echo "healthz: $(as_player curl -fsS http://127.0.0.1:8080/healthz)"

# The game as the desktop's menu starts it.
command="$(sed -n 's/^Exec=//p' /usr/share/applications/com.duskvaneos.app.desktop | head -n 1 | sed 's/ *%[a-zA-Z]//g')"
echo "Exec: $command"
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp -ac >/tmp/xvfb.log 2>&1 &
xvfb=$!
wait_until 10 test -e /tmp/.X11-unix/X7
as_player env DISPLAY=:7 openbox >/dev/null 2>&1 &
wm=$!
wait_until 10 as_player env DISPLAY=:7 wmctrl -m
as_player env DISPLAY=:7 NO_AT_BRIDGE=1 sh -c "$command" >/tmp/game.log 2>&1 &
game=$!
wait_until 60 sh -c "DISPLAY=:7 wmctrl -l | grep -q ' duskvaneos\$'" || { cat /tmp/game.log; echo "no game window"; exit 1; }
sleep 3
DISPLAY=:7 wmctrl -c duskvaneos
status=0
wait "$game" || status=$?
echo "the game ended with status $status"
[ "$status" -eq 0 ] || { cat /tmp/game.log; exit 1; }
kill "$wm" "$xvfb" 2>/dev/null || true

# Gone again: a removal stops the relay, a purge forgets it; the player's mails stay theirs.
DEBIAN_FRONTEND=noninteractive apt-get purge -y duskvaneos
as_player systemctl --user exit || true
wait "$manager" 2>/dev/null || true
# The clone, and the data of the users who played (root played from source earlier).
left="$(find / -xdev \( -path /src -o -path /home/player -o -path /root \) -prune -o -iname '*duskvaneos*' -print)"
[ -z "$left" ] || { echo "left behind after the purge:"; echo "$left"; exit 1; }
echo "nothing of the package left; the player's own: $(find /home/player -iname '*duskvaneos*' | head -n 3 | tr '\n' ' ')"
