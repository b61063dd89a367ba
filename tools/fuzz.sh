#!/usr/bin/env bash
# Runs each fuzzer for a bounded time from the committed seeds, as many at once as JOBS (each
# on a core of its own for its whole time); fails on any crash or report, and on any input that
# takes longer than `per_input` seconds (a regular expression that backtracks, a loop without a
# bound). Each fuzzer's summary is printed when it ends, whole.
#   tools/fuzz.sh [BUILD_DIR] [SECONDS] [JOBS]
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc 2>/dev/null || echo 1)}
per_input=10
cd "$(dirname "$0")/.."

fuzz_one() { # NAME: runs it, prints its summary, exits with its status
  local name=$1 work="$build/corpus-$1" seeds="fuzz/corpus/$1" log="$build/fuzz-$1.log" status=0
  mkdir -p "$work"
  [ "$name" = scenario ] && seeds="scenarios" # the project's own scenarios are the seeds
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4700 -timeout="$per_input" \
    -print_final_stats=1 -artifact_prefix="$build/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  {
    echo "== fuzz_$name for ${seconds}s: $([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")"
    grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|.*deadly signal|.*ERROR: libFuzzer)|cov:' "$log" | tail -n 6
  } | flock "$build" cat
  return $status
}
export -f fuzz_one
export build seconds per_input
printf '%s\n' startup line scenario ihex | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {}
