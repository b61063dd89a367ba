#!/usr/bin/env bash
# The front panel page in headless Chromium: installs puppeteer-core from the committed lock
# file into the build folder, then runs panel_test.mjs. Skipped (status 77) only when Chromium
# or Node.js cannot be found.
#
#   run_browser_test.sh PESADORA_LAB BUILD_DIR
set -euo pipefail
lab=$1
work=$2/browser-test
here=$(cd "$(dirname "$0")" && pwd)

chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
  echo "skipped: chromium is not on PATH (Debian: apt-get install chromium)"
  exit 77
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are not on PATH (Debian: apt-get install nodejs npm)"
  exit 77
fi

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/panel_test.mjs" "$work/"
# Installed again only when the lock file changed.
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.installed-lock"
fi
cd "$work"
exec node panel_test.mjs "$lab" "$chromium"
