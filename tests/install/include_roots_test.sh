#!/usr/bin/env bash
# The layers' include roots (cmake/layers.cmake): the compiler finds, through a layer's root,
# the headers its rule admits and none of those it refuses.
# Usage: include_roots_test.sh COMPILER ROOTS   (ROOTS: the build's include/ folder)
set -euo pipefail
cxx=$1
roots=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# From a folder of its own, so that no header is found beside the source.
cd "$work"

# A layer's root, a header, and whether the compiler must find it.
cases=(
  'hw host/host.h yes' 'hw hw/hw_state.h yes' 'hw base/geometry.h yes'
  'hw platform/net.h no' 'hw host/program.h no' 'hw firmware/ui.h no'
  'firmware hw/hw.h yes' 'firmware hw/hw_state.h no' 'firmware host/host.h no'
  'board hw/board.h yes' 'board hw/hw_state.h no' 'board firmware/par.h yes'
  'host_common host/common/screen.h yes' 'host_common hw/view.h no'
  'host_memory host/memory/memory_host.h yes' 'host_memory host/posix/port.h no'
  'host_posix host/posix/console.h yes' 'host_posix hw/view.h no'
  'host_posix host/memory/memory_host.h no'
  'host_switched port.h yes' 'host_switched lab/text/files.h no'
  'platform_posix platform/files.h yes' 'platform_posix host/host.h no'
  'platform_posix host/common/screen.h no'
  'lab_serve lab/serve/serve_http.h yes' 'lab_device hw/view.h yes'
  'lab_commands hw/hw_state.h no' 'lab_device host/posix/console.h no'
  'lab_text lab/device/device.h no' 'lab_scenario lab/report/junit.h no'
  'lab_report lab/scenario/runner.h yes' 'lab_eeprom lab/scenario/scenario.h no'
  'lab_serve lab/commands/command.h no' 'lab_commands lab/serve/serve_http.h yes'
  'host_common platform/eeprom_file.h yes' 'host_posix platform/posix/write_all.h yes'
  'host_posix platform/posix/fd.h no' 'platform_posix platform/posix/fd.h yes'
  'platform_posix host/posix/console.h no' 'platform_posix host/program.h no'
  'platform_posix platform/workers.h yes' 'platform_posix host/posix/port.h no'
  'host_posix platform/workers.h yes' 'host_memory platform/workers.h no'
  'fuzz lab/scenario/runner.h yes' 'fuzz lab/serve/serve_http.h no'
  'fuzz lab/commands/run_command.h no'
  'fuzz platform/posix/fd.h no' 'bench hw/hw_state.h yes' 'bench lab/serve/serve_json.h no'
)
for entry in "${cases[@]}"; do
  read -r root header found <<<"$entry"
  [ -d "$roots/layer_$root" ] || fail "no include root layer_$root in $roots"
  printf '#include "%s"\n' "$header" >probe.cpp
  if "$cxx" -std=c++20 -E -I "$roots/layer_$root" probe.cpp -o /dev/null 2>/dev/null; then
    [ "$found" = yes ] || fail "$root's root admits $header"
  else
    [ "$found" = no ] || fail "$root's root does not find $header"
  fi
done
echo "include roots: ok"
