#!/usr/bin/env bash
# clang-tidy over the project's own sources, with the build's compile commands.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'firmware/*.cpp' 'hw/*.cpp' 'host/*.cpp' 'tests/*.cpp')
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
  --extra-arg=-Wno-ignored-optimization-argument --extra-arg=-Wno-unknown-warning-option
echo "clang-tidy: ${#files[@]} files clean"
