#!/usr/bin/env bash
# tools/check_includes.sh: the project's own layers pass; in a copy of the tree, each include
# that breaks a layer's rule, made alone, fails with status 1 and one line naming the file, the
# line and the rule, and the copy passes again once it is undone.
set -euo pipefail
src=$1
check=$src/tools/check_includes.sh
fail() { echo "FAIL: $*" >&2; exit 1; }

"$check" "$src" >/dev/null || fail "the project's own includes break a layer's rule"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for folder in base firmware hw board host platform lab fuzz bench tools tests; do
  cp -R "$src/$folder" "$tree/$folder"
done
rm -rf "$tree/tests/browser/node_modules"
"$check" "$tree" >/dev/null || fail "a copy of the tree is refused"

# A file, the include added at its end, and what the check must say of it.
cases=(
  'hw/io.cpp|host/net.h|hw/ may not include "host/net.h"'
  'hw/lcd.cpp|host/program.h|hw/ may not include "host/program.h"'
  'hw/timebase.cpp|firmware/proceso.h|hw/ may not include "firmware/proceso.h"'
  'fuzz/scenario_fuzz.cpp|lab/serve/serve_http.h|fuzz/ may not include "lab/serve/serve_http.h"'
  'fuzz/startup_fuzz.cpp|host/posix/console.h|fuzz/ may not include "host/posix/console.h"'
  'bench/pass_bench.cpp|lab/commands/run_command.h|bench/ may not include "lab/commands/run_command.h"'
  'board/lcd_port.cpp|hw/hw_state.h|board/ may not include "hw/hw_state.h"'
  'board/power_on.cpp|hw/hw_state.h|board/ may not include "hw/hw_state.h"'
  'platform/eeprom_file.h|host/common/screen.h|platform/ may not include "host/common/screen.h"'
  'platform/files.h|host/common/eeprom_cells.h|platform/ may not include "host/common/eeprom_cells.h"'
  'host/posix/screen.cpp|hw/view.h|host/posix/ may not include "hw/view.h"'
  'host/windows/program.cpp|hw/hw.h|host/windows/ may not include "hw/hw.h"'
  'host/windows/screen.cpp|platform/windows/replace.h|host/windows/ may not include "platform/windows/replace.h"'
  'host/common/screen.h|hw/view.h|host/common/ may not include "hw/view.h"'
  'host/posix/keyboard.cpp|host/memory/memory_host.h|host/posix/ may not include "host/memory/memory_host.h"'
  'host/memory/bind.cpp|host/posix/port.h|host/memory/ may not include "host/posix/port.h"'
  'firmware/ui_keys.cpp|lab/scenario/runner.h|firmware/ may not include "lab/scenario/runner.h"'
  'firmware/par.cpp|hw/board.h|firmware/ may not include "hw/board.h"'
  'lab/device/device.cpp|host/posix/console.h|lab/device/ may not include "host/posix/console.h"'
  'lab/report/lcd_svg.cpp|hw/hw_state.h|lab/report/ may not include "hw/hw_state.h"'
  'base/geometry.h|hw/hw.h|base/ may not include "hw/hw.h"'
  'hw/io.cpp|platform/net.h|hw/ may not include "platform/net.h"'
  'platform/posix/files.cpp|host/posix/console.h|platform/posix/ may not include "host/posix/console.h"'
  'platform/common/eeprom_file.cpp|host/host.h|platform/common/ may not include "host/host.h"'
  'platform/windows/net.cpp|platform/posix/fd.h|platform/windows/ may not include "platform/posix/fd.h"'
  'platform/workers.h|host/program.h|platform/ may not include "host/program.h"'
  'platform/posix/worker_process.cpp|host/posix/port.h|platform/posix/ may not include "host/posix/port.h"'
  'platform/common/workers.cpp|host/common/console.h|platform/common/ may not include "host/common/console.h"'
  'host/posix/keyboard.cpp|platform/posix/fd.h|host/posix/ may not include "platform/posix/fd.h"'
  'host/memory/bind.cpp|platform/eeprom_file.h|host/memory/ may not include "platform/eeprom_file.h"'
  'lab/text/printable.cpp|lab/device/device.h|lab/text/ may not include "lab/device/device.h"'
  'lab/scenario/runner.cpp|lab/report/junit.h|lab/scenario/ may not include "lab/report/junit.h"'
  'lab/report/junit.cpp|lab/serve/serve_json.h|lab/report/ may not include "lab/serve/serve_json.h"'
  'lab/serve/serve_json.cpp|lab/commands/command.h|lab/serve/ may not include "lab/commands/command.h"'
  'lab/eeprom/ihex.cpp|lab/scenario/scenario.h|lab/eeprom/ may not include "lab/scenario/scenario.h"'
  'fuzz/ihex_fuzz.cpp|platform/posix/replace.h|fuzz/ may not include "platform/posix/replace.h"'
  'tools/run/main.cpp|host/host.h|tools/ may not include "host/host.h"'
  'tests/hw/lcd_test.cpp|../hw/lcd.cpp|tests/ may not include "../hw/lcd.cpp"'
  'examples/probe.cpp|hw/hw.h|examples/probe.cpp:1: examples has no layer rule'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file inc want <<<"$entry"
  mkdir -p "$(dirname "$tree/$file")"
  [ -e "$tree/$file" ] && cp "$tree/$file" "$tree/$file.kept"
  printf ' #  include "%s"  // added\n' "$inc" >>"$tree/$file"
  line=$(wc -l <"$tree/$file")
  [[ $want == *": "*" has no layer rule" ]] || want="$file:$line: $want"
  status=0
  out=$("$check" "$tree") || status=$?
  [ "$status" = 1 ] || fail "$file including $inc gives status $status, not 1"
  [ "$(wc -l <<<"$out")" = 1 ] || fail "more than one line said of $file:"$'\n'"$out"
  [[ $out == "$want"* ]] || fail "not said: $want"$'\n'"said: $out"
  [[ $out == *"(it may include: "* || $out == *"no layer rule"* ]] ||
    fail "the rule is not named: $out"
  if [ -e "$tree/$file.kept" ]; then mv "$tree/$file.kept" "$tree/$file"; else rm "$tree/$file"; fi
  "$check" "$tree" >/dev/null || fail "the copy is still refused after undoing $file"
done

# The rule named is the layer's own: hw's admits nothing of host/ but the seam.
out=$(printf '#include "host/net.h"\n' >>"$tree/hw/io.cpp"; "$check" "$tree" | grep '^hw/io.cpp' || true)
[[ $out == *'(it may include: base/ hw/ host/host.h host/services.inc)' ]] ||
  fail "hw's rule is not the seam alone: $out"
echo "check_includes: ok"
