#!/usr/bin/env bash
# Runs a command (ctest) with a wine of its own: a fresh prefix in BUILD_DIR/wine, one
# wineserver kept running for the whole command, and a first program started before, so that
# no test waits for wine's own start-up.
#   tests/windows/wine_run.sh BUILD_DIR COMMAND...
set -euo pipefail
build=$(cd "${1:?usage: wine_run.sh BUILD_DIR COMMAND...}" && pwd)
shift
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=$(command -v wineserver)

rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
"$server" -w
"$server" -p </dev/null >/dev/null 2>&1
trap '"$server" -k >/dev/null 2>&1 || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1
"$@"
