#!/usr/bin/env bash
# `make run`: the simulator in its own foreground process group, so that Ctrl-C reaches it
# alone and make has nothing to report; its way of ending said in words.
set -m
"$1"
status=$?
if [ "$status" -eq 1 ]; then
  echo "pesadora ended on the bootloader request (exit status 1)."
elif [ "$status" -gt 128 ]; then
  case $((status - 128)) in
    2 | 15 | 1) ;; # Ctrl-C, a terminating signal or a hang-up: the user's own doing
    *) echo "pesadora ended by signal $((status - 128))." ;;
  esac
elif [ "$status" -ne 0 ]; then
  echo "pesadora ended with exit status $status."
fi
exit 0
