#!/usr/bin/env bash
# The browser test, as ctest runs it: installs the pinned test tools from the lock file when they
# are missing or out of date (puppeteer-core, which drives the machine's own Chromium and downloads
# no browser; typescript), checks the page's and the worker's scripts against the messages of
# web/protocol.js, then runs the test.
#   tests/web/run.sh SITE_DIR LINUX_KORVANE FIXTURES_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export KORVANE_WEB_SITE=$1 KORVANE_LINUX_KORVANE=$2 KORVANE_FIXTURES_DIR=$3
cd "$here"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
npx tsc -p tsconfig.page.json
npx tsc -p tsconfig.worker.json
exec node page.test.js
