#!/usr/bin/env bash
# Sets up, builds and starts the game, with the mail relay beside it in its local default:
# mails are written as .eml files to the relay's outbox folder (see the relay's log line).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

relay=""
if curl -s -o /dev/null --max-time 1 http://127.0.0.1:8080/ 2>/dev/null; then
  echo "A mail relay already answers on 127.0.0.1:8080; using it."
else
  build/relay/duskvaneos-relay &
  relay=$!
fi
stop_relay() { [ -n "$relay" ] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null || true; }
trap stop_relay EXIT

build/host/duskvaneos
