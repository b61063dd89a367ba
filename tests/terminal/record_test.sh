#!/usr/bin/env bash
# pesadora-lab record in a real terminal (tmux): a session with keys, a checkpoint and an
# edit, ended by Ctrl-D and by Ctrl-C, then replayed with pesadora-lab test; the line below
# the picture while recording and after it; key bytes that are not the keypad's as raw steps;
# a file that cannot be written at the end; small, narrow and resized terminals.
set -u
lab=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"
work=$(mktemp -d)
sock="pesadora-record-$$"
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

# A recording in a window of its own.
start() { start_window "pesadora-record-$$" "$1" "$2" "$lab record ${*:3}"; } # columns, rows, arguments
status_line() { # file, checkpoints
  echo "Recording $1 | Enter: checkpoint ($2) | Ctrl-D/Ctrl-C: save and end"
}

cd "$work"
# A saved image to start from: tdescarga 30.
printf '\xaa\0\0\0\0\0\0\0\0\0\0\0\x1e\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x04\0\0\0\x04' > start.bin
head -c 222 /dev/zero >> start.bin
cp start.bin eeprom.bin


for end in C-d C-c; do
  rm -f "$work/session.yaml"
  began=$(date +%s)
  start 80 24 session.yaml
  wait_for "* tdescarga        30*"; check "record ($end): the folder's image is the start" $?
  wait_for "$(status_line session.yaml 0)"
  check "record ($end): the line below the picture names the file and the keys" $?
  [ "$(row 8)" = "$(status_line session.yaml 0)" ] && [ -z "$(row 7)" ]
  check "record ($end): that line is row 8, the row below the picture is free" $?
  keys c c
  wait_for "*>tdescarga        30*"
  keys Enter
  wait_for "$(status_line session.yaml 1)"; check "record ($end): the checkpoints are counted" $?
  keys v x x v c c v
  wait_for "*>adc0            0 p*"; check "record ($end): keys reach the menu" $?
  keys "$end"
  wait_for "status=0"; check "record ($end): ends with status 0" $?
  wait_file "$work/session.yaml"; check "record ($end): the scenario is written" $?
  steps=$(grep -c '^  - ' "$work/session.yaml")
  said="pesadora-lab: wrote session.yaml ($steps steps, 1 checkpoint)"
  [ "$(row 8)" = "$said" ] && [ "$(row 9)" = "status=0" ]
  check "record ($end): one line says what was written, the prompt below it" $?
  framed "$(row 6)" && [ -z "$(row 7)" ]
  check "record ($end): nothing glued onto the picture's last row" $?
  tm kill-server 2>/dev/null
  # At the controller's pace, 209 passes a second: never more than the time the session took
  # allows, however fast the machine (a slow one only runs fewer).
  took=$(($(date +%s) - began + 1))
  [ "$(passes_of "$work/session.yaml")" -le $((209 * took + 209)) ]
  check "record ($end): the device ran at the controller's pace" $?
  out=$("$lab" test "$work/session.yaml")
  check "record ($end): the recording replays and passes" $?
  echo "$out" | grep -q "^ok session" || { echo "$out"; cat "$work/session.yaml"; }
  grep -q "expect-eeprom: {12: 32}" "$work/session.yaml"
  check "record ($end): the changed cell is expected" $?
  [ "$(grep -c 'expect-lcd' "$work/session.yaml")" -eq 2 ]
  check "record ($end): the checkpoint and the last picture" $?
  cmp -s start.bin eeprom.bin; check "record ($end): eeprom.bin not written" $?
done

# --- Bytes the firmware reads that are no keypad key: raw steps, one character a byte.
rm -f raw.yaml
start 80 24 raw.yaml --eeprom none
wait_for "$(status_line raw.yaml 0)"
keys c Escape A '"' '\' ñ BSpace c
wait_for "*>tdescarga        20*"
keys C-d
wait_file "$work/raw.yaml"; wait_for "status=0"
tm kill-server 2>/dev/null
python3 - "$work/raw.yaml" <<'PY'
import re, sys
want = b'c\x1bA"\\\xc3\xb1\x7fc'
got = b''
for line in open(sys.argv[1], encoding='ascii').read().splitlines():
    if not line.startswith('  - keys:'):
        continue
    plain = re.fullmatch(r'  - keys: "([cxvze]+)"', line)
    raw = re.fullmatch(r'  - keys: \{raw: "((?:\\x[0-9a-f]{2}|\\"|\\\\|[ !#-\[\]-~])+)"\}', line)
    if plain:
        got += plain.group(1).encode()
    elif raw:
        for t in re.findall(r'\\x[0-9a-f]{2}|\\.|.', raw.group(1)):
            b = bytes([int(t[2:], 16)]) if t.startswith('\\x') else t[-1].encode()
            if b in b'cxvze':
                sys.exit('a keypad key among the raw bytes: ' + line)
            got += b
    else:
        sys.exit('a keys step of another shape: ' + line)
if got != want:
    sys.exit('keys %r, sent %r' % (got, want))
PY
check "raw keys: the keypad's keys as keys, every other byte as a raw step" $?
[ "$(grep -cx '  - keys: "c"' raw.yaml)" -eq 2 ]
check "raw keys: the keypad's keys around them stay as they were" $?
grep -q '\\x1b' raw.yaml && ! grep -q '\\x1B' raw.yaml
check "raw keys: an escape is \\x1b" $?

# --- A file that could be written at the start and cannot at the end: said below the picture.
mkdir -p gone
start 80 24 gone/s.yaml --eeprom none
wait_for "$(status_line gone/s.yaml 0)"
rmdir gone
keys C-d
wait_for "status=1"; check "unwritable at the end: status 1" $?
[ "$(tm capture-pane -p -J -t t | sed -n 8p)" = \
  "pesadora-lab: the recording gone/s.yaml cannot be written (No such file or directory)" ]
check "unwritable at the end: the reason on the line below the picture" $?
framed "$(row 6)" && [ -z "$(row 7)" ]
check "unwritable at the end: nothing glued onto the picture's last row" $?
tm kill-server 2>/dev/null

# --- A narrow terminal: the line is cut, never wrapped onto the next row.
start 40 24 narrow.yaml --eeprom none
wait_for "* senal              *"
wait_for "Recording narrow.yaml | Enter: checkpoi"
[ "$(row 8)" = "Recording narrow.yaml | Enter: checkpoi" ] && [ -z "$(row 9)" ]
check "narrow terminal: the line is cut to the width" $?
keys C-d
wait_for "status=0"
tm kill-server 2>/dev/null

# --- Seven rows: no room below the picture, the line is left out; a resize brings it.
start 80 7 small.yaml --eeprom none
wait_for "* senal              *"
keys c
wait_for "*>state             0*"
framed "$(row 6)" && ! screen | grep -q Recording
check "seven rows: the picture whole, no line drawn over it" $?
tm resize-window -t t -x 80 -y 24
wait_for "$(status_line small.yaml 0)"; check "seven rows: the line comes with the room" $?
tm resize-window -t t -x 80 -y 7
wait_for "*>state             0*"
keys C-d
wait_for "status=0"
wait_file small.yaml
steps=$(grep -c '^  - ' small.yaml)
tm capture-pane -p -J -t t | grep -qx "pesadora-lab: wrote small.yaml ($steps steps, 0 checkpoints)"
check "seven rows: what was written is said below the picture at the end" $?
tm kill-server 2>/dev/null

# --- pesadora-lab run paces at 209 passes a second on a terminal: "time" counts seconds.
sock="pesadora-record-$$-run"
tm new-session -d -x 80 -y 24 -s t -c "$work" "$lab run --eeprom none"
wait_for "*>Weigth"
keys c c c c c v c c c
wait_for "*>time"
seconds() { screen | grep -o '>time *[0-9]*' | grep -o '[0-9]*$'; }
# Four more seconds of running time: waited for (at most a minute), and at this pace more than
# a second of real time (unpaced, they take a few milliseconds), however late the screen is.
s0=$(seconds)
t0=$(date +%s%N)
counted=1
for _ in $(seq 1200); do
  s=$(seconds)
  [ -n "$s" ] && [ "$s" -ge $((s0 + 4)) ] && { counted=0; break; }
  sleep 0.05
done
took=$((($(date +%s%N) - t0) / 1000000))
echo "     4 s of running time took $took ms"
check "run --speed 1: the running time counts" $counted
check "run --speed 1: no faster than a second a second" "$([ "$took" -ge 1000 ]; echo $?)"
keys C-c
tm kill-server 2>/dev/null

report
