#!/usr/bin/env python3
"""`make run`: the simulator in a process group of its own that holds the terminal, as a
job-control shell would start it, so Ctrl-C and Ctrl-Z reach the simulator alone and make
has nothing to report. How it ended is said in words."""
import os
import signal
import sys


def take_terminal(pgrp):
    """Makes pgrp the terminal's foreground group; nothing when there is no terminal."""
    try:
        old = signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(sys.stdin.fileno(), pgrp)
        signal.signal(signal.SIGTTOU, old)
    except OSError:
        pass


def main():
    program = sys.argv[1]
    tty = os.isatty(sys.stdin.fileno())
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        if tty:
            take_terminal(os.getpgrp())
        os.execv(program, [program])
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass  # the child got there first
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            break
        # Suspended: the terminal goes back to the shell with make stopped too; fg resumes.
        if tty:
            take_terminal(os.getpgrp())
        os.kill(0, signal.SIGTSTP)
        if tty:
            take_terminal(pid)
        os.killpg(pid, signal.SIGCONT)
    if tty:
        take_terminal(os.getpgrp())
    if os.WIFEXITED(status):
        code = os.WEXITSTATUS(status)
        if code == 1:
            print("pesadora ended on the bootloader request (exit status 1).")
        elif code != 0:
            print(f"pesadora ended with exit status {code}.")
    elif os.WTERMSIG(status) not in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        print(f"pesadora ended by signal {signal.Signals(os.WTERMSIG(status)).name}.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
