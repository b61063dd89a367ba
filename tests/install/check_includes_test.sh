#!/usr/bin/env bash
# tools/check_includes.sh: the project's own rooms pass; a tree whose rooms break their rules
# fails, naming each file, line and include, and a tree that keeps them passes.
set -euo pipefail
src=$1
check=$src/tools/check_includes.sh
fail() { echo "FAIL: $*" >&2; exit 1; }

"$check" "$src" >/dev/null || fail "the project's own includes break a room's rule"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{firmware,hw,board,host/posix,host/memory,host/switched,lab}
cat >"$tree/hw/timer.cpp" <<'CPP'
#include <cstdint>
#include "hw/hw.h"
#include "host/host.h"
CPP
printf '#include "firmware/par.h"\n#include "hw/hw.h"\n#include "host/host.h"\n' >"$tree/board/run.cpp"
printf '#include "host/memory/memory_host.h"\n#include "port.h"\n' >"$tree/host/switched/switched.cpp"
printf '#include "host/posix/console.h"\n#include "host/common/screen.h"\n' >"$tree/host/posix/console.cpp"
printf '#include "lab/text.h"\n#include "host/program.h"\n#include "host/memory/memory_host.h"\n' \
  >"$tree/lab/run.cpp"
"$check" "$tree" >/dev/null || fail "a tree that keeps the rules is refused"

# Each break of a rule, where a room reaches into one it may not.
printf '#include "firmware/proceso.h"\n' >>"$tree/hw/timer.cpp"
printf '#include "hw/hw.h"\n #include "host/posix/console.h"\n' >"$tree/lab/device.cpp"
printf '#include "lab/runner.h"\n' >"$tree/firmware/ui.cpp"
printf '#include "host/posix/eeprom_file.h"\n' >"$tree/host/memory/bind.cpp"
printf '#include "hw/view.h"\n#include "hw/hw_state.h"\n' >"$tree/lab/picture.cpp"
printf '#include "host/memory/memory_host.h"\n' >"$tree/host/posix/keyboard.cpp"
status=0
out=$("$check" "$tree") || status=$?
[ "$status" = 1 ] || fail "broken rules give status $status, not 1"
for want in 'hw/timer.cpp:4: hw/ may not include "firmware/proceso.h"' \
  'lab/device.cpp:2: lab/ may not include "host/posix/console.h"' \
  'firmware/ui.cpp:1: firmware/ may not include "lab/runner.h"' \
  'host/memory/bind.cpp:1: host/memory/ may not include "host/posix/eeprom_file.h"' \
  'lab/picture.cpp:2: lab/ may not include "hw/hw_state.h"' \
  'host/posix/keyboard.cpp:1: host/posix/ may not include "host/memory/memory_host.h"'; do
  grep -qF "$want" <<<"$out" || fail "not said: $want"$'\n'"$out"
done
[ "$(wc -l <<<"$out")" = 6 ] || fail "more than the six broken includes said:"$'\n'"$out"
echo "check_includes: ok"
