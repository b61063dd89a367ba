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

# The manual pages that come with a program's build, when help2man makes them.
pages_of() {
  [ -x "$(cache PESADORA_HELP2MAN)" ] || return 0
  case $1 in
  pesadora) echo pesadora.1 ;;
  pesadora-lab) printf 'pesadora-lab%s.1\n' "" -eeprom -picture -record -run -serve -test ;;
  esac
}
# Installs the tree at one stage and checks the programs and manual pages it holds: those of
# the programs PROGRAMS... and no others.
partial() { # NAME WHEN PROGRAMS...
  local prefix="$work/$1" when=$2 have want
  shift 2
  cmake --install "$work/tree" --prefix "$prefix" >/dev/null || fail "cmake --install $when"
  have=$(cd "$prefix" && ls bin && { [ ! -d share/man/man1 ] || ls share/man/man1; })
  have=$(sort <<<"$have" | tr '\n' ' ')
  want=$(for p in "$@"; do echo "$p"; pages_of "$p"; done | sort | tr '\n' ' ')
  [ "$have" = "$want" ] || fail "$when, the install holds: $have(expected: $want)"
  for p in "$@"; do
    "$prefix/bin/$p" --version | grep -q "^$p [0-9]" || fail "$when, $p does not run"
  done
}
tree() { cmake -S "$source" -B "$work/tree" -G "$(cache CMAKE_GENERATOR)" "$@" >/dev/null; }
tree -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_BUILD_TYPE= \
  -DPESADORA_TESTS=OFF -DPESADORA_LAB=OFF
cmake --build "$work/tree" -j "$(nproc)" --target pesadora >/dev/null
partial only-simulator "after building only pesadora" pesadora
if [ "$(cache PESADORA_LAB)" = ON ]; then
  tree -DPESADORA_LAB=ON
  partial lab-unbuilt "with the workbench configured but not built" pesadora
  cmake --build "$work/tree" -j "$(nproc)" --target pesadora-lab >/dev/null
  partial lab "after make lab" pesadora pesadora-lab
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

# What a user runs carries no symbol table or debug information: the install strips it.
for p in $programs; do
  ! readelf -S "$prefix/bin/$p" | grep -qE '\.(symtab|debug_info)' || fail "installed $p is not stripped"
done

help2man=$(cache PESADORA_HELP2MAN)
if [ ! -x "$help2man" ]; then
  [ ! -d "$prefix/share/man" ] || fail "manual pages installed without help2man"
  echo "installed: ${programs}README and scenarios; no manual pages (help2man is missing)"
  exit 0
fi
# A page for each program and for each sub-command of pesadora-lab, as `man` finds them.
pages=$(cd "$prefix/share/man/man1" && ls)
for p in $programs; do
  [[ " $(tr '\n' ' ' <<<"$pages")" == *" $p.1 "* ]] || fail "no manual page for $p"
done
for page in $pages; do
  name=${page%.1}
  file="$prefix/share/man/man1/$page"
  read -r -a command <<<"${name/pesadora-lab-/pesadora-lab }"
  # Every option of the command's --help is in its page, as help2man writes it.
  for opt in $(clean "${command[@]}" --help | grep -oE -- '--[a-z]+' | sort -u); do
    grep -qF -- "${opt//-/\\-}" "$file" || fail "$page lacks $opt"
  done
  grep -q "^\.TH ${name^^} \"1\" \"[0-9-]*\" \"pesadora [0-9.]*\"" "$file" ||
    fail "$page has no title with an ISO date and the version"
  grep -q '^\.SH "SEE ALSO"' "$file" || fail "$page has no SEE ALSO"
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -T lint -W warning "$file" 2>&1) || fail "mandoc finds faults in $page: $lint"
  fi
  if command -v man >/dev/null; then
    clean env MANPATH="$prefix/share/man" man -w "$name" >/dev/null || fail "man does not find $name"
  fi
done
[ -n "$(grep -l '^pesadora-lab-test' <<<"$pages")" ] || fail "no page for pesadora-lab test"
grep -qF 'See pesadora\-lab for scenarios' "$prefix/share/man/man1/pesadora.1" ||
  fail "pesadora.1 lacks the text of pesadora --help"
echo "installed: ${programs}README, docs, scenarios and $(wc -l <<<"$pages") manual pages"
