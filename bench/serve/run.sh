#!/usr/bin/env bash
# How well the relay serves the game's page, beside common servers of the same five files:
#  1. the bytes a new player downloads before the first screen (the first frame after the
#     load event): as Debian's Chromium fetches them, and file by file as curl gets them in
#     brotli, gzip and plain;
#  2. the time to that first screen in Chromium at 10 Mbit/s with 40 ms round trips (DevTools'
#     network emulation, cache off), from the relay and from a plain static server without
#     compression (python3 -m http.server);
#  3. requests per second and p99 latency under wrk (keep-alive connections) for "/" in
#     brotli, /main.js in gzip and a 304 revalidation, from the relay and from Debian's nginx
#     with the same precompressed files (brotli quality 11, gzip -9) and headers, with one
#     worker process (the relay has one thread) and with two.
# Each figure is the median of several runs, the servers taking turns run by run. Beside the
# rate, each wrk row gives the CPU time the server spent per request (its processes' user and
# system time over the run): on a shared machine the rate follows whatever else runs, the
# CPU per request much less. Everything stays on 127.0.0.1; the servers run from a temporary
# folder, which goes on exit.
#
# Needs: apt-get install wrk nginx-light libnginx-mod-http-brotli-static python3-brotli
# and the repository's Node.js packages (npm ci), after building the relay:
#   cmake --build BUILD_DIR --target duskvaneos-relay      (also assembles BUILD_DIR/page/)
#   bench/serve/run.sh [BUILD_DIR] [SECONDS] [RUNS]
# BUILD_DIR defaults to the repository's build/, SECONDS is each wrk run's length (10), RUNS
# the wrk runs of each case and server (3); Chromium loads each address 2 × RUNS + 1 times.
# It takes about 9 × RUNS × SECONDS seconds and a minute more (5 to 6 minutes by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cd "$root"
source scripts/node-path.sh
seconds="${2:-10}"
runs="${3:-3}"
screen_runs=$((2 * runs + 1))
relay_bin="$build/relay/duskvaneos-relay"
page="$build/page"
brotli_module=/usr/lib/nginx/modules/ngx_http_brotli_static_module.so
# Debian's own Python carries python3-brotli, whatever else is first on PATH.
python=/usr/bin/python3

for need in "$relay_bin" "$page/index.html" "$brotli_module" /usr/bin/chromium; do
  [ -e "$need" ] || { echo "missing: $need" >&2; exit 1; }
done
for tool in wrk nginx curl node; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
"$python" -c 'import brotli' 2>/dev/null || { echo "missing: python3-brotli" >&2; exit 1; }

started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
work="$(mktemp -d /tmp/duskvane-serve-bench.XXXXXX)"
# nginx's workers drop to an unprivileged user when it is started as root: they must be
# able to read the files.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
  for _ in $(seq 100); do
    curl -fso /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "no answer from $1" >&2
  exit 1
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# --- The servers -------------------------------------------------------------------------

relay_port=$(free_port)
mkdir -p "$work/relay"
# The relay's default cap of 16 connections per client would close most of wrk's. Its log,
# one line per request, goes to a file, as nginx's access log does.
DUSKVANE_RELAY_PORT=$relay_port DUSKVANE_RELAY_DATA_DIR="$work/relay/data" DUSKVANE_RELAY_ANNOUNCE=0 \
  DUSKVANE_RELAY_MAX_CONNECTIONS_PER_CLIENT=1000 "$relay_bin" 2>"$work/relay/log" &
pids+=($!)
relay="http://127.0.0.1:$relay_port"

# nginx's copy: the same five files, each text file beside its .br (quality 11 and the
# default window, as the program's asset table stores it) and its .gz (gzip -9).
www="$work/www"
mkdir -p "$www"
cp "$page"/* "$www/"
for file in "$www"/*.html "$www"/*.css "$www"/*.js; do
  "$python" -c 'import brotli, sys; open(sys.argv[1] + ".br", "wb").write(brotli.compress(open(sys.argv[1], "rb").read(), quality=11))' "$file"
  gzip -9 -n -k "$file"
done
# nginx sends the relay's own policy, as the relay sends it.
wait_for "$relay/"
csp="$(curl -s -o /dev/null -D - "$relay/" | tr -d '\r' | awk -F': ' 'tolower($1) == "content-security-policy" { print $2 }')"

start_nginx() {  # WORKERS: sets nginx_port
  local workers=$1 port prefix
  port=$(free_port)
  nginx_port=$port
  prefix="$work/nginx$workers"
  mkdir -p "$prefix"
  cat >"$prefix/nginx.conf" <<EOF
load_module $brotli_module;
daemon off;
worker_processes $workers;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 1024; }
http {
  client_body_temp_path $prefix/body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  access_log $prefix/access.log;
  types {
    text/html html;
    text/css css;
    text/javascript js;
    audio/mpeg mp3;
    audio/wav wav;
  }
  charset utf-8;
  charset_types text/css text/javascript;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  open_file_cache max=64 inactive=60s;
  # As the relay: a keep-alive connection serves any number of requests.
  keepalive_requests 100000000;
  keepalive_timeout 60s;
  server_tokens off;
  server {
    listen 127.0.0.1:$port;
    root $www;
    index index.html;
    brotli_static on;
    gzip_static on;
    gzip_vary on;
    etag on;
    add_header Cache-Control no-cache;
    add_header Content-Security-Policy "$csp";
    add_header X-Frame-Options DENY;
    add_header Referrer-Policy no-referrer;
    add_header X-Content-Type-Options nosniff;
  }
}
EOF
  nginx -c "$prefix/nginx.conf" -p "$prefix" -e stderr >/dev/null 2>>"$prefix/stderr" &
  pids+=($!)
}
start_nginx 1
nginx1="http://127.0.0.1:$nginx_port"
start_nginx 2
nginx2="http://127.0.0.1:$nginx_port"

plain_port=$(free_port)
"$python" -m http.server --bind 127.0.0.1 --directory "$page" "$plain_port" >"$work/plain.log" 2>&1 &
pids+=($!)
plain="http://127.0.0.1:$plain_port"

for server in "$relay" "$nginx1" "$nginx2" "$plain"; do wait_for "$server/"; done

# Body bytes, Content-Encoding and status of one answer.
fetch() {  # URL ACCEPT-ENCODING [EXTRA-HEADER]: "BYTES ENCODING STATUS"
  local headers="$work/headers"
  curl -s -o /dev/null -D "$headers" -H "Accept-Encoding: $2" ${3:+-H "$3"} -w '%{size_download} ' "$1"
  local encoding status
  encoding=$(tr -d '\r' <"$headers" | awk -F': ' 'tolower($1) == "content-encoding" { print $2 }')
  status=$(head -1 "$headers" | cut -d' ' -f2)
  echo "${encoding:--} $status"
}
etag() {  # URL ACCEPT-ENCODING
  curl -s -o /dev/null -D - -H "Accept-Encoding: $2" "$1" | tr -d '\r' | awk -F': ' 'tolower($1) == "etag" { print $2 }'
}

# Each server must answer what it is measured for, or its figures mean nothing.
check() {  # NAME URL ACCEPT-ENCODING WANTED-ENCODING('*': any) WANTED-STATUS [EXTRA-HEADER]
  local got
  got=$(fetch "$2" "$3" "${6:-}")
  read -r _ encoding status <<<"$got"
  if { [ "$4" != '*' ] && [ "$encoding" != "$4" ]; } || [ "$status" != "$5" ]; then
    echo "$1: $2 answered $status $encoding, not $5 $4" >&2
    exit 1
  fi
}
for server in relay nginx1 nginx2; do
  url=${!server}
  check "$server" "$url/" br br 200
  check "$server" "$url/main.js" gzip gzip 200
  # nginx leaves Content-Encoding out of a 304, the relay keeps it: both are allowed.
  check "$server" "$url/" br '*' 304 "If-None-Match: $(etag "$url/" br)"
done

# --- 1 and 2: Chromium -------------------------------------------------------------------

# The relay twice: at 127.0.0.1, to which Chromium offers brotli over plain http, and by a
# name that leads there, to which it offers gzip only, as to any relay without TLS.
named="http://duskvane.test:$relay_port"
node bench/serve/first_screen.js "$screen_runs" throttled "$relay/" "$named/" "$plain/" >"$work/screen.json"
field() {  # LINE EXPRESSION (of r, the line's object)
  sed -n "$1p" "$work/screen.json" | node -e "
    const r = JSON.parse(require('fs').readFileSync(0, 'utf8'));
    console.log($2);"
}
paths=$(field 1 "r.requests.map((q) => q.path).join(' ')")

# --- 3: wrk ------------------------------------------------------------------------------

# The processes that serve: the relay, or nginx's workers (its master only starts them).
declare -A started_pid=([relay]=${pids[0]} [nginx1]=${pids[1]} [nginx2]=${pids[2]})
serving_pids() {  # SERVER
  if [ "$1" = relay ]; then echo "${started_pid[relay]}"; else pgrep -P "${started_pid[$1]}"; fi
}
# CPU time (user and system, in clock ticks) the processes have used so far.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}
tick=$(getconf CLK_TCK)

# One wrk run: "REQUESTS/S P99-MS ERRORS SERVER-CPU-MICROSECONDS-PER-REQUEST". The CPU the
# server spends on each request depends far less on what else the machine runs than the
# rate does.
wrk_run() {  # SERVER URL HEADER...
  local server_pids url=$2 args=() before after
  server_pids=$(serving_pids "$1")
  shift 2
  for header in "$@"; do args+=(-H "$header"); done
  # shellcheck disable=SC2086
  before=$(cpu_ticks $server_pids)
  wrk -t1 -c32 -d"${seconds}s" --latency "${args[@]}" "$url" >"$work/wrk.out"
  # shellcheck disable=SC2086
  after=$(cpu_ticks $server_pids)
  awk -v ticks=$((after - before)) -v hz="$tick" '
    function ms(v) {
      if (v ~ /us$/) return v / 1000;
      if (v ~ /ms$/) return v + 0;
      if (v ~ /s$/) return v * 1000;
      return v;
    }
    /Requests\/sec:/ { rps = $2 }
    / requests in / { count = $1 }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx or 3xx responses:/ { errors += $NF }
    /Socket errors:/ { for (i = 4; i <= NF; i += 2) { v = $i; sub(/,/, "", v); errors += v } }
    END { printf "%.0f %.3f %d %.1f\n", rps, p99, errors, count ? ticks / hz * 1e6 / count : 0 }
  ' "$work/wrk.out"
}

cases=(br gzip 304)
servers=(relay nginx1 nginx2)
declare -A etags
for server in "${servers[@]}"; do etags[$server]=$(etag "${!server}/" br); done
: >"$work/wrk.tsv"
for round in $(seq "$runs"); do
  for kind in "${cases[@]}"; do
    # Each round starts with another server, so that none is always first after a pause.
    for turn in 0 1 2; do
      server=${servers[$(((turn + round) % 3))]}
      url=${!server}
      case $kind in
        br) result=$(wrk_run "$server" "$url/" "Accept-Encoding: br") ;;
        gzip) result=$(wrk_run "$server" "$url/main.js" "Accept-Encoding: gzip") ;;
        304) result=$(wrk_run "$server" "$url/" "Accept-Encoding: br" "If-None-Match: ${etags[$server]}") ;;
      esac
      echo "$kind $server $result" >>"$work/wrk.tsv"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- The table ---------------------------------------------------------------------------

echo "The page's serving, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
  "load average (1, 5, 15 min) $load_before at the start, $load_after at the end"
echo "relay: $relay_bin"
echo "nginx $(nginx -v 2>&1 | sed 's/.*nginx\///'), $(wrk -v 2>&1 | head -1 | cut -d' ' -f1-2), $(chromium --version 2>/dev/null | cut -d' ' -f1-2)"
echo
echo "1. Bytes before the first screen (new player, empty cache; first frame after load)"
everywhere() {  # EXPRESSION (of r): whether it holds for every address Chromium loaded
  node -e "
    const lines = require('fs').readFileSync('$work/screen.json', 'utf8').trim().split('\n');
    console.log(lines.map((line) => JSON.parse(line)).every((r) => $1) ? 'yes' : 'NO');"
}
echo "   requests before the first screen: $paths (the same in every run: $(everywhere r.samePaths);" \
  "no sound file among them: $(everywhere '!r.soundBeforeScreen'); none failed: $(everywhere '!r.failed');" \
  "#setup1 shown: $(everywhere r.setupShown))"
echo "   Chromium's Accept-Encoding: to http://127.0.0.1 \"$(field 1 r.acceptEncoding)\";" \
  "to a name over plain http \"$(field 2 r.acceptEncoding)\""
printf '   %-12s %12s %12s %12s %12s\n' file plain gzip-9 brotli-11 "nginx .br"
total_plain=0 total_gzip=0 total_br=0 total_nginx=0
for path in $paths; do
  read -r plain_bytes _ <<<"$(fetch "$relay$path" identity)"
  read -r gzip_bytes _ <<<"$(fetch "$relay$path" gzip)"
  read -r br_bytes _ <<<"$(fetch "$relay$path" br)"
  read -r nginx_bytes _ <<<"$(fetch "$nginx1$path" br)"
  printf '   %-12s %12d %12d %12d %12d\n' "$path" "$plain_bytes" "$gzip_bytes" "$br_bytes" "$nginx_bytes"
  total_plain=$((total_plain + plain_bytes)) total_gzip=$((total_gzip + gzip_bytes))
  total_br=$((total_br + br_bytes)) total_nginx=$((total_nginx + nginx_bytes))
done
printf '   %-12s %12d %12d %12d %12d\n' "together" "$total_plain" "$total_gzip" "$total_br" "$total_nginx"
echo "   (bodies in bytes, from the relay by curl with each Accept-Encoding; the last column is the .br file nginx sends)"
echo "   on the wire in Chromium, headers included:"
codings() { field "$1" "r.requests.map((q) => q.encoding || 'plain').join(', ')"; }
printf '     %-32s %8d bytes  (%s)\n' "relay at 127.0.0.1" "$(field 1 r.wireBytes)" "$(codings 1)"
printf '     %-32s %8d bytes  (%s)\n' "relay by name" "$(field 2 r.wireBytes)" "$(codings 2)"
printf '     %-32s %8d bytes  (%s)\n' "plain static server" "$(field 3 r.wireBytes)" "$(codings 3)"
echo
echo "2. Time to the first screen in Chromium, 10 Mbit/s, 40 ms round trips, cache off" \
  "(median of $screen_runs runs; all runs)"
printf '   %-32s %6d ms   (%s)\n' "relay at 127.0.0.1 (brotli)" "$(field 1 r.medianMs)" "$(field 1 "r.times.join(', ')")"
printf '   %-32s %6d ms   (%s)\n' "relay by name (gzip)" "$(field 2 r.medianMs)" "$(field 2 "r.times.join(', ')")"
printf '   %-32s %6d ms   (%s)\n' "plain static server" "$(field 3 r.medianMs)" "$(field 3 "r.times.join(', ')")"
echo
echo "3. wrk -t1 -c32 -d${seconds}s, keep-alive; median of $runs runs (req/s of each run);" \
  "server CPU per request; both servers log each request to a file"
declare -A label=([relay]="relay, 1 thread" [nginx1]="nginx, 1 worker" [nginx2]="nginx, 2 workers")
for server in relay nginx1; do
  printf '   response headers from %-16s / in brotli %4d bytes, 304 %4d bytes\n' "${label[$server]}:" \
    "$(curl -s -o /dev/null -H 'Accept-Encoding: br' -w '%{size_header}' "${!server}/")" \
    "$(curl -s -o /dev/null -H 'Accept-Encoding: br' -H "If-None-Match: ${etags[$server]}" -w '%{size_header}' "${!server}/")"
done
printf '   %-28s %-18s %8s %9s %10s %7s  %s\n' case server "req/s" "p99 ms" "CPU us/req" errors "runs (req/s)"
declare -A what=([br]="/ in brotli ($(fetch "$relay/" br | cut -d' ' -f1) B)"
  [gzip]="/main.js in gzip ($(fetch "$relay/main.js" gzip | cut -d' ' -f1) B)"
  [304]="/ revalidated (304)")
for kind in "${cases[@]}"; do
  for server in "${servers[@]}"; do
    column() { awk -v k="$kind" -v s="$server" -v c="$1" '$1 == k && $2 == s { print $c }' "$work/wrk.tsv"; }
    printf '   %-28s %-18s %8.0f %9.2f %10.1f %7d  %s\n' "${what[$kind]}" "${label[$server]}" \
      "$(column 3 | median)" "$(column 4 | median)" "$(column 6 | median)" "$(column 5 | paste -sd+ | bc)" \
      "$(column 3 | paste -sd' ')"
  done
done
echo
echo "took $(($(date +%s) - started)) s"
