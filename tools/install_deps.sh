#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the development checks need, when
# the machine lacks them.
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev \
           libclang-rt-14-dev clang-tidy cppcheck tmux strace xxd binutils \
           libcli11-dev libyaml-cpp-dev libsrecord-dev libboost-dev python3 chromium \
           libcpp-httplib-dev nlohmann-json3-dev nodejs "$@"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
