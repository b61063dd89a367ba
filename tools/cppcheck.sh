#!/usr/bin/env bash
# cppcheck over the project's own sources. A finding is mended, or suppressed inline with
# cppcheck-suppress and its reason on the same line.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'firmware/*.cpp' 'hw/*.cpp' 'board/*.cpp' 'host/*.cpp' 'platform/*.cpp' 'tests/*.cpp' 'fuzz/*.cpp' 'bench/*.cpp' 'tools/*.cpp' 'lab/*.cpp')
cppcheck --std=c++20 --language=c++ -I . -j "$(nproc)" --quiet --error-exitcode=1 \
  --enable=warning,style,performance,portability --inline-suppr \
  --library=googletest --library=tools/cppcheck_typed_tests.cfg --library=posix \
  --suppress=missingIncludeSystem \
  `# Google Benchmark calls each benchmark as void(benchmark::State&), and iterating the state` \
  `# advances it: the parameter cannot be const.` \
  --suppress=constParameterCallback:bench/pass_bench.cpp \
  `# A loop that pushes into a vector reads more plainly than the std::transform it suggests.` \
  --suppress=useStlAlgorithm \
  "${files[@]}"
echo "cppcheck: ${#files[@]} files clean"
