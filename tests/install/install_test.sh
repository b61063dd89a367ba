#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what was installed as a user would, with
# a PATH that holds only the prefix and the system: the programs, the README and the example
# scenarios under share/doc/pesadora, and a manual page for each program when help2man made
# them. Then a tree of its own is installed at each stage a user may stop at: only the
# simulator built (make run), the workbench configured but not built, and make lab's build:
# each installs what it built, without the manual pages that no build made.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*"; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# Installs the tree at one stage and checks the programs and manual pages it holds.
partial() {
  local prefix="$work/$1" have
  cmake --install "$work/tree" --prefix "$prefix" >/dev/null || fail "cmake --install $2"
  have=$(cd "$prefix" && ls bin && { [ ! -d share/man/man1 ] || ls share/man/man1; })
  have=$(sort <<<"$have" | tr '\n' ' ')
  [ "$have" = "$3" ] || fail "$2, the install holds: $have(expected: $3)"
  for p in $3; do
    "$prefix/bin/$p" --version | grep -q "^$p [0-9]" || fail "$2, $p does not run"
  done
}
tree() { cmake -S "$source" -B "$work/tree" -G "$(cache CMAKE_GENERATOR)" "$@" >/dev/null; }
tree -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_BUILD_TYPE= \
  -DPESADORA_TESTS=OFF -DPESADORA_LAB=OFF
cmake --build "$work/tree" -j "$(nproc)" --target pesadora >/dev/null
partial only-simulator "after building only pesadora" "pesadora "
if [ "$(cache PESADORA_LAB)" = ON ]; then
  tree -DPESADORA_LAB=ON
  partial lab-unbuilt "with the workbench configured but not built" "pesadora "
  cmake --build "$work/tree" -j "$(nproc)" --target pesadora-lab >/dev/null
  partial lab "after make lab" "pesadora pesadora-lab "
fi
rm -rf "$work/tree"

prefix="$work/full"
cmake --install "$build" --prefix "$prefix" >/dev/null
clean() { env -i HOME="$prefix" PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 "$@"; }
[ "$(clean sh -c 'command -v pesadora')" = "$prefix/bin/pesadora" ] ||
  fail "pesadora is not found on the PATH in $prefix/bin"
cd "$prefix"
# The start-up scroll and two repaints, the second the root menu; the program ends by SIGPIPE.
set +o pipefail
out=$(clean pesadora </dev/null | head -c $((58 + 2 * 144)) | tail -c 144 | head -c 22)
set -o pipefail
[ "$out" = "* WEIGTHER  SIMULATOR*" ] || fail "installed pesadora showed: $out"
programs=$(ls "$prefix/bin" | tr '\n' ' ')
for p in $programs; do
  clean "$p" --version | grep -q "^$p [0-9]" || fail "installed $p does not say its version"
done

doc="$prefix/share/doc/pesadora"
cmp -s "$doc/README.md" "$source/README.md" || fail "README.md is not in $doc"
want=$(cd "$source/scenarios" && ls ./*.yaml)
have=$(cd "$doc/scenarios" && ls ./*.yaml)
[ "$have" = "$want" ] || fail "the scenarios in $doc/scenarios are not the project's"
if [ -x "$prefix/bin/pesadora-lab" ]; then
  mkdir work && cp "$doc"/scenarios/*.yaml work/
  clean pesadora-lab test work/ >/dev/null || fail "the installed scenarios do not pass"
fi

help2man=$(sed -n 's/^PESADORA_HELP2MAN:FILEPATH=//p' "$build/CMakeCache.txt")
if [ ! -x "$help2man" ]; then
  [ ! -d "$prefix/share/man" ] || fail "manual pages installed without help2man"
  echo "installed: ${programs}README and scenarios; no manual pages (help2man is missing)"
  exit 0
fi
for p in $programs; do
  page="$prefix/share/man/man1/$p.1"
  [ -f "$page" ] || fail "no manual page $page"
  # Every option of --help is in its page, as help2man writes it.
  for opt in $(clean "$p" --help | grep -oE -- '--[a-z]+' | sort -u); do
    grep -qF -- "${opt//-/\\-}" "$page" || fail "$p.1 lacks $opt"
  done
  grep -q "^\.TH ${p^^} \"1\" .*\"$p [0-9.]*\"" "$page" || fail "$p.1 has no title with its version"
  if command -v man >/dev/null; then
    clean env MANPATH="$prefix/share/man" man -w "$p" >/dev/null || fail "man does not find $p"
  fi
done
grep -qF 'See pesadora\-lab for scenarios' "$prefix/share/man/man1/pesadora.1" ||
  fail "pesadora.1 lacks the text of pesadora --help"
echo "installed: ${programs}README, scenarios and a manual page for each program"
