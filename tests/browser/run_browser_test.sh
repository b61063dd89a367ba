#!/usr/bin/env bash
# The pages in headless Chromium: installs the packages of the committed lock file into the
# build folder, then runs one test of this folder (panel_test.mjs unless another is named).
# Skipped (status 77) only when Chromium or Node.js cannot be found.
#
#   run_browser_test.sh PESADORA_LAB BUILD_DIR [TEST.mjs]
set -euo pipefail
lab=$1
work=$2/browser-test
script=${3:-panel_test.mjs}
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
# The tests of this folder run at the same time and share one install: one of them installs,
# under the folder's lock, while the others wait for it.
{
  flock 9
  cp "$here/package.json" "$here/package-lock.json" "$here/chromium.mjs" "$here/$script" "$work/"
  # Installed again only when the lock file changed.
  if ! cmp -s "$here/package-lock.json" "$work/node_modules/.installed-lock" 2>/dev/null; then
    (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp "$here/package-lock.json" "$work/node_modules/.installed-lock"
  fi
} 9>"$work/.lock"
cd "$work"
exec node "$script" "$lab" "$chromium"
