#!/usr/bin/env bash
# The simulator in a real terminal (tmux, 80x24) started from an interactive shell: the exact
# picture with its UTF-8 glyphs, the hidden cursor, Ctrl-Z and fg, and the terminal given back
# after Ctrl-C and after "bootloader!"; a small terminal, a resize and a save that fails; and,
# when given, `make run`'s helper (pesadora-run) around it.
set -u
exe=$(realpath "$1")
run=${2:+$(realpath "$2")}
. "$(dirname "$0")/tmux_lib.sh"
work=$(mktemp -d)
sock="pesadora-$$"
cleanup() { tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

cursor_visible() { tm display-message -p -t t '#{cursor_flag}'; }
# Waits for the shell's prompt at the start of a line: the simulator has ended.
wait_prompt() {
  for _ in $(seq 200); do screen | grep -q '^\$ *$' && return 0; sleep 0.05; done
  echo "--- screen, waiting for the prompt"; screen; return 1
}

tm new-session -d -x 80 -y 24 -s t -c "$work" "env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 bash --norc --noprofile -i"
tm send-keys -t t "PS1='$ '; stty -a > before; clear" Enter
wait_file "$work/before"

# --- The picture in Spanish, with the n of "Senal" as its glyph.
tm send-keys -t t "$exe" Enter
wait_for "* WEIGTHER  SIMULATOR*"; check "root menu shown" $?
check "cursor hidden while running" "$([ "$(cursor_visible)" = 0 ]; echo $?)"
keys c c c c c v v x v z c c c c v
wait_for "* Se"; check "signal submenu shown" $?
expected=$(printf '%s\n' \
  '* senal              *' \
  '*>adc0            0 p*' \
  '* N            1024 p*' \
  '* D            1024 p*' \
  '* Cero            0 u*' \
  '* Señal           0 u*')
top=$(screen | head -n 6)
check "top-left six lines are the picture" "$([ "$top" = "$expected" ]; echo $?)"
rest=$(screen | tail -n +7 | tr -d ' \n')
check "nothing else on the screen" "$([ -z "$rest" ]; echo $?)"

# --- Ctrl-Z gives the terminal back; fg takes it again with the keys working.
keys C-z
wait_for "Stopped"; check "Ctrl-Z suspends" $?
check "cursor visible while suspended" "$([ "$(cursor_visible)" = 1 ]; echo $?)"
tm send-keys -t t "stty -a > suspended; fg" Enter
wait_for "*>adc0"; check "fg repaints the picture" $?
check "cursor hidden again" "$([ "$(cursor_visible)" = 0 ]; echo $?)"
keys c
wait_for "*>N"; check "keys work after fg" $?
wait_file "$work/suspended"
check "mode given back while suspended" "$(cmp -s "$work/before" "$work/suspended"; echo $?)"

# --- Ctrl-C ends it with the terminal as it was.
keys C-c
wait_prompt; check "Ctrl-C ends it" $?
tm send-keys -t t "stty -a > after_int; clear" Enter
wait_file "$work/after_int"
check "mode given back after Ctrl-C" "$(cmp -s "$work/before" "$work/after_int"; echo $?)"
check "cursor visible after Ctrl-C" "$([ "$(cursor_visible)" = 1 ]; echo $?)"

# --- bootloader! ends it with status 1, cursor visible.
tm send-keys -t t "$exe; echo status=\$?" Enter
wait_for "*>Peso"; check "restarted with the saved language" $?
keys c c c c c v c v
wait_for "status=1"; check "bootloader! exits with status 1" $?
check "cursor visible after bootloader!" "$([ "$(cursor_visible)" = 1 ]; echo $?)"
tm send-keys -t t "stty -a > after_boot" Enter
wait_file "$work/after_boot"
check "mode given back after bootloader!" "$(cmp -s "$work/before" "$work/after_boot"; echo $?)"

# --- make run's helper: Ctrl-Z and fg through it, and how the simulator ended said in words.
if [ -n "$run" ]; then
  tm send-keys -t t "clear; $run $exe" Enter
  wait_for "*>Peso"; check "helper: picture shown" $?
  keys C-z
  wait_for "Stopped"; check "helper: Ctrl-Z suspends it" $?
  tm send-keys -t t "fg" Enter
  keys c
  wait_for "*>estado"; check "helper: keys work after fg" $?
  keys c c c c v c v
  wait_for "pesadora ended on the bootloader request (exit status 1)."
  check "helper: the bootloader request is said" $?
  tm send-keys -t t "clear; $run $exe" Enter
  wait_for "*>Peso"; check "helper: started again" $?
  keys C-c
  wait_prompt; check "helper: Ctrl-C ends it" $?
  check "helper: nothing said after Ctrl-C" "$(screen | grep -q 'ended'; [ $? -ne 0 ]; echo $?)"
fi

# --- A tall terminal full of old text: nothing of it is left beside or below the picture.
tm kill-server 2>/dev/null
sock="$sock-tall" # a server of its own: the old one may still be going away
history() { tm display-message -p -t t '#{history_size}'; }
tm new-session -d -x 100 -y 62 -s t -c "$work" "env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 bash --norc --noprofile -i"
tm send-keys -t t "PS1='$ '; rm -f eeprom.bin; for i in \$(seq 70); do printf 'old text %.0s' 1 2 3 4 5 6 7 8; echo; done; $exe" Enter
wait_for "*>Weigth"; check "tall terminal: picture shown" $?
leftover=$(screen | grep -c "old")
check "tall terminal: no old text left" "$([ "$leftover" -eq 0 ]; echo $?)"
beside=$(screen | head -n 6 | cut -c 23- | tr -d ' \n')
check "tall terminal: nothing beside the picture" "$([ -z "$beside" ]; echo $?)"

# --- A resize to a terminal too small: what fits, the size it needs, no scrolling; and back.
tm resize-window -t t -x 18 -y 4
wait_for "22x7 needed: pesad" ; check "small terminal: the size it needs comes first" $?
before_hist=$(history) # the shrink itself moved lines into the history
top=$(screen | head -n 1)
check "small terminal: the picture's first row as far as it fits" "$([ "$top" = "* WEIGTHER  SIMULA" ]; echo $?)"
keys c
wait_for "*>state"; check "small terminal: keys still reach the menu" $?
# The picture of a key after it has come: the painting of the one before is over.
keys x
wait_for "*>Weigth"
check "small terminal: nothing scrolled" "$([ "$(history)" = "$before_hist" ]; echo $?)"
tm resize-window -t t -x 40 -y 5
wait_for "22x7 needed: pesadora needs a terminal o"
check "small terminal: as much of the sentence as fits" $?
tm resize-window -t t -x 80 -y 24
wait_for "* Zero              0*"; check "resized back: the whole picture at once" $?
hint=$(screen | grep -c "needed")
check "resized back: the hint is gone" "$([ "$hint" -eq 0 ]; echo $?)"
keys C-c
wait_prompt; check "Ctrl-C ends it after the resizes" $?

# --- A save that fails (a folder it may not write): the sentence below the picture, which
# stays as it was. Root writes any folder, so root runs it as nobody.
mkdir "$work/ro"
chmod 555 "$work/ro"
as_user=""
[ "$(id -u)" -eq 0 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
tm send-keys -t t "clear; cd ro; $as_user $exe; cd .." Enter
wait_for "*>Weigth"; check "read-only folder: picture shown" $?
keys c c v x x x v
wait_for "not being saved"; check "failed save: the sentence is shown" $?
row3=$(screen | sed -n 4p)
check "failed save: the edit is shown" "$([ "$row3" = '*>tdescarga        23*' ]; echo $?)"
below=$(screen | sed -n 7p | tr -d ' ')
check "failed save: the picture untouched" "$([ -z "$below" ] && screen | sed -n 8p | grep -q 'eeprom.bin'; echo $?)"
keys C-c
wait_prompt; check "Ctrl-C ends it after the failed save" $?
check "failed save: the sentence whole after the end" "$(screen | tr -d '\n' | grep -q 'pesadora: eeprom.bin .* not being saved\.'; echo $?)"

# --- The same in a terminal without a row for it: the sentence when the terminal is given back.
tm resize-window -t t -x 80 -y 7
# tmux gives the pane its new size when its loop comes round: the shell's own view says when,
# so that the program starts on a terminal of seven rows.
tm send-keys -t t "clear; stty size" Enter
wait_for "7 80"
tm send-keys -t t "clear; cd ro; $as_user $exe; cd .." Enter
wait_for "*>Weigth"; check "7 rows: picture shown" $?
keys c c v x x x v
wait_for "*>tdescarga        23*"; check "7 rows: the edit is shown" $?
check "7 rows: no sentence while running" "$(screen | grep -q 'not being saved'; [ $? -ne 0 ]; echo $?)"
keys C-c
wait_for "not being saved"; check "7 rows: the sentence after the end" $?

report
