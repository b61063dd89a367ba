#!/usr/bin/env bash
# Whole-process figures of the real executable: passes per second into a pipe and into a
# terminal (tmux), system calls per repaint (strace -c), and key-to-picture latency.
set -euo pipefail
exe=$(realpath "$1")
latency=$(realpath "$2")
runs=${RUNS:-9}
work=$(mktemp -d)
sock="pesadora-bench-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Into a pipe: every repaint is 144 bytes, counted by the reader.
for _ in $(seq "$runs"); do
  bytes=$( (timeout 2 "$exe" </dev/null || true) | wc -c)
  echo $(( (bytes - 58) / 144 / 2 ))
done | median >pipe.rate
printf 'pipe:     %s passes/s (median of %s runs of 2 s)\n' "$(cat pipe.rate)" "$runs"

# Into a terminal: tmux at 80x24; the running time shown by "time" counts 209 passes a second.
for _ in $(seq 3); do
  tm new-session -d -x 80 -y 24 -s b -c "$work" "$exe"
  sleep 0.3
  for k in c c c c c v c c c; do tm send-keys -t b "$k"; done
  sleep 0.2
  s0=$(tm capture-pane -p -t b | grep -o 'time *[0-9]*' | grep -o '[0-9]*$')
  sleep 2
  s1=$(tm capture-pane -p -t b | grep -o 'time *[0-9]*' | grep -o '[0-9]*$')
  tm kill-server
  awk -v a="$s0" -v b="$s1" 'BEGIN {printf "%d\n", (b - a) * 209 / 2}'
done | median >tty.rate
printf 'terminal: %s passes/s (tmux 80x24, median of 3 runs of 2 s)\n' "$(cat tty.rate)"

# System calls per repaint, into a pipe with the keyboard at the end of its input.
strace -f -c -o pipe.strace timeout 1 "$exe" </dev/null | wc -c >pipe.bytes || true
repaints=$(( ($(cat pipe.bytes) - 58) / 144 ))
writes=$(awk '$NF == "write" {print $4}' pipe.strace)
printf 'pipe:     %s write calls for %s repaints (one is the start-up scroll)\n' "$writes" "$repaints"

# And into a terminal with the keyboard a terminal: each pass polls it once.
tm new-session -d -x 80 -y 24 -s s -c "$work" \
  "strace -f -c -o $work/tty.strace -e trace=write,poll,read,ioctl timeout --foreground 1 $exe"
sleep 2.5
tm kill-server 2>/dev/null || true
awk '$NF ~ /^(write|poll|read|ioctl)$/ {printf "terminal: %s %s calls\n", $4, $NF}' tty.strace
echo "          (a second of passes: one poll each, one write each, and the start-up's few)"

"$latency" 200
