#!/usr/bin/env bash
# pesadora-lab record in a real terminal (tmux, 80x24): a session with keys, a checkpoint and
# an edit, ended by Ctrl-D and by Ctrl-C, then replayed with pesadora-lab test.
set -u
lab=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"
work=$(mktemp -d)
sock="pesadora-record-$$"
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

cd "$work"
# A saved image to start from: tdescarga 30.
printf '\xaa\0\0\0\0\0\0\0\0\0\0\0\x1e\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x04\0\0\0\x04' > start.bin
head -c 222 /dev/zero >> start.bin
cp start.bin eeprom.bin

for end in C-d C-c; do
  rm -f "$work/session.yaml"
  tm new-session -d -x 80 -y 24 -s t -c "$work" "$lab record session.yaml; echo status=\$?; sleep 30"
  wait_for "* tdescarga        30*"; check "record ($end): the folder's image is the start" $?
  keys c c
  wait_for "*>tdescarga        30*"
  keys Enter
  keys v x x v c c v
  wait_for "*>adc0            0 p*"; check "record ($end): keys reach the menu" $?
  keys "$end"
  wait_for "status=0"; check "record ($end): ends with status 0" $?
  wait_file "$work/session.yaml"; check "record ($end): the scenario is written" $?
  tm kill-server 2>/dev/null
  cp "$work/session.yaml" "$work/last.yaml"
  out=$("$lab" test "$work/session.yaml")
  check "record ($end): the recording replays and passes" $?
  echo "$out" | grep -q "^ok session" || { echo "$out"; cat "$work/session.yaml"; }
  grep -q "expect-eeprom: {12: 32}" "$work/session.yaml"
  check "record ($end): the changed cell is expected" $?
  [ "$(grep -c 'expect-lcd' "$work/session.yaml")" -eq 2 ]
  check "record ($end): the checkpoint and the last picture" $?
  cmp -s start.bin eeprom.bin; check "record ($end): eeprom.bin not written" $?
  sock="$sock-x"
done
# --- pesadora-lab run paces at 209 passes a second on a terminal: "time" counts seconds.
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
