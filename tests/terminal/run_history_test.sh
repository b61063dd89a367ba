#!/usr/bin/env bash
# pesadora-lab run --history in a real terminal (tmux): a run with keys ended by Ctrl-C, a run
# ended by its passes, and one ended by the firmware's exit (bootloader!) each write the
# scenario of the run, said in one line below the picture, that pesadora-lab test replays and
# passes; an existing file is refused before the run starts.
set -u
lab=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"
work=$(mktemp -d)
sock="pesadora-runhist-$$"
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

# A run in a window of its own.
start() { start_window "pesadora-runhist-$$" 80 24 "$lab run $*"; } # arguments
replays() { # name, file
  out=$("$lab" test "$2")
  check "$1: pesadora-lab test replays the scenario and passes" $?
  echo "$out" | grep -q "^1 passed, 0 failed" || { echo "$out"; cat "$2"; }
}
written() { # name, file, status
  wait_for "status=$3"; check "$1: ends with status $3" $?
  wait_file "$work/$2"; check "$1: the scenario is written" $?
  steps=$(grep -c '^  - ' "$work/$2")
  [ "$(row 8)" = "pesadora-lab: wrote $2 ($steps steps)" ] && [ "$(row 9)" = "status=$3" ]
  check "$1: one line below the picture says it was written, the prompt below it" $?
  framed "$(row 6)" && [ -z "$(row 7)" ]
  check "$1: nothing glued onto the picture's last row" $?
}

cd "$work"

# --- Keys, then Ctrl-C.
start --history keys.yaml
wait_for "*>Weigth            0*"; check "keys: the run shows the menu" $?
keys c c v x x v
wait_for "*>tdescarga        22*"; check "keys: the keys reach the menu" $?
keys C-c
written keys keys.yaml 0
grep -q 'expect-eeprom: {.*12: 22' keys.yaml; check "keys: the saved value is expected" $?
tm kill-server 2>/dev/null
replays keys keys.yaml

# --- An existing file: refused before the run, with status 2 and one sentence.
start --history keys.yaml
wait_for "status=2"; check "existing file: status 2" $?
[ "$(row 1)" = "pesadora-lab: keys.yaml already exists; --force replaces it" ] && [ "$(row 2)" = "status=2" ]
check "existing file: one sentence, and no picture" $?
tm kill-server 2>/dev/null

# --- Its passes: the scenario runs exactly that many, whenever the keys came.
start --force --history keys.yaml --speed 20 --passes 1500
wait_for "*>Weigth            0*"
keys c c
written passes keys.yaml 0
[ "$(passes_of keys.yaml)" -eq 1500 ]; check "passes: the scenario runs the run's 1500 passes" $?
tm kill-server 2>/dev/null
replays passes keys.yaml

# --- The firmware's exit: bootloader! in others.
rm -f eeprom.bin
start --history exit.yaml
wait_for "*>Weigth            0*"
keys c c c c c v c v
written exit exit.yaml 1
grep -q '^  - expect-exit: 1$' exit.yaml; check "exit: the scenario ends with the exit" $?
tm kill-server 2>/dev/null
replays exit exit.yaml

report
