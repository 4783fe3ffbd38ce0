#!/usr/bin/env bash
# Configures and builds everything (host, tools, tests) into build/.
#   build.sh          with the tests (their libraries come with install-deps.sh)
#   build.sh --play   the game, the relay, the reader and the package's files, no tests: what
#                     install-deps.sh --play installs is enough
set -euo pipefail
cd "$(dirname "$0")/.."
case "$#:${1:-}" in
  0:) testing=ON ;;
  1:--play) testing=OFF ;;
  *) echo "usage: build.sh [--play]" >&2; exit 2 ;;
esac
# Node.js where install-deps.sh put it: CMake finds it for the relay's tests.
source scripts/node-path.sh
# Said each time, since the cache keeps the last choice: a build for playing after one for
# testing leaves the tests' objects in place for the next test build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$testing" >/dev/null
cmake --build build -j "$(nproc)"
