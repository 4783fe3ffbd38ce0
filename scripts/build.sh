#!/usr/bin/env bash
# Configures and builds everything (host, tools, tests) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Node.js where install-deps.sh put it: CMake finds it for the relay's tests.
source scripts/node-path.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
