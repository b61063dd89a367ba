#!/usr/bin/env bash
# Installs the Debian packages that a make target needs, when the machine lacks them:
#   tools/install_deps.sh [test] [lab] [dev]   (no group: all of them)
# As root it installs them; otherwise it names the apt-get line to run and ends with status 2.
# `make run` needs none of them: CMake and a C++ compiler are enough.
set -euo pipefail

# What configuring and building needs at all.
base=(cmake g++)
# make test: GoogleTest, the terminal tests, the tools the tests call.
test=(libgtest-dev libgmock-dev tmux python3 xxd strace binutils help2man chromium nodejs yamllint
  mandoc libxml2-utils python3-jsonschema python3-junitparser)
# make lab: the workbench's libraries.
lab=(libcli11-dev libyaml-dev libre2-dev pkg-config libcpp-httplib-dev nlohmann-json3-dev dpkg-dev)
# The development checks (make asan, lint, fuzz, bench, matrix).
dev=(ninja-build clang clang-format libclang-rt-14-dev clang-tidy cppcheck libbenchmark-dev)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(test lab dev)
wanted=("${base[@]}")
for g in "${groups[@]}"; do
  case $g in
    test) wanted+=("${test[@]}" "${lab[@]}") ;; # make test also tests the workbench
    lab) wanted+=("${lab[@]}") ;;
    dev) wanted+=("${test[@]}" "${lab[@]}" "${dev[@]}") ;;
    *) echo "install_deps.sh: $g: no such group (test, lab or dev)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null; then
  echo "install_deps.sh: not a Debian system; install by hand: ${wanted[*]}" >&2
  exit 0
fi
need=()
for pkg in "${wanted[@]}"; do
  [[ " ${need[*]} " == *" $pkg "* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed$' || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install_deps.sh: missing Debian packages; as root, run: apt-get install ${need[*]}" >&2
  exit 2
fi
echo "install_deps.sh: installing ${need[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
