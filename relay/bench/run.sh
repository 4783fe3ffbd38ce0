#!/usr/bin/env bash
# Load benchmark of the relay on loopback with wrk (apt-get install wrk bc):
#   accepted requests per second and their p99, each mail durable in the queue before its
#   answer; how long the burst's mails then take to drain to the outbox; refused requests
#   (a client over its budget) per second and their p99.
#   relay/bench/run.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-10}"
connections="${3:-16}"
work="$(mktemp -d)"
relay=""
trap '[ -z "$relay" ] || { kill "$relay" 2>/dev/null; wait "$relay" 2>/dev/null; }; rm -rf "$work"' EXIT

# Starts the relay with the given client budget a minute; the outbox takes the mails.
start_relay() {
  port=$((20000 + RANDOM % 20000))
  rm -rf "$work/data"
  DUSKVANE_RELAY_PORT="$port" DUSKVANE_RELAY_DATA_DIR="$work/data" \
    DUSKVANE_RELAY_CLIENT_PER_MINUTE="$1" DUSKVANE_RELAY_RECIPIENT_PER_HOUR=1000000 \
    DUSKVANE_RELAY_MAX_CONNECTIONS_PER_CLIENT=1000 DUSKVANE_RELAY_NETWORK_PER_MINUTE=10000000 \
    DUSKVANE_RELAY_IPV4_NETWORK_MAILS_PER_HOUR=10000000 DUSKVANE_RELAY_MAILS_PER_HOUR=100000000 \
    DUSKVANE_RELAY_MAX_QUEUE_DEPTH=100000000 \
    "$build/relay/duskvaneos-relay" 2>"$work/relay.log" &
  relay=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/healthz" && return; sleep 0.1; done
  echo "the relay did not start" >&2
  exit 1
}
stop_relay() {
  kill "$relay"
  wait "$relay" 2>/dev/null || true
  relay=""
}
metric() { curl -s "http://127.0.0.1:$port/metrics" | awk -v name="$1" '$1 == name { print $2 }'; }

# Every request a new recipient, so none is refused for its address.
cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = "duskvaneos://app"
local n = 0
local id = tostring(math.random(1, 1000000000))
request = function()
  n = n + 1
  return wrk.format(nil, "/send-email", nil,
    string.format('{"to":"p%s-%d@example.org","scenario":2,"name":"","sex":""}', id, n))
end
LUA

# Runs wrk and prints "<requests/s> <p99 ms> <answers other than 2xx>".
load() {
  wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$work/post.lua" "http://127.0.0.1:$port" >"$work/wrk.txt"
  awk '
    /Requests\/sec/ { rps = $2 }
    $1 == "99%" { v = $2; if (v ~ /us$/) ms = v / 1000; else if (v ~ /ms$/) ms = v + 0; else ms = v * 1000 }
    /Non-2xx/ { other = $NF }
    END { printf "%d %.2f %d\n", rps, ms, other }' "$work/wrk.txt"
}

start_relay 1000000
read -r rps p99 other < <(load)
burst_end=$(date +%s.%N)
waiting=$(metric duskvaneos_relay_queue_depth)
until [ "$(metric duskvaneos_relay_queue_depth)" = 0 ]; do sleep 0.05; done
drained=$(echo "$(date +%s.%N) - $burst_end" | bc)
delivered=$(metric duskvaneos_relay_deliveries_total)
stop_relay
printf 'accepted: %d requests/s, p99 %.1f ms (%d answers not 200), each durable before its answer\n' \
  "$rps" "$p99" "$other"
printf 'drain:    %d mails waiting at the end of the burst; all %d delivered to the outbox %.2f s after it\n' \
  "$waiting" "$delivered" "$drained"

start_relay 1
read -r rps p99 other < <(load)
stop_relay
printf 'refused:  %d requests/s, p99 %.1f ms (%d of them refused with 429)\n' "$rps" "$p99" "$other"
