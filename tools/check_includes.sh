#!/usr/bin/env bash
# The layers' include rules (make includes, make lint): the check itself is check_includes.py.
# Usage: tools/check_includes.sh [ROOT]   (default: the project's top folder)
exec python3 "$(dirname "$0")/check_includes.py" "$@"
