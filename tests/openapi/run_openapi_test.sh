#!/usr/bin/env bash
# The HTTP interface's OpenAPI description: linted by Redocly's CLI, installed from the committed
# lock file into the build folder, then the real server's answers checked against it by
# openapi_test.py (the system's Python, Debian's python3-jsonschema). Skipped (status 77) only
# when Node.js cannot be found.
#   run_openapi_test.sh PESADORA_LAB OPENAPI_JSON BUILD_DIR
set -euo pipefail
lab=$1
doc=$2
work=$3/openapi-test
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are not on PATH (Debian: apt-get install nodejs npm)"
  exit 77
fi
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/redocly.yaml" "$work/"
# Installed again only when the lock file changed.
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.installed-lock"
fi
(cd "$work" && REDOCLY_TELEMETRY=off node_modules/.bin/redocly lint --config redocly.yaml \
  --format=stylish "$doc")
exec /usr/bin/python3 "$here/openapi_test.py" "$lab" "$doc"
