#!/usr/bin/env bash
# The clients' table under a flood, and the relay's whole memory (RSS):
#   relay/bench/client_table.sh [BUILD_DIR]
# First the table alone, filled to its default capacity (rate_table.cpp, the allocator's
# count). Then the relay behind a proxy (this script, from loopback, naming each client in
# X-Forwarded-For) with its default bounds: its RSS at start, after 10,000 IPv6 /64s of one
# /48 have sent 20 requests each (preflights, which every bound counts and which keep the
# connection open), and after 200,000 /64s of as many /48s have sent one each (the clients'
# and the networks' tables both full). Each flood is followed by an honest player's request.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
work="$(mktemp -d)"
relay=""
trap '[ -z "$relay" ] || { kill "$relay" 2>/dev/null; wait "$relay" 2>/dev/null; }; rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$here/../src" "$here/rate_table.cpp" "$here/../src/rate_limiter.cpp" -o "$work/rate_table"
echo "== the table alone"
"$work/rate_table" 100000

cmake --build "$build" --target duskvaneos-relay >/dev/null
port=$((20000 + RANDOM % 20000))
DUSKVANE_RELAY_PORT="$port" DUSKVANE_RELAY_DATA_DIR="$work/data" DUSKVANE_RELAY_ANNOUNCE=0 \
  DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1 DUSKVANE_RELAY_PUBLIC_OUTBOX=1 \
  "$build/relay/duskvaneos-relay" 2>"$work/relay.log" &
relay=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/healthz" && break; sleep 0.1; done

rss() { awk '/^VmRSS|^VmHWM/ { printf "%s %.1f MB  ", $1, $2 / 1024 } END { print "" }' "/proc/$relay/status"; }
keys() {
  curl -s "http://127.0.0.1:$port/metrics" | awk '/^duskvaneos_relay_rate_table_keys/ { printf "%s ", $0 } END { print "" }'
}
# FLOOD KIND: preflights from many clients, pipelined 500 at a time on one connection;
# prints the answers by status and the time taken.
flood() {
  python3 - "$port" "$1" <<'PY'
import collections, socket, sys, time
port, kind = int(sys.argv[1]), sys.argv[2]
if kind == "site":
    senders = [("2001:db8:48:%x::1" % (i,), 20) for i in range(10000)]
else:
    senders = [("2001:%x:%x:1::1" % (i >> 16, i & 0xffff), 1) for i in range(200000)]
requests = [("OPTIONS /send-email HTTP/1.1\r\nHost: relay\r\nOrigin: duskvaneos://app\r\n"
             "Access-Control-Request-Method: POST\r\nX-Forwarded-For: %s\r\n\r\n" % who).encode()
            for who, times in senders for _ in range(times)]
statuses = collections.Counter()
start = time.monotonic()
connection = socket.create_connection(("127.0.0.1", port))
buffer = b""
for at in range(0, len(requests), 500):
    batch = requests[at:at + 500]
    connection.sendall(b"".join(batch))
    seen = 0
    while seen < len(batch):
        data = connection.recv(1 << 20)
        if not data:
            sys.exit("the relay closed the connection")
        buffer += data
        while True:
            head = buffer.find(b"\r\n\r\n")
            if head < 0:
                break
            header = buffer[:head].decode()
            length = 0
            for line in header.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                if name.lower() == "content-length":
                    length = int(value)
            if len(buffer) < head + 4 + length:
                break
            statuses[int(header.split(" ")[1])] += 1
            buffer = buffer[head + 4 + length:]
            seen += 1
print("%d requests in %.1f s: %s" % (len(requests), time.monotonic() - start,
                                     ", ".join("%d: %d" % item for item in sorted(statuses.items()))))
PY
}
honest() {
  curl -s -o /dev/null -w '%{http_code}' -H 'X-Forwarded-For: 198.51.100.7' -H 'Origin: duskvaneos://app' \
    -H 'Content-Type: application/json' -d '{"to":"honest@example.org","scenario":1,"name":"","sex":""}' \
    "http://127.0.0.1:$port/send-email"
}

echo "== the relay at start"
rss
echo "== 10,000 /64s of one /48, 20 requests each"
flood site
echo "an honest IPv4 player: $(honest)"
rss
keys
echo "== 200,000 /64s of as many /48s, one request each"
flood many
echo "an honest IPv4 player: $(honest)"
rss
keys
