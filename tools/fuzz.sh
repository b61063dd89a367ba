#!/usr/bin/env bash
# Runs each fuzzer for a bounded time from the committed seeds; fails on any crash or report,
# and on any input that takes longer than `per_input` seconds (a regular expression that
# backtracks, a loop without a bound).
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
per_input=10
cd "$(dirname "$0")/.."
for name in startup line scenario ihex; do
  work="$build/corpus-$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/$name"
  [ "$name" = scenario ] && seeds="scenarios" # the project's own scenarios are the seeds
  echo "== fuzz_$name for ${seconds}s"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4700 -timeout="$per_input" \
    -print_final_stats=1 -artifact_prefix="$build/" "$work" "$seeds" 2>&1 |
    grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|.*deadly signal|.*ERROR: libFuzzer)|cov:' | tail -n 6
  test "${PIPESTATUS[0]}" -eq 0
done
