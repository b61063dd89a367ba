// `make run`'s helper: starts the simulator in a process group of its own that holds the
// terminal, as a job-control shell would, so Ctrl-C and Ctrl-Z reach the simulator alone and
// make has nothing to report; then says in words how it ended.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Makes `group` the terminal's foreground group; nothing when there is no terminal. A
// background group's tcsetpgrp raises SIGTTOU, which must not stop the helper itself.
void take_terminal(bool tty, pid_t group) {
  if (!tty) return;
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTTOU, &ignore, &old);
  static_cast<void>(::tcsetpgrp(STDIN_FILENO, group));
  ::sigaction(SIGTTOU, &old, nullptr);
}

[[noreturn]] void start(const char* program, bool tty) {
  ::setpgid(0, 0);
  take_terminal(tty, ::getpgrp());
  ::execl(program, program, static_cast<char*>(nullptr));
  static_cast<void>(std::fprintf(stderr, "pesadora-run: %s cannot be started (%s)\n", program,
                                 std::strerror(errno)));
  ::_exit(127);
}

// Waits for the end; a suspend hands the terminal back to the shell with make stopped too,
// and fg gives it to the simulator again.
int wait_end(pid_t pid, bool tty) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!WIFSTOPPED(status)) return status;
    take_terminal(tty, ::getpgrp());
    ::kill(0, SIGTSTP);
    take_terminal(tty, pid);
    ::killpg(pid, SIGCONT);
  }
}

void report(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 1) {
      std::puts("pesadora ended on the bootloader request (exit status 1).");
    } else if (code != 0) {
      std::printf("pesadora ended with exit status %d.\n", code);
    }
  } else if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = ::sigabbrev_np(sig);
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) return;
    if (name != nullptr) {
      std::printf("pesadora ended by signal SIG%s.\n", name);
    } else {
      std::printf("pesadora ended by signal %d.\n", sig);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    static_cast<void>(std::fputs("usage: pesadora-run PROGRAM\n", stderr));
    return 2;
  }
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    static_cast<void>(
        std::fprintf(stderr, "pesadora-run: cannot start a process (%s)\n", std::strerror(errno)));
    return 1;
  }
  if (pid == 0) start(argv[1], tty);
  ::setpgid(pid, pid); // whichever of the two gets there first
  const int status = wait_end(pid, tty);
  take_terminal(tty, ::getpgrp());
  if (status < 0) return 1;
  report(status);
  return 0;
}
