#!/usr/bin/env bash
# pesadora-lab as built, libstdc++, libgcc, RE2 and libyaml linked in: the shared objects it
# names are the C library's own, and the loader finds each; the program answers, and a scenario
# (libyaml and RE2 at work) passes.
set -euo pipefail
lab=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*"; exit 1; }

needed=$(readelf -d "$lab" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case $lib in
  libc.so.* | libm.so.* | ld-linux*.so.*) ;;
  *) fail "pesadora-lab needs $lib at run time (it needs: $needed)" ;;
  esac
done
[[ " $needed" == *" libc.so."* ]] || fail "pesadora-lab names no C library: $needed"
! ldd "$lab" | grep -q 'not found' || fail "the loader misses a library: $(ldd "$lab")"
"$lab" --version | grep -q '^pesadora-lab [0-9]' || fail "pesadora-lab --version does not answer"
cd "$work"
printf 'steps:\n  - wait: 1\n  - expect-row: {row: 0, matches: "^ WEIGTHER +SIMUL[A-Z]+$"}\n' >s.yaml
out=$("$lab" test s.yaml) || fail "a scenario with a pattern fails: $out"
echo "pesadora-lab loads: $needed"
