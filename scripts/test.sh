#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests, the page tests in Debian's Chromium
# and Firefox ESR, and the end-to-end tests of the real program in a private X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Node.js where install-deps.sh put it, for the tests.
source scripts/node-path.sh
scripts/build.sh

status=0
(cd build && ctest --output-on-failure -j "$(nproc)") || status=1
npx playwright test --project=page || status=1
# The same page in Debian's Firefox ESR, over WebDriver BiDi.
tests/firefox/run.sh || status=1
tests/host/run.sh || status=1
# The release check's deletes (tests/fresh_root/check.sh) never reach through a mount.
tests/fresh_root/mounts_test.sh || status=1

if [ "$status" -eq 0 ]; then echo "All test suites passed."; else echo "Some test suites failed."; fi
exit "$status"
