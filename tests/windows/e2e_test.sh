#!/usr/bin/env bash
# pesadora.exe under wine against the Linux build, byte for byte: keys from a file, output
# into a pipe whose reader goes away after a number of bytes, so both end the same way, with
# the same sentence and status; the bootloader ends on its own. Then keys through a pipe.
#   tests/windows/e2e_test.sh PESADORA_EXE LINUX_PESADORA   (inside tests/windows/wine_run.sh)
set -uo pipefail
exe=${1:?usage: e2e_test.sh PESADORA_EXE LINUX_PESADORA}
linux=${2:-}
wine=/usr/lib/wine/wine64
if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "e2e_test.sh: no Linux build to compare with (PESADORA_LINUX_EXE); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# name, then the keys as printf's format.
corpus=(
  "no-keys" ""
  "menu-down-and-open" "ccccv"
  "bootloader" "cccccvcv"
  "edit-and-confirm-tdescarga" "cvvxxxxxv"
  "edit-and-discard" "cvvcccz"
  "language" "ccccccvcvxvz"
  "stop-key-and-back" "eezzzcve"
  "text-mode-bytes" "c\\n\\r\\032c\\032v\\r\\n"
  "other-bytes" "\\377\\200\\000cc\\244v"
)
# A long, fixed walk through every key.
walk=""
for i in $(seq 1 400); do walk+=$(printf '%s' "cxvze" | cut -c $(((i * 7 + i / 5) % 5 + 1))); done
corpus+=("walk-400" "$walk")

run() { # DIR KEYS_FILE LIMIT PROGRAM...
  local dir=$1 keys=$2 limit=$3
  shift 3
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    trap '' PIPE
    timeout 120 "$@" <"$keys" 2>err | head -c "$limit" >out
    echo "${PIPESTATUS[0]}" >status
  )
}

for ((i = 0; i < ${#corpus[@]}; i += 2)); do
  name=${corpus[i]}
  keys=$work/$name.keys
  # shellcheck disable=SC2059
  printf "${corpus[i + 1]}" >"$keys"
  n=$(stat -c %s "$keys")
  limit=$((58 + 144 * (n + 30)))
  run "$work/$name/linux" "$keys" "$limit" "$linux"
  run "$work/$name/windows" "$keys" "$limit" "$wine" "$exe"
  for f in out status err eeprom.bin; do
    if ! cmp -s "$work/$name/linux/$f" "$work/$name/windows/$f"; then
      fail "$name: $f differs (linux $(wc -c <"$work/$name/linux/$f") bytes," \
        "windows $(wc -c <"$work/$name/windows/$f" 2>/dev/null || echo no) bytes)"
    fi
  done
  [ "$(wc -c <"$work/$name/windows/out")" -gt 58 ] || fail "$name: no picture"
  echo "$name: $n keys, status $(cat "$work/$name/windows/status"), $(wc -c <"$work/$name/windows/out") bytes"
done

# The reader going away ends both with one sentence and status 1; the bootloader with 1 too.
gone=$work/menu-down-and-open/windows
grep -qx 'pesadora: standard output cannot be written (Broken pipe).' "$gone/err" ||
  fail "the reader gone: $(cat "$gone/err")"
[ "$(cat "$gone/status")" = 1 ] || fail "the reader gone: status $(cat "$gone/status")"
[ "$(cat "$work/bootloader/windows/status")" = 1 ] || fail "bootloader: status"
[ "$(od -An -tx1 -j255 -N1 "$work/bootloader/windows/eeprom.bin" | tr -d ' ')" = ff ] ||
  fail "bootloader: its request is not in byte 255"

# Keys through a pipe (PeekNamedPipe): when they arrive depends on the writer, so only where
# they lead is compared: the bootloader's end and its request in the file.
mkdir -p "$work/piped"
(cd "$work/piped" && printf 'cccccvcv' | timeout 120 "$wine" "$exe" >out 2>err
  echo $? >status)
[ "$(cat "$work/piped/status")" = 1 ] || fail "piped keys: status $(cat "$work/piped/status")"
[ "$(od -An -tx1 -j255 -N1 "$work/piped/eeprom.bin" | tr -d ' ')" = ff ] ||
  fail "piped keys: the bootloader's request is not in byte 255"

# Output into a file: the same bytes as into a pipe (no CR added, nothing cut at 0x1A).
mkdir -p "$work/file"
(cd "$work/file" && timeout 120 "$wine" "$exe" <"$work/bootloader.keys" >out 2>err)
cmp -s "$work/file/out" "$work/bootloader/linux/out" || fail "output into a file differs"

[ "$("$wine" "$exe" --version)" = "$("$linux" --version)" ] || fail "--version differs"

[ $failed -eq 0 ] && echo "windows e2e: all passed"
exit $failed
