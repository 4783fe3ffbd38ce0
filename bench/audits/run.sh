#!/usr/bin/env bash
# The web's audits of the page (Lighthouse 12 as a phone and as a desktop, axe on the wizard
# and the desktop; see audits.js), from the relay the build made, on loopback. Lighthouse and
# axe-core are this folder's own npm packages, installed here on the first run; the tests
# never need them. After scripts/build.sh:
#   bench/audits/run.sh [RUNS]        (RUNS of Lighthouse per form factor, 3 by default)
# About 15 s a Lighthouse run and half a minute for axe. Exits 1 when a figure misses its goal.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/node-path.sh"
# The relay and its page from the build, Debian's Chromium, and the tests' Playwright (which
# drives axe's browser) from scripts/install-deps.sh.
for need in "$here/../../build/relay/duskvaneos-relay" "$here/../../build/page/index.html" /usr/bin/chromium \
  "$here/../../node_modules/playwright-core"; do
  [ -e "$need" ] || { echo "missing: $need (scripts/install-deps.sh, then scripts/build.sh)" >&2; exit 1; }
done
if [ ! -d "$here/node_modules/lighthouse" ] || [ ! -d "$here/node_modules/axe-core" ]; then
  npm ci --prefix "$here" --no-audit --no-fund >/dev/null
fi
exec node "$here/audits.js" "${1:-3}"
