#!/usr/bin/env bash
# Runs the Firefox tests: Debian's Firefox ESR driven through puppeteer-core over WebDriver
# BiDi, headless, beside Debian's Chromium for the measurements the two must share.
#   tests/firefox/run.sh [node --test options, e.g. --test-name-pattern=slider]
# The page comes from build/page, or from DUSKVANE_PAGE_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-path.sh
# One test file at a time: each brings up a browser or two, on a machine of two cores.
exec node --test --test-concurrency=1 "$@" tests/firefox/*.test.js
