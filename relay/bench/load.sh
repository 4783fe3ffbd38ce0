#!/usr/bin/env bash
# Load benchmark of the relay on loopback with wrk: accepted requests per second and
# latency percentiles for POST /send-email, each request stored durably in the queue.
#   relay/bench/load.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-10}"
connections="${3:-16}"
work="$(mktemp -d)"
port=$((20000 + RANDOM % 20000))
trap 'kill "$relay" 2>/dev/null || true; wait "$relay" 2>/dev/null || true; rm -rf "$work"' EXIT

# Limits raised so that every request is accepted and queued; delivery goes to the outbox.
DUSKVANE_RELAY_PORT="$port" DUSKVANE_RELAY_DATA_DIR="$work/data" \
  DUSKVANE_RELAY_CLIENT_PER_MINUTE=1000000 DUSKVANE_RELAY_RECIPIENT_PER_HOUR=1000000 \
  "$build/relay/duskvaneos-relay" 2>"$work/relay.log" &
relay=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

cat > "$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = "duskvaneos://app"
local n = 0
request = function()
  n = n + 1
  return wrk.format(nil, "/send-email", nil,
    string.format('{"to":"player%d@example.org","scenario":2,"name":"","sex":""}', n))
end
response = function(status)
  if status ~= 200 then wrk.thread:set("refused", (wrk.thread:get("refused") or 0) + 1) end
end
LUA

wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$work/post.lua" "http://127.0.0.1:$port" | tee "$work/wrk.txt"
echo "queued: $(grep -c ' 200$' "$work/relay.log") requests accepted"
