#!/usr/bin/env bash
# pesadora-lab.exe record in wine's console in a real terminal (tmux): the picture and the
# recording's status line below it come, Ctrl-C reaches the program's own handler, which ends
# the session its own way (wine's default would end it with Ctrl-C's status and no file): the
# recording is written, said below the picture, with status 0, and it replays as a passing
# scenario; the terminal is given back as it was. No key is sent: wine 8's console in a
# terminal keeps the terminal in line mode, so no key reaches a program (console_test.sh).
#   tests/windows/record_test.sh LAB_EXE   (inside tests/windows/wine_run.sh)
set -uo pipefail
exe=${1:?usage: record_test.sh LAB_EXE}
wine=/usr/lib/wine/wine64
# shellcheck source=tests/windows/tmux_console.sh
source "$(dirname "$0")/tmux_console.sh"

tm send-keys "$wine '$exe' record r.yaml --eeprom none; echo STATUS=\$?; stty -g >after" Enter
wait_for "SIMULATOR"
wait_for "Recording r.yaml | Enter: checkpoint (0) | Ctrl-D/Ctrl-C: save and end"
tm send-keys C-c
wait_for "STATUS="
failed=0
screen=$(tm capture-pane -p)
grep -q 'STATUS=0$' <<<"$screen" || { echo "FAIL: Ctrl-C did not end it with 0"; failed=1; }
grep -qF 'pesadora-lab: wrote r.yaml (' <<<"$screen" || { echo "FAIL: no word of the file"; failed=1; }
for _ in $(seq 1 300); do [ -s "$work/after" ] && break; sleep 0.2; done
cmp -s "$work/before" "$work/after" || { echo "FAIL: the terminal's modes changed"; failed=1; }
if (cd "$work" && "$wine" "$exe" test r.yaml >replay.out 2>&1); then
  echo "the recording replays: $(tail -n1 "$work/replay.out")"
else
  echo "FAIL: the recording does not replay: $(cat "$work/replay.out" "$work/r.yaml")"
  failed=1
fi
if [ $failed -eq 0 ]; then
  echo "windows record: all passed"
else
  echo "$screen"
fi
exit $failed
