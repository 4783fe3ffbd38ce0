#!/usr/bin/env bash
# Drain benchmark: N mails queued at once, timed until the worker has written them all to
# the outbox (each file fsync'd before its mail is marked sent).
#   relay/bench/drain.sh [BUILD_DIR] [N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
n="${2:-10000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target relay_core >/dev/null
g++ -std=c++20 -O2 -I"$here/../src" -I"$build/generated" $(pkg-config --cflags cpp-httplib) \
  "$here/drain.cpp" "$build/relay/librelay_core.a" "$build/relay/librelay_config.a" \
  $(pkg-config --libs cpp-httplib libcurl sqlite3) -pthread -o "$work/drain"
"$work/drain" "$n" "$work/run"
