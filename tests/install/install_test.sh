#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs through a pipe.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/pesadora" ] || { echo "pesadora was not installed in $prefix/bin"; exit 1; }
cd "$prefix"
# The start-up scroll and two repaints, the second the root menu; the program ends by SIGPIPE.
set +o pipefail
out=$("$prefix/bin/pesadora" </dev/null | head -c $((58 + 2 * 144)) | tail -c 144 | head -c 22)
set -o pipefail
[ "$out" = "* WEIGTHER  SIMULATOR*" ] || { echo "installed pesadora showed: $out"; exit 1; }
for p in "$prefix"/bin/*; do
  [ "$(basename "$p")" = pesadora ] && continue
  "$p" --version >/dev/null || { echo "installed $(basename "$p") does not start"; exit 1; }
done
echo "installed and ran: $(ls "$prefix/bin" | tr '\n' ' ')"
