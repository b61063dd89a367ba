#!/usr/bin/env bash
# Builds the whole tree with warnings as errors and runs its tests for each configuration of the
# matrix that CMakePresets.json names (every build type with g++ and clang++, with Ninja and with
# Unix Makefiles), each in build-matrix/PRESET, or for the presets given: PRESET:build builds one
# without running its tests. The install test runs only in make test's tree.
#   tools/build_matrix.sh [PRESET[:build]...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cells=("$@")
if [ ${#cells[@]} -eq 0 ]; then
  mapfile -t cells < <(cmake --list-presets | sed -n 's/^ *"\([a-z]*\(-make\)\{0,1\}-[a-z]*\)" .*/\1/p' |
    grep -E '^(gcc|clang)(-make)?-(debug|release|relwithdebinfo|minsizerel)$')
fi
mkdir -p build-matrix
failed=()
for cell in "${cells[@]}"; do
  preset=${cell%:build}
  log="build-matrix/$preset.log"
  start=$(date +%s)
  if cmake --preset "$preset" >"$log" 2>&1 &&
    cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1 &&
    { [ "$cell" != "$preset" ] || ctest --preset "$preset" -j "$jobs" >>"$log" 2>&1; }; then
    echo "ok   $cell ($(($(date +%s) - start)) s)"
    rm -rf "build-matrix/$preset" "$log"
  else
    echo "FAIL $cell (log: $log)"
    # What failed, where a reader of CI's output can see it.
    grep -E -A30 '^The following tests FAILED|error:|Failure$' "$log" | head -60 | sed 's/^/     /' ||
      tail -20 "$log" | sed 's/^/     /'
    failed+=("$cell")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "${#failed[@]} of ${#cells[@]} builds failed: ${failed[*]}"; exit 1; }
echo "all ${#cells[@]} builds passed"
