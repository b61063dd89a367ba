#!/usr/bin/env bash
# pesadora-lab.exe under wine against the Linux build's pesadora-lab, in the same folder with
# the same arguments: each command's standard output, standard error and status, and the files
# it writes. Paths are compared with \ read as /, the one difference a user would not call a
# different result. Then the front panel server: the same answers, and a port in use refused.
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
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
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
printf 'cvvxxxvzcccccvcv' >"$work/keys"

# NAME STDIN ARGS...: runs both in a folder of their own holding a copy of the inputs.
both() {
  local name=$1 input=$2
  shift 2
  for side in linux windows; do
    local dir=$work/$name/$side
    mkdir -p "$dir"
    cp -r "$work/scenarios" "$work/mixed" "$work/keys" "$dir/"
    [ -e "$work/img.bin" ] && cp "$work/img.bin" "$dir/"
    local run=("$linux")
    [ $side = windows ] && run=("$wine" "$exe")
    (cd "$dir" && timeout 120 "${run[@]}" "$@" <"$input" >out 2>err
      echo $? >status)
  done
}

# NAME FILE...: the same result on both sides, paths' separators aside.
same() {
  local name=$1 f
  shift
  for f in "$@"; do
    if ! cmp -s <(tr '\\' / <"$work/$name/linux/$f") <(tr '\\' / <"$work/$name/windows/$f"); then
      fail "$name: $f differs"
      diff <(tr '\\' / <"$work/$name/linux/$f") <(tr '\\' / <"$work/$name/windows/$f") | head -20
    fi
  done
  echo "$name: status $(cat "$work/$name/windows/status")"
}

both scenarios /dev/null test scenarios/
same scenarios out err status
grep -q '^15 passed, 0 failed$' "$work/scenarios/windows/out" || fail "scenarios: not all passed"
both scenarios-j4 /dev/null test -j 4 scenarios/
same scenarios-j4 out err status
both mixed-j4 /dev/null test -j 4 --junit report.xml mixed/
same mixed-j4 out err status
[ "$(cat "$work/mixed-j4/windows/status")" = 2 ] || fail "mixed: an invalid file is status 2"
grep -q '<testsuite' "$work/mixed-j4/windows/report.xml" || fail "mixed: no JUnit report"

# An image by name, written, shown and exported; objcopy is the oracle for Intel HEX.
both set /dev/null eeprom set img.bin N=1000 tdescarga=30 --cell 255=0xFF
same set out err status img.bin
cp "$work/set/windows/img.bin" "$work/img.bin"
both show /dev/null eeprom show img.bin
same show out err status
both export /dev/null eeprom export img.bin img.hex
same export out err status img.hex
objcopy -I binary -O ihex "$work/img.bin" "$work/objcopy.hex"
cmp -s "$work/objcopy.hex" "$work/export/windows/img.hex" || fail "export: not objcopy's bytes"
both refused /dev/null eeprom set img.bin N=2000
same refused out err status img.bin

# The simulator with keys from a file: the same bytes, the same saved image.
both run "$work/keys" run --passes 40 --eeprom run.bin
same run out err status run.bin
[ "$(cat "$work/run/windows/status")" = 1 ] || fail "run: the bootloader ends it with 1"
# A recording needs a person at a console: refused alike for a file.
both record "$work/keys" record new.yaml
same record out err status

# Waits for the server's URL in FILE, a minute at most.
url_of() {
  for _ in $(seq 1 300); do
    grep -m1 -o 'http://[^ ]*/' "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
# The same answers from both servers, held still (a paced pass every 80 minutes).
answers() { # URL
  curl -s --max-time 30 -X POST --data-binary ccv "$1api/keys"
  echo
  curl -s --max-time 30 "$1api/values"
  echo
}
mkdir -p "$work/serve"
cd "$work/serve" || exit 1
"$linux" serve --port 0 --speed 0.000001 >linux.url 2>linux.err &
pids+=($!)
"$wine" "$exe" serve --port 0 --speed 0.000001 >windows.url 2>windows.err &
pids+=($!)
if lu=$(url_of linux.url) && wu=$(url_of windows.url); then
  cmp -s <(answers "$lu") <(answers "$wu") || fail "serve: the answers differ"
  port=${wu##*:}
  port=${port%/}
  timeout 120 "$wine" "$exe" serve --port "$port" --speed 0.000001 >second.out 2>second.err
  echo $? >second.status
  [ "$(cat second.status)" = 1 ] || fail "serve: a port in use, status $(cat second.status)"
  [ "$(cat second.err)" = "pesadora-lab: 127.0.0.1:$port: cannot listen (Address already in use)" ] ||
    fail "serve: a port in use: $(cat second.err)"
  [ ! -s second.out ] || fail "serve: the second server listened"
  echo "serve: the same answers; a port in use refused"
else
  fail "serve: no URL ($(cat linux.err windows.err))"
fi

[ $failed -eq 0 ] && echo "windows lab: all passed"
exit $failed
