#!/usr/bin/env bash
# Sets up, builds and starts the game, with the mail relay beside it in its local default:
# mails are written as .eml files to the relay's outbox folder (see the relay's log line).
# The relay listens where config/settings.json tells the page to find it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --play
scripts/build.sh --play

read -r base host port < <(/usr/bin/python3 - <<'PY'
import json, urllib.parse
base = json.load(open("config/settings.json"))["relay"]["baseUrl"].rstrip("/")
url = urllib.parse.urlsplit(base)
print(base, url.hostname, url.port or (443 if url.scheme == "https" else 80))
PY
)

# Only a relay answers the game's preflight with the game's origin.
relay_answers() {
  curl -s -o /dev/null -w '%{http_code}' --max-time 2 -X OPTIONS \
    -H 'Origin: duskvaneos://app' -H 'Access-Control-Request-Method: POST' "$base/send-email" 2>/dev/null |
    grep -q '^204$'
}

relay=""
if relay_answers; then
  echo "A mail relay already answers at $base; using it."
elif [ "$host" = 127.0.0.1 ] || [ "$host" = localhost ]; then
  DUSKVANE_RELAY_LISTEN=127.0.0.1 DUSKVANE_RELAY_PORT="$port" build/relay/duskvaneos-relay &
  relay=$!
else
  echo "No mail relay answers at $base; the game's mails will not arrive until one does." >&2
fi
stop_relay() { [ -n "$relay" ] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null || true; }
trap stop_relay EXIT

build/host/duskvaneos
