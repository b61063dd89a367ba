# Helpers of the terminal tests: a tmux server of the test's own ($sock), one window "t",
# checks counted, and waits bounded at 10 s that show the screen when they give up.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Without tmux the test is skipped (ctest reads 77 as a skip), with the reason.
command -v tmux >/dev/null || { echo "skipped: tmux is not installed (Debian: tmux)"; exit 77; }

fails=0
passes=0
tm() { tmux -L "$sock" -f /dev/null "$@"; }
check() { # name, condition result
  if [ "$2" -eq 0 ]; then passes=$((passes + 1)); echo "ok   $1"; else fails=$((fails + 1)); echo "FAIL $1"; fi
}
screen() { tm capture-pane -p -t t; }
wait_for() { # a line the screen shows
  for _ in $(seq 200); do screen | grep -qF -- "$1" && return 0; sleep 0.05; done
  echo "--- screen, waiting for: $1"; screen; return 1
}
# Keys in the order given, together: the program reads one a pass however they come, and each
# test then waits for what they show.
keys() { tm send-keys -t t "$@"; }
wait_file() { # a file that is not empty
  for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "--- no $1"; return 1
}
report() { echo "$passes passed, $fails failed"; [ "$fails" -eq 0 ]; }
# A command in a window of its own, in $work; the shell says the status and stays. Each on a
# server of its own: one being killed may still hold its socket.
servers=0
start_window() { # socket's prefix, columns, rows, command
  servers=$((servers + 1))
  sock="$1-$servers"
  tm new-session -d -x "$2" -y "$3" -s t -c "$work" "$4; echo status=\$?; sleep infinity"
}
row() { screen | sed -n "$1p"; }
# A picture row drawn whole: the frame's 22 characters and nothing glued to them.
framed() { printf '%s\n' "$1" | grep -qx '\*.\{20\}\*'; }
# The passes a scenario runs: its waits, and a pass for each key.
passes_of() {
  awk '/^  - wait: /{n+=$3} /^  - keys: "/{k=$3; gsub(/"/,"",k); n+=length(k)} END{print n+0}' "$1"
}
