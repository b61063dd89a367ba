#!/usr/bin/env bash
# A manual page is made again by a build when what it is made from changes, without a link of
# its program: in a copy of the sources built as the simulator alone, a paragraph added to
# docs/simulator.md and a changed tools/md2roff.py each reach pesadora(1) at the next build,
# and a build or a configuration with nothing changed leaves the page as it was.
#   tests/install/man_pages_test.sh BUILD_DIR SOURCE_DIR   (status 77: no help2man)
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
fail() { echo "FAIL $*"; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ -x "$(cache PESADORA_HELP2MAN)" ] || { echo "help2man is missing: no manual pages"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/source tree=$work/tree
mkdir "$copy"
cp "$source/CMakeLists.txt" "$copy/"
for folder in cmake base firmware hw board host platform tools docs; do
  cp -R "$source/$folder" "$copy/$folder"
done
configure() {
  cmake -S "$copy" -B "$tree" -G "$(cache CMAKE_GENERATOR)" \
    -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_BUILD_TYPE= \
    -DPESADORA_TESTS=OFF -DPESADORA_LAB=OFF >/dev/null
}
build() { cmake --build "$tree" -j 2 >/dev/null || fail "the build $1 fails"; }
# The page's file and its last change, to the nanosecond; the program's likewise.
stamps() { stat -c '%n %y' "$tree/man/pesadora.1" "$tree/pesadora"; }
configure
build "of the copy"
page=$tree/man/pesadora.1
[ -f "$page" ] || fail "the build made no pesadora.1"

before=$(stamps)
build "with nothing changed"
configure
build "after a configuration"
[ "$(stamps)" = "$before" ] || fail "nothing changed, and yet: $(stamps) (was: $before)"

printf '\nA paragraph that only this copy of the page has.\n' >>"$copy/docs/simulator.md"
build "after docs/simulator.md changed"
grep -q 'A paragraph that only this copy of the page has' "$page" ||
  fail "pesadora.1 does not hold the new text of docs/simulator.md"
[ "$(stamps | sed -n 2p)" = "$(sed -n 2p <<<"$before")" ] ||
  fail "the program was linked again for a change of docs/simulator.md"

# A converter that gives every page one section of its own.
printf '#!/usr/bin/env python3\nprint("[CONVERTED]\\nBy the changed converter.")\n' \
  >"$copy/tools/md2roff.py"
build "after tools/md2roff.py changed"
grep -q '^\.SH CONVERTED$' "$page" || fail "pesadora.1 was not made again by the new md2roff.py"
! grep -q 'A paragraph that only this copy of the page has' "$page" ||
  fail "pesadora.1 still holds what the old md2roff.py made"
echo "pesadora.1 made again for a changed docs/ page and a changed md2roff.py, and only then"
