#!/usr/bin/env bash
# pesadora.exe in wine's console in a real terminal (tmux): the picture comes, Ctrl-C ends it
# with Windows' Ctrl-C status, the start-up's EEPROM image saved, and the terminal is given back
# as it was. Wine's own answer to Ctrl-C would end it with the same status: this shows the way
# out works, not that the program's handler took it. (Keys from wine's console and the picture's every row are not checked: wine 8's
# console in a terminal keeps the terminal in line mode, so no key reaches a program, and it
# drops some repaints of a row that changes quickly; a plain WriteConsoleW loop shows both.)
#   tests/windows/console_test.sh PESADORA_EXE   (inside tests/windows/wine_run.sh)
set -uo pipefail
exe=${1:?usage: console_test.sh PESADORA_EXE}
# shellcheck source=tests/windows/tmux_console.sh
source "$(dirname "$0")/tmux_console.sh"

tm send-keys "/usr/lib/wine/wine64 '$exe'; echo STATUS=\$?; stty -g >after" Enter
wait_for "SIMULATOR"
tm send-keys C-c
wait_for "STATUS="
failed=0
status=$(tm capture-pane -p | grep -o 'STATUS=[0-9]*' | head -n1)
# 0xC000013A, as wine gives it to the shell: its low byte.
[ "$status" = "STATUS=58" ] || { echo "FAIL: Ctrl-C ended it with $status"; failed=1; }
for _ in $(seq 1 300); do [ -s "$work/after" ] && break; sleep 0.2; done
cmp -s "$work/before" "$work/after" || { echo "FAIL: the terminal's modes changed"; failed=1; }
[ "$(stat -c %s "$work/eeprom.bin" 2>/dev/null)" = 256 ] ||
  { echo "FAIL: the start-up's image was not saved"; failed=1; }
if [ $failed -eq 0 ]; then
  echo "windows console: all passed"
else
  tm capture-pane -p
fi
exit $failed
