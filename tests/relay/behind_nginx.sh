#!/usr/bin/env bash
# The relay behind Debian's nginx, started from the repository's site file as it stands
# (relay/nginx/duskvaneos-relay.conf: TLS with a test certificate, HTTP/2, the forwarding
# headers), all in a network namespace of the test's own, where players have addresses of
# other hosts (10.99.0.x) and the site's own ports are free.
#   tests/relay/behind_nginx.sh BUILD_DIR
# Two players through nginx are limited apart and named apart in the log; a player who
# reaches the relay directly and makes up X-Forwarded-For is limited as one; the addresses
# of one IPv6 /64 are one player; what a player's own proxy writes into X-Forwarded-For
# (names, ports, brackets, long chains) hides no one; a request the relay cannot read is
# the proxy's, not the last player's; a flood from many /64s of one IPv6 /48 is held to one
# network's requests and mails and locks no other player out; the operator's views answer
# this host only, also with the game in a folder of the site; Chromium finds the page
# installable there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
site="$here/../../relay/nginx/duskvaneos-relay.conf"

if [ -z "${DUSKVANE_NGINX_NAMESPACE:-}" ]; then
  command -v nginx >/dev/null || { echo "nginx is not installed (apt-get install nginx-light)"; exit 77; }
  # Root makes the namespace itself; anyone else through a user namespace, if allowed.
  flags=(-n)
  [ "$(id -u)" -eq 0 ] || flags=(-r -n)
  if ! unshare "${flags[@]}" true 2>/dev/null; then
    echo "cannot make a network namespace here"
    exit 77
  fi
  exec unshare "${flags[@]}" env DUSKVANE_NGINX_NAMESPACE=1 bash "$0" "$@"
fi

ip link set lo up
ip addr add 10.99.0.1/24 dev lo
# IPv6 players: two addresses of one /64, and one of another.
ipv6=0
if grep -q . /proc/net/if_inet6 2>/dev/null; then
  ipv6=1
  for address in 2001:db8:1:2::10 2001:db8:1:2::11 2001:db8:1:3::10; do
    ip -6 addr add "$address/64" dev lo nodad
  done
  # A whole /48 of the namespace's own, any of whose addresses a player may take.
  ip -6 route add local 2001:db8:48::/48 dev lo
  sysctl -qw net.ipv6.ip_nonlocal_bind=1
fi
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- relay log"; cat "$work/relay.log" 2>/dev/null || true
  echo "--- nginx errors"; cat "$work/error.log" 2>/dev/null || true
  exit 1
}

# The site file with only its certificate swapped for the test's; without IPv6 in the
# namespace, its [::] listeners go too.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=game.example.org \
  -addext subjectAltName=DNS:game.example.org -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
grep -q 'ssl_certificate /etc/letsencrypt/live/game.example.org/fullchain.pem;' "$site" || fail "the site file names no certificate"
sed -e "s|/etc/letsencrypt/live/game.example.org/fullchain.pem|$work/cert.pem|" \
    -e "s|/etc/letsencrypt/live/game.example.org/privkey.pem|$work/key.pem|" "$site" >"$work/site.conf"
[ "$ipv6" = 1 ] || sed -i '/listen \[::\]/d' "$work/site.conf"
# The game also in a folder of the site, as the site file's comment shows.
sed -i -e 's|^    #location /game/ {$|    location /game/ {|' -e 's|^    #    proxy_pass http://duskvaneos_relay/;$|        proxy_pass http://duskvaneos_relay/;|' \
  -e 's|^    #}$|    }|' "$work/site.conf"
grep -q '^    location /game/ {' "$work/site.conf" || fail "the site file shows no folder for the game"
mkdir -p "$work/temp"
cat >"$work/nginx.conf" <<CONF
# As Debian's nginx.conf does it, with everything in the test's folder.
user root;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
    access_log $work/access.log;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
CONF
nginx -t -c "$work/nginx.conf" -e "$work/error.log" >/dev/null 2>&1 || fail "nginx does not take the site file"
nginx -c "$work/nginx.conf" -e "$work/error.log" &
pids+=($!)

# The relay where the site file expects it, trusting nginx; its outbox stands in for a mail
# server here, as the test reads no mail. Three requests a minute per player.
DUSKVANE_RELAY_PORT=8080 DUSKVANE_RELAY_DATA_DIR="$work/data" DUSKVANE_RELAY_ANNOUNCE=0 \
  DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1,::1 DUSKVANE_RELAY_PUBLIC_OUTBOX=1 \
  DUSKVANE_RELAY_CLIENT_PER_MINUTE=3 DUSKVANE_RELAY_CLIENT_TABLE_SIZE=100 DUSKVANE_RELAY_NETWORK_PER_MINUTE=100 \
  DUSKVANE_RELAY_IPV6_NETWORK_MAILS_PER_HOUR=40 \
  "$build/relay/duskvaneos-relay" 2>"$work/relay.log" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null http://127.0.0.1:8080/healthz && curl -s -o /dev/null http://127.0.0.1:80/ && break
  sleep 0.1
done

body='{"to":"player@example.org","scenario":1,"name":"","sex":""}'
# One mail request from a player's address through nginx: "STATUS HTTP-VERSION". More curl
# arguments may follow the address.
through_nginx() {
  local from="$1" server=127.0.0.1
  shift
  [[ "$from" != *:* ]] || server='[::1]'
  curl -sS --interface "$from" --http2 --cacert "$work/cert.pem" --resolve "game.example.org:443:$server" \
    -H 'Origin: https://game.example.org' -H 'Content-Type: application/json' -d "$body" "$@" \
    -o /dev/null -w '%{http_code} %{http_version}' https://game.example.org/send-email
}
# The status of a GET of PATH through nginx from ADDRESS (or from this host, "").
get_through_nginx() {
  local from=(--interface "$1")
  [ -n "$1" ] || from=()
  curl -sS "${from[@]}" --cacert "$work/cert.pem" --resolve game.example.org:443:127.0.0.1 --path-as-is \
    -o "$work/got" -w '%{http_code}' "https://game.example.org$2"
}
# The same straight to the relay, claiming to come from `forwarded`, to another address (the
# first one's hourly codes are spent).
direct() {
  curl -sS --interface "$1" -H "X-Forwarded-For: $2" -H 'Content-Type: application/json' -d "${body/player/other}" \
    -o /dev/null -w '%{http_code}' http://127.0.0.1:8080/send-email
}

answers=""
for _ in 1 2 3 4; do answers+="$(through_nginx 10.99.0.2)|"; done
[ "$answers" = "200 2|200 2|200 2|429 2|" ] || fail "player 10.99.0.2 through nginx got $answers (want three taken over HTTP/2, then 429)"
other="$(through_nginx 10.99.0.3)"
[ "$other" = "200 2" ] || fail "player 10.99.0.3 got $other after another player's limit was spent"
grep -q 'request 10.99.0.2 via 127.0.0.1 "POST" "/send-email" 429' "$work/relay.log" || fail "the log does not name player 10.99.0.2"
grep -q 'request 10.99.0.3 via 127.0.0.1 "POST" "/send-email" 200' "$work/relay.log" || fail "the log does not name player 10.99.0.3"

answers=""
for n in 1 2 3 4; do answers+="$(direct 10.99.0.4 "203.0.113.$n")|"; done
[ "$answers" = "200|200|200|429|" ] || fail "a direct player varying X-Forwarded-For got $answers (want three, then 429)"
grep -q 'request 10.99.0.4 "POST" "/send-email" 429' "$work/relay.log" || fail "the log does not name the direct player"
! grep -q '203.0.113' "$work/relay.log" || fail "a made-up X-Forwarded-For reached the log"

# One IPv6 /64 is one player, whichever of its addresses it uses; another /64 is another.
if [ "$ipv6" = 1 ]; then
  body='{"to":"six@example.org","scenario":1,"name":"","sex":""}'
  answers=""
  for from in 2001:db8:1:2::10 2001:db8:1:2::11 2001:db8:1:2::10 2001:db8:1:2::11; do answers+="$(through_nginx $from)|"; done
  [ "$answers" = "200 2|200 2|200 2|429 2|" ] || fail "two addresses of one /64 got $answers (want three taken between them, then 429)"
  other="$(through_nginx 2001:db8:1:3::10)"
  [ "$other" = "200 2" ] || fail "a player of another /64 got $other"
  grep -Eq 'request 2001:db8:1:2::11 via 127\.0\.0\.1 "POST" "/send-email" 429' "$work/relay.log" ||
    fail "the log does not name the IPv6 player by the address it used"
else
  echo "no IPv6 here: its players were not tried"
fi

# Whatever a player, or the player's own proxy, writes into X-Forwarded-For, nginx appends
# the address it saw, and that is whom the relay counts and names.
body='{"to":"forwarded@example.org","scenario":1,"name":"","sex":""}'
long="$(printf '198.51.100.1, %.0s' $(seq 40))203.0.113.77"
answers=""
for claim in unknown 1.2.3.4:5678 '[2001:db8::1]' "$long"; do answers+="$(through_nginx 10.99.0.5 -H "X-Forwarded-For: $claim")|"; done
[ "$answers" = "200 2|200 2|200 2|429 2|" ] || fail "a player claiming odd X-Forwarded-For got $answers (want three, then 429)"
grep -Eq 'request 10\.99\.0\.5 via 127\.0\.0\.1 "POST" "/send-email" 429' "$work/relay.log" ||
  fail "the log does not name the player behind odd X-Forwarded-For"
[ "$(through_nginx 10.99.0.6 -H 'X-Forwarded-For: unknown')" = "200 2" ] ||
  fail "an honest player whose own proxy writes unknown was refused"

# A request the relay cannot read (its headers too large for the relay, not for nginx) is the
# proxy's: it is never charged to, nor logged as, the player whose request the same upstream
# connection carried before.
[ "$(through_nginx 10.99.0.8)" = "200 2" ] || fail "player 10.99.0.8 was refused"
big="$(head -c 6000 /dev/zero | tr '\0' x)"
status="$(through_nginx 10.99.0.9 -H "X-Padding-One: $big" -H "X-Padding-Two: $big")"
[ "$status" = "431 2" ] || fail "headers too large for the relay got $status (want 431)"
grep -Eq '^[^ ]+ request 127\.0\.0\.1 .*431' "$work/relay.log" || fail "the unreadable request is not logged as the proxy's"
! grep -Eq 'via 127\.0\.0\.1 .*431' "$work/relay.log" || fail "the unreadable request was logged as a player's"

# 300 /64s of one /48, three times the clients the relay's table holds, three mails each to
# strangers over HTTP/1.1: the /48 is one network, held to its 100 requests a minute and 40
# mails an hour, and a player known before the flood and a new one both still get in.
if [ "$ipv6" = 1 ]; then
  body='{"to":"flood@example.org","scenario":1,"name":"","sex":""}'
  [ "$(through_nginx 10.99.0.21)" = "200 2" ] || fail "player 10.99.0.21 was refused before the flood"
  flood="$(python3 - "$work/cert.pem" <<'PY'
import collections, http.client, json, socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[1])
class FromAddress(http.client.HTTPSConnection):
    def __init__(self, source):
        super().__init__("game.example.org", 443, context=context)
        self.source = source
    def connect(self):
        raw = socket.create_connection(("::1", 443), source_address=(self.source, 0))
        self.sock = context.wrap_socket(raw, server_hostname="game.example.org")
statuses = collections.Counter()
for subnet in range(300):
    connection = FromAddress("2001:db8:48:%x::1" % subnet)
    for n in range(3):
        body = json.dumps({"to": "stranger%d-%d@example.org" % (subnet, n), "scenario": 2, "name": "", "sex": ""})
        connection.request("POST", "/send-email", body, {"Origin": "https://game.example.org",
                                                         "Content-Type": "application/json"})
        answer = connection.getresponse()
        answer.read()
        statuses[answer.status] += 1
    connection.close()
print(" ".join("%d:%d" % item for item in sorted(statuses.items())))
PY
)" || fail "the flood could not be sent: $flood"
  [ "$flood" = "200:40 429:800 503:60" ] || fail "the /48's flood got $flood (want 40 mails, 60 over its hour, 800 over its minute)"
  for player in 10.99.0.20 10.99.0.21 2001:db8:1:3::10; do
    # A new player, one known before the flood, one of another /48.
    status="$(through_nginx "$player")"
    [ "$status" = "200 2" ] || fail "player $player got $status after the flood"
  done
  [ "$(get_through_nginx "" /metrics)" = 200 ] || fail "this host cannot read /metrics"
  clients="$(awk '$1 == "duskvaneos_relay_rate_table_keys{table=\"clients\"}" { print $2 }' "$work/got")"
  [ -n "$clients" ] && [ "$clients" -le 100 ] || fail "the clients' table holds $clients (at most 100)"
fi

# The operator's views, through nginx, answer this host only, however the path is spelt, and
# also where the game is in a folder of the site.
[ "$(get_through_nginx 10.99.0.2 /game/)" = 200 ] || fail "the game in a folder of the site does not load"
for path in /metrics /healthz '/healthz?x=1' '/metrics?' //metrics /%6Detrics /./healthz /metrics%3F /healthz/ \
  /game/healthz /game/metrics '/game/healthz?x=1' /game//metrics /game/%6Detrics /game/./healthz /game/x/../metrics; do
  status="$(get_through_nginx 10.99.0.2 "$path")"
  [ "$status" != 200 ] || fail "player 10.99.0.2 read $path through nginx"
  ! grep -q 'duskvaneos_relay_\|"status"' "$work/got" || fail "player 10.99.0.2 read $path through nginx ($status)"
done
[ "$(get_through_nginx "" /metrics)" = 200 ] && grep -q duskvaneos_relay_requests_total "$work/got" ||
  fail "this host cannot read /metrics through nginx"
[ "$(get_through_nginx "" '/healthz?probe=1')" = 200 ] || fail "this host cannot read /healthz through nginx"

# The page through nginx: brotli, over HTTP/2; plain HTTP is sent to HTTPS.
page="$(curl -sS --http2 --cacert "$work/cert.pem" --resolve game.example.org:443:127.0.0.1 -H 'Accept-Encoding: br' \
  -D - -o /dev/null https://game.example.org/ | tr -d '\r')"
grep -q '^HTTP/2 200' <<<"$page" || fail "the page through nginx: $page"
grep -qi '^content-encoding: br' <<<"$page" || fail "the page came without brotli: $page"
redirect="$(curl -sS --resolve game.example.org:80:127.0.0.1 -o /dev/null -w '%{http_code} %{redirect_url}' http://game.example.org/)"
[ "$redirect" = "301 https://game.example.org/" ] || fail "plain HTTP answered $redirect"

# Chromium, as a player's browser meets the game on the internet: the page comes under its
# service worker and installs as an app.
source "$here/../../scripts/node-path.sh"
installable="$(node "$here/installable.js" https://game.example.org "$work/cert.pem" game.example.org 127.0.0.1 2>&1)" ||
  fail "Chromium cannot install the page through nginx: $installable"
echo "nginx in front of the relay: players limited apart and named in the log, IPv6 by network; a made-up X-Forwarded-For gains nothing; the operator's views stay on this host; Chromium installs the page"
