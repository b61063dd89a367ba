#!/usr/bin/env bash
# Whole-process figures of the real executable: passes per second into a pipe and into a
# terminal (tmux), system calls per repaint (strace -c), and key-to-picture latency.
set -euo pipefail
exe=$(realpath "$1")
latency=$(realpath "$2")
unbuffered=$(realpath "$3")
lab=$(realpath "$4")
runs=${RUNS:-9}
work=$(mktemp -d)
sock="pesadora-bench-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
top=$(pwd)
cd "$work"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Into a pipe that is read and counted: every repaint is 144 bytes. The program's gathered
# writes and one write per repaint, side by side.
pipe_rate() {
  for _ in $(seq "$runs"); do
    bytes=$( (timeout 2 "$@" </dev/null || true) | wc -c)
    echo $(( (bytes - 58) / 144 / 2 ))
  done | median
}
buffered=$(pipe_rate "$exe")
single=$(pipe_rate "$unbuffered")
printf 'pipe:     %s passes/s gathered, %s passes/s one write per repaint (x%s; medians of %s runs of 2 s)\n' \
  "$buffered" "$single" "$(awk -v a="$buffered" -v b="$single" 'BEGIN {printf "%.1f", a / b}')" "$runs"
# With a key on every pass, from a file of keys (c and x in turn: the cursor down and up, no
# save), more than two seconds' worth: the keys read in blocks against one read of one byte,
# after a poll, per pass (bench/bytewise_bind.cpp), side by side.
bytewise=$(dirname "$unbuffered")/pesadora_bytewise
head -c $((32 << 20)) /dev/zero | tr '\0' 'c' | sed 's/cc/cx/g' >keys.cx
keyed_rate() {
  for _ in $(seq "$runs"); do
    bytes=$( (timeout 2 "$1" <keys.cx || true) | wc -c)
    echo $(( (bytes - 58) / 144 / 2 ))
  done | median
}
keyed=$(keyed_rate "$exe")
bytewise_keyed=$(keyed_rate "$bytewise")
printf 'pipe:     with a key on every pass %s passes/s in blocks, %s passes/s a byte a read (x%s)\n' \
  "$keyed" "$bytewise_keyed" "$(awk -v a="$keyed" -v b="$bytewise_keyed" 'BEGIN {printf "%.1f", a / b}')"
# The workbench's run of the same program, in the same run of the benchmark.
labrun=$(pipe_rate "$lab" run --speed max --eeprom none)
printf 'pipe:     pesadora-lab run --speed max %s passes/s, %s of pesadora'"'"'s\n' "$labrun" \
  "$(awk -v a="$labrun" -v b="$buffered" 'BEGIN {printf "%.2f", a / b}')"

# The terminal's own CPU while the simulator idles in tmux at 80x24: the tmux server's
# user and system time over 5 s, in percent of a core.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
tm new-session -d -x 80 -y 24 -s c -c "$work" "$exe"
sleep 1
server=$(tm display-message -p '#{pid}')
sim=$(pgrep -n -f "^$exe$" || true)
t0=$(cpu_ticks "$server"); s0=$( [ -n "$sim" ] && cpu_ticks "$sim" || echo 0)
sleep 5
t1=$(cpu_ticks "$server"); s1=$( [ -n "$sim" ] && cpu_ticks "$sim" || echo 0)
tm kill-server
hz=$(getconf CLK_TCK)
printf 'terminal: tmux server %s%% of a core while the simulator idles (simulator %s%%)\n' \
  "$(awk -v a="$t0" -v b="$t1" -v h="$hz" 'BEGIN {printf "%.1f", (b - a) * 100 / h / 5}')" \
  "$(awk -v a="$s0" -v b="$s1" -v h="$hz" 'BEGIN {printf "%.0f", (b - a) * 100 / h / 5}')"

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
printf 'pipe:     %s write calls for %s repaints\n' "$writes" "$repaints"

# And into a terminal with the keyboard a terminal: each pass polls it once.
tm new-session -d -x 80 -y 24 -s s -c "$work" \
  "strace -f -c -o $work/tty.strace -e trace=write,poll,read,ioctl timeout --foreground 1 $exe"
sleep 2.5
tm kill-server 2>/dev/null || true
awk '$NF ~ /^(write|poll|read|ioctl)$/ {printf "terminal: %s %s calls\n", $4, $NF}' tty.strace
echo "          (a second of passes: one poll each, a write at most every 8.3 ms or per key)"

"$latency" 200

# The workbench: pesadora-lab run at --speed 1 in tmux at 80x24, idle, CPU of the simulator and
# of the terminal over 5 s; its key-to-picture latency; eeprom show and set as whole processes.
tm new-session -d -x 80 -y 24 -s p -c "$work" "$lab run --eeprom none"
sleep 1
server=$(tm display-message -p '#{pid}')
sim=$(pgrep -n -f "^$lab run" || true)
t0=$(cpu_ticks "$server"); s0=$(cpu_ticks "$sim")
sleep 5
t1=$(cpu_ticks "$server"); s1=$(cpu_ticks "$sim")
tm kill-server
printf 'run --speed 1: simulator %s%% of a core, tmux server %s%% (idle, 5 s)\n' \
  "$(awk -v a="$s0" -v b="$s1" -v h="$hz" 'BEGIN {printf "%.1f", (b - a) * 100 / h / 5}')" \
  "$(awk -v a="$t0" -v b="$t1" -v h="$hz" 'BEGIN {printf "%.1f", (b - a) * 100 / h / 5}')"
"$latency" 100 "$lab" run --eeprom none
"$lab" eeprom set img.bin N=1000 >/dev/null
for cmd in "eeprom show img.bin" "eeprom set img.bin tdescarga=30"; do
  start=$(date +%s%N)
  for _ in $(seq 100); do $lab $cmd >/dev/null; done
  end=$(date +%s%N)
  printf '%s: %s ms a process (mean of 100)\n' "$cmd" "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", (b - a) / 1e6 / 100}')"
done
# The scenario runner: a million passes, and the project's scenarios.
printf 'steps:\n  - wait: 1000000\n' > million.yaml
for f in million.yaml "$top/scenarios"; do
  start=$(date +%s%N)
  "$lab" test "$f" >/dev/null
  end=$(date +%s%N)
  printf 'test %s: %s s\n' "$(basename "$f")" "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e9}')"
done
# The reports' cost: scenarios/ twenty times over, plain and with --coverage and --html, in
# turns, five rounds; the median of each.
reports=$(mktemp -d)
for i in $(seq 20); do cp -r "$top/scenarios" "$reports/copy$i"; done
for round in 1 2 3 4 5; do
  for how in plain reports; do
    extra=()
    [ "$how" = reports ] && extra=(--coverage "$reports/c.json" --html "$reports/r.html")
    start=$(date +%s%N)
    "$lab" test "${extra[@]}" "$reports" >/dev/null
    end=$(date +%s%N)
    echo "$how $(((end - start) / 1000))" >> "$reports/times"
  done
done
for how in plain reports; do
  printf 'test of scenarios/ x20, %s: %s ms (median of 5)\n' "$how" \
    "$(awk -v h="$how" '$1 == h {print $2}' "$reports/times" | sort -n | sed -n 3p |
       awk '{printf "%.1f", $1 / 1000}')"
done
rm -rf "$reports"
