#!/usr/bin/env bash
# clang-tidy over the project's own sources, with the compile commands of the tidy preset's
# clang configuration, which includes the fuzzers and the benchmarks (configured, not built).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tidy
cmake --preset tidy >/dev/null
# The Windows host, the Windows platform and their tests need Windows' headers: make windows
# builds them, warnings as
# errors.
mapfile -t files < <(git ls-files '*.cpp' ':!:host/windows/*' ':!:platform/windows/*' \
  ':!:tests/windows/*')
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
echo "clang-tidy: ${#files[@]} files clean"
