#!/usr/bin/env bash
# Builds the whole tree and runs ctest for every build type, with g++ and clang++, with Ninja
# and with Unix Makefiles, as a user's plain `cmake` would (no warnings as errors), each in a
# folder of its own under build-matrix/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build-matrix
failed=()
for cxx in g++ clang++; do
  for gen in Ninja "Unix Makefiles"; do
    for type in Debug Release RelWithDebInfo MinSizeRel; do
      dir="build-matrix/$cxx-${gen// /}-$type"
      name="$cxx / $gen / $type"
      if CXX=$cxx cmake -S . -B "$dir" -G "$gen" -DCMAKE_BUILD_TYPE="$type" >"$dir.log" 2>&1 &&
        cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 &&
        (cd "$dir" && ctest -j "$jobs" --timeout 300) >>"$dir.log" 2>&1; then
        echo "ok   $name"
        rm -rf "$dir"
      else
        echo "FAIL $name (log: $dir.log)"
        # What failed, where a reader of CI's output can see it.
        grep -E -A30 '^The following tests FAILED|error:|Failure$' "$dir.log" | head -60 | sed 's/^/     /' || tail -20 "$dir.log" | sed 's/^/     /'
        failed+=("$name")
      fi
    done
  done
done
[ ${#failed[@]} -eq 0 ] || { echo "${#failed[@]} builds failed"; exit 1; }
echo "all 16 builds passed"
