#!/usr/bin/env bash
# What the Makefile's user commands would run (make -n, nothing is run): warnings as errors
# only in the checks' own tree, never in build/; make run with CMake and the compiler alone;
# make lab and make test installing their packages first.
set -euo pipefail
source=$(realpath "$1")
user=/nonexistent/user-build
check=/nonexistent/check-build
plan() { make -s -n --no-print-directory -C "$source" BUILD=$user CHECK=$check "$@"; }
fail() { echo "FAIL $*"; exit 1; }

for target in test terminal; do
  steps=$(plan "$target")
  if grep -F -- "-B $user" <<<"$steps" | grep -q -- '-DPESADORA_WERROR=ON'; then
    fail "make $target turns warnings into errors in the user's build/"
  fi
  grep -F -- "-B $check" <<<"$steps" | grep -q -- '-DPESADORA_WERROR=ON' ||
    fail "make $target does not check with warnings as errors"
  head -n 1 <<<"$steps" | grep -q 'install_deps.sh test' ||
    fail "make $target does not install its packages first"
done
for target in run build; do
  steps=$(plan "$target")
  ! grep -qE 'WERROR|install_deps|python' <<<"$steps" ||
    fail "make $target needs more than CMake and the compiler: $steps"
done
steps=$(plan lab)
head -n 1 <<<"$steps" | grep -q 'install_deps.sh lab' || fail "make lab installs nothing first"
grep -q -- "--build $user .*--target pesadora-lab" <<<"$steps" ||
  fail "make lab does not build pesadora-lab into build/"
! grep -q WERROR <<<"$steps" || fail "make lab turns warnings into errors"
echo "make test, terminal, run, build and lab: as they should"
