#!/usr/bin/env bash
# The layers of the tree and whom each may include: every #include "..." of a layer's sources is
# checked against its rule. Prints each include a layer may not make and exits 1; 0 when clean.
# Usage: tools/check_includes.sh [ROOT]   (default: the project's top folder)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# A layer, then the prefixes its files may include ("host/*.h" is a header at host/'s top).
allowed() {
  case $1 in
  firmware) echo "firmware/ hw/" ;;
  hw) echo "hw/ host/*.h host/services.inc" ;;
  board) echo "board/ firmware/ hw/ host/*.h" ;;
  host) echo "host/*.h host/services.inc host/common/" ;;
  host/common) echo "host/common/ host/*.h host/services.inc hw/" ;;
  host/memory) echo "host/memory/ host/common/ host/*.h host/services.inc hw/" ;;
  # The workbench's host, over the in-memory one and the platform's port (its port.h, found on
  # the port's folder).
  host/switched) echo "host/memory/ host/common/ host/*.h host/services.inc port.h" ;;
  # A platform's port.
  host/*) echo "$1/ host/common/ host/*.h host/services.inc hw/" ;;
  lab) echo "lab/ board/ firmware/ hw/ host/*.h host/memory/ host/common/ serve_assets.inc" ;;
  esac
}

# What a layer may not include although its rule's prefixes would let it: the hardware's own
# state is the hardware's and its tests'; the others read it through hw/view.h.
denied() {
  case $1 in
  lab | host/*) echo "hw/hw_state.h" ;;
  esac
}

room_of() {
  case $1 in
  host/*/*) dirname "$1" | cut -d/ -f1-2 ;;
  */*) echo "${1%%/*}" ;;
  *) echo "" ;;
  esac
}

fits() { # include, prefix
  case $2 in
  host/\*.h) [[ $1 == host/*.h && $1 != host/*/* ]] ;;
  */) [[ $1 == "$2"* ]] ;;
  *) [[ $1 == "$2" ]] ;;
  esac
}

bad=0
while IFS= read -r file; do
  room=$(room_of "$file")
  rule=$(allowed "$room")
  [ -n "$rule" ] || continue
  while IFS=: read -r line inc; do
    ok=0
    for prefix in $rule; do
      if fits "$inc" "$prefix"; then ok=1; break; fi
    done
    for prefix in $(denied "$room"); do
      if fits "$inc" "$prefix"; then ok=0; fi
    done
    if [ "$ok" = 0 ]; then
      echo "$file:$line: $room/ may not include \"$inc\" (it may include: $rule)"
      bad=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find firmware hw board host lab -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \
  -o -name '*.in' \) 2>/dev/null | sort)

if [ "$bad" = 0 ]; then echo "includes: every room includes only what its rule allows"; fi
exit "$bad"
