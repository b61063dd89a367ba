# Sourced by the console tests: a tmux server of the test's own in a fresh folder ($work), a
# shell in it whose terminal settings are saved to "before", and wait_for TEXT on its screen.
# Skips the test (77) where there is no tmux. Sets work, sock; defines tm and wait_for.
command -v tmux >/dev/null || { echo "$(basename "$0"): no tmux; skipped"; exit 77; }
work=$(mktemp -d)
sock=$work/tmux
tm() { tmux -S "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

# Waits for TEXT on the screen, a minute at most.
wait_for() {
  for _ in $(seq 1 300); do
    tm capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.2
  done
  echo "FAIL: never shown: $1"
  tm capture-pane -p
  exit 1
}

tm new-session -d -x 80 -y 24 -c "$work" "env -u TMUX bash --norc --noprofile -i"
tm send-keys "PS1='$ '; stty -g >before; clear" Enter
