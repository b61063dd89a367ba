#!/usr/bin/env bash
# pesadora-lab.exe under wine against the Linux build's pesadora-lab, in the same folder with
# the same arguments: each command's standard output, standard error and status, and the files
# it writes. What a user would not call a different result is read alike: in the messages, a
# path's \ as /.
# Files and the simulator's bytes are compared as they are. Then the front panel server: the
# same answers, and a port in use refused.
#   tests/windows/lab_test.sh SOURCE_DIR LAB_EXE LINUX_LAB   (inside tests/windows/wine_run.sh)
set -uo pipefail
src=${1:?usage: lab_test.sh SOURCE_DIR LAB_EXE LINUX_LAB}
exe=${2:?usage: lab_test.sh SOURCE_DIR LAB_EXE LINUX_LAB}
linux=${3:-}
wine=/usr/lib/wine/wine64
if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "lab_test.sh: no Linux pesadora-lab to compare with (PESADORA_LINUX_LAB); skipped"
  exit 77
fi
work=$(mktemp -d)
pids=()
# Whether PID is a server of this script still running. Once a child has ended and the shell
# has reaped it, its number is free and may already be another program's, another test's
# under wine for instance: no signal goes to a number that this does not vouch for.
running() {
  jobs -pr | grep -qx "$1"
}
# shellcheck disable=SC2317 # called by the trap below
finish() {
  local p
  for p in $(jobs -pr); do kill -9 "$p" 2>/dev/null; done
  wait
  rm -rf "$work"
}
trap finish EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

cp -r "$src/scenarios" "$work/scenarios"
# A failing expectation, a file that is no scenario, and one that passes, for -j 4.
mkdir "$work/mixed"
cp "$src/scenarios/11_bootloader.yaml" "$work/mixed/a_passes.yaml"
printf 'steps:\n  - wait: 1\n  - expect-row: {row: 1, is: "*>Weigth            1*"}\n' \
  >"$work/mixed/b_fails.yaml"
printf 'steps:\n  - wait: 1\n  - wiat: 2\n' >"$work/mixed/c_invalid.yaml"
# tdescarga set to 23 and saved, then the bootloader.
printf 'ccvxxxvxxcccccvcv' >"$work/keys"

# NAME STDIN ARGS...: runs both in a folder of their own holding a copy of the inputs.
both() {
  local name=$1 input=$2
  shift 2
  for side in linux windows; do
    local dir=$work/runs/$name/$side
    mkdir -p "$dir"
    cp -r "$work/scenarios" "$work/mixed" "$work/keys" "$dir/"
    [ -e "$work/img.bin" ] && cp "$work/img.bin" "$dir/"
    [ -e "$work/señal" ] && cp -r "$work/señal" "$dir/"
    local run=("$linux")
    [ $side = windows ] && run=("$wine" "$exe")
    (cd "$dir" && timeout 120 "${run[@]}" "$@" <"$input" >out 2>err
      echo $? >status)
  done
}

# A message as a user reads it.
read_as() { tr "\\\\" / <"$1"; }

# NAME [FILE...]: the same messages and status on both sides, and the same FILEs.
same() {
  local name=$1 f
  local l=$work/runs/$name/linux w=$work/runs/$name/windows
  shift
  for f in out err status; do
    if ! cmp -s <(read_as "$l/$f") <(read_as "$w/$f"); then
      fail "$name: $f differs"
      diff <(read_as "$l/$f") <(read_as "$w/$f") | head -20
    fi
  done
  for f in "$@"; do cmp -s "$l/$f" "$w/$f" || fail "$name: $f differs"; done
  echo "$name: status $(cat "$w/status")"
}

both scenarios /dev/null test scenarios/
same scenarios
grep -q '^15 passed, 0 failed$' "$work/runs/scenarios/windows/out" || fail "scenarios: not all passed"
both scenarios-j4 /dev/null test -j 4 scenarios/
same scenarios-j4
both mixed-j4 /dev/null test -j 4 --junit report.xml mixed/
same mixed-j4
[ "$(cat "$work/runs/mixed-j4/windows/status")" = 2 ] || fail "mixed: an invalid file is status 2"
grep -q '<testsuite' "$work/runs/mixed-j4/windows/report.xml" || fail "mixed: no JUnit report"

# An image by name, written, shown and exported; objcopy is the oracle for Intel HEX.
both set /dev/null eeprom set img.bin N=1000 tdescarga=30 --cell 255=0xFF
same set img.bin
cp "$work/runs/set/windows/img.bin" "$work/img.bin"
both show /dev/null eeprom show img.bin
same show
both export /dev/null eeprom export img.bin img.hex
same export img.hex
objcopy -I binary -O ihex "$work/img.bin" "$work/objcopy.hex"
cmp -s "$work/objcopy.hex" "$work/runs/export/windows/img.hex" || fail "export: not objcopy's bytes"
both refused /dev/null eeprom set img.bin N=2000
same refused img.bin

# Names outside ASCII, in UTF-8 as a Linux shell gives them: a folder holding a scenario named
# by its file that loads an image beside it, an image to write again, a picture. The folder's
# listing afterwards shows a name written wrong. Each case: its name, a file to compare, the
# arguments.
mkdir "$work/señal"
cp "$work/img.bin" "$work/señal/imagen_ñ.bin"
cp "$work/img.bin" "$work/señal/ñoño.bin"
printf 'eeprom: imagen_ñ.bin\nsteps:\n  - wait: 1\n  - expect-value: {N: 1000, tdescarga: 30}\n' \
  >"$work/señal/ñandú.yaml"
# A folder's files but the lock beside an EEPROM file that Windows leaves.
files_in() { find "$1" -mindepth 1 -maxdepth 1 ! -name '*.pesadora-lock' -printf '%f\n' | sort; }
export LC_ALL=C.UTF-8
while read -r name file args; do
  # shellcheck disable=SC2086 # the arguments are words
  both "$name" /dev/null $args
  same "$name" señal/ñoño.bin "$file"
  if ! cmp -s <(files_in "$work/runs/$name/linux/señal") <(files_in "$work/runs/$name/windows/señal"); then
    fail "$name: other files in señal/: $(files_in "$work/runs/$name/windows/señal" | tr '\n' ' ')"
  fi
done <<'CASES'
utf8-folder señal/ñandú.yaml test señal
utf8-file señal/ñandú.yaml test señal/ñandú.yaml
utf8-set señal/ñoño.bin eeprom set señal/ñoño.bin N=7
utf8-picture ñ.svg picture --keys cc ñ.svg
CASES
grep -q '^ok ñandú$' "$work/runs/utf8-folder/windows/out" || fail "utf8-folder: not named ñandú"
unset LC_ALL
# A path from the root is a path, not an option as /word is to some Windows programs.
both rooted /dev/null test "$work/scenarios/11_bootloader.yaml"
same rooted
[ "$(cat "$work/runs/rooted/windows/status")" = 0 ] || fail "rooted: not run"

# The simulator with keys from a file: the same bytes, the same saved image.
both run "$work/keys" run --passes 40 --eeprom run.bin
same run run.bin
cmp -s "$work/runs/run/linux/out" "$work/runs/run/windows/out" || fail "run: other bytes"
# Paced, with a pause before each pass: the same bytes.
both run-paced "$work/keys" run --speed 100 --passes 40 --eeprom run.bin
same run-paced run.bin
cmp -s "$work/runs/run/linux/out" "$work/runs/run-paced/windows/out" || fail "run paced: other bytes"
[ "$(cat "$work/runs/run/windows/status")" = 1 ] || fail "run: the bootloader ends it with 1"
# A recording needs a person at a console: refused alike for a file.
both record "$work/keys" record new.yaml
same record

# Addresses that are no numeric IPv4 or IPv6 address: refused before anything listens.
for bind in here 1.2.3 1.2.3.256 ::1::; do
  both "bind-$bind" /dev/null serve --port 0 --bind "$bind"
  same "bind-$bind"
done

# Waits for the server's URL in FILE, a minute at most.
url_of() {
  for _ in $(seq 1 300); do
    grep -m1 -o 'http://[^ ]*/' "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
# The same answers from both servers, held still (a paced pass every 80 minutes): tdescarga
# set to 23 and saved.
answers() { # URL
  curl -s --max-time 30 -X POST --data-binary ccvxxxv "$1api/keys"
  echo
  curl -s --max-time 30 "$1api/values"
  echo
}
# SIDE COMMAND...: a server in $work/serve/SIDE, on any free port.
serve() {
  local side=$1
  shift
  mkdir -p "$work/serve/$side"
  (cd "$work/serve/$side" && exec "$@" --port 0 --speed 0.000001 --eeprom srv.bin >url 2>err) &
  pids+=($!)
}
# PID: ended by SIGINT, which wine hands the program as Ctrl-C; its status, after a minute at
# most.
end_of() {
  running "$1" && kill -INT "$1"
  for _ in $(seq 1 300); do
    running "$1" || break
    sleep 0.2
  done
  wait "$1"
}
s=$work/serve
serve linux "$linux" serve
serve windows "$wine" "$exe" serve
if lu=$(url_of "$s/linux/url") && wu=$(url_of "$s/windows/url"); then
  cmp -s <(answers "$lu") <(answers "$wu") || fail "serve: the answers differ"
  port=${wu##*:}
  port=${port%/}
  (cd "$s" && timeout 120 "$wine" "$exe" serve --port "$port" >second.out 2>second.err
    echo $? >second.status)
  [ "$(cat "$s/second.status")" = 1 ] || fail "serve: a port in use, status $(cat "$s/second.status")"
  [ "$(read_as "$s/second.err")" = "pesadora-lab: 127.0.0.1:$port: cannot listen (Address already in use)" ] ||
    fail "serve: a port in use: $(cat "$s/second.err")"
  [ ! -s "$s/second.out" ] || fail "serve: the second server listened"
  end_of "${pids[0]}"
  status=$?
  end_of "${pids[1]}"
  [ $? = "$status" ] || fail "serve: Ctrl-C ended it with another status than SIGINT's $status"
  cmp -s "$s/linux/srv.bin" "$s/windows/srv.bin" || fail "serve: the saved image differs"
  echo "serve: the same answers and saved image, a port in use refused, Ctrl-C: status $status"
else
  fail "serve: no URL ($(cat "$s/linux/err" "$s/windows/err"))"
fi
# On IPv6's loopback: its URL in brackets.
serve ipv6 "$wine" "$exe" serve --bind ::1
if u6=$(url_of "$s/ipv6/url"); then
  [[ $u6 == "http://[::1]:"* ]] || fail "serve on ::1: $u6"
  curl -s --max-time 30 "${u6}api/values" | grep -q tdescarga || fail "serve on ::1: no answer"
  end_of "${pids[2]}" || fail "serve on ::1: Ctrl-C ended it with $?"
else
  fail "serve on ::1: no URL ($(cat "$s/ipv6/err"))"
fi

[ $failed -eq 0 ] && echo "windows lab: all passed"
exit $failed
