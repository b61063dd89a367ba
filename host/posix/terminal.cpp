// Terminal state: taken over when the simulator starts and given back on every way out.
#include "host/posix/terminal.h"

#include "host/posix/write_all.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace host::posix {
namespace {

// Below the six rows of the picture, so what the shell prints next does not land on it even
// when a signal cut a repaint short; then the cursor shown again.
constexpr char LEAVE_PICTURE[] = "\x1b[7;1H\x1b[?25h";
constexpr char HIDE_AND_CLEAR[] = "\x1b[?25l\x1b[2J";

// Read by the signal handlers, so plain data set up before any handler is installed.
termios saved_mode{};
volatile sig_atomic_t mode_saved = 0;
volatile sig_atomic_t cursor_owned = 0;

constexpr std::array FATAL_SIGNALS = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                      SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                      SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

void put_raw(const char* text, std::size_t n) {
  static_cast<void>(write_all(STDOUT_FILENO, text, n));
}

// The keypad's mode: every key at once, no echo. Ctrl-C, Ctrl-Z and Ctrl-\ keep their effect.
void apply_keypad_mode() {
  if (mode_saved == 0) return;
  termios raw = saved_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &raw));
}

// Async-signal-safe: only tcsetattr and write.
void give_back() {
  const int saved_errno = errno;
  if (mode_saved != 0) static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode));
  if (cursor_owned != 0) put_raw(LEAVE_PICTURE, sizeof LEAVE_PICTURE - 1);
  errno = saved_errno;
}

void take_over() {
  const int saved_errno = errno;
  apply_keypad_mode();
  // Whatever the shell printed meanwhile goes; the next pass repaints the whole picture.
  if (cursor_owned != 0) put_raw(HIDE_AND_CLEAR, sizeof HIDE_AND_CLEAR - 1);
  errno = saved_errno;
}

void on_fatal(int sig) {
  give_back();
  // SA_RESETHAND restored the default action; it ends the process once the handler returns.
  static_cast<void>(::raise(sig));
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0) return;
  // A signal the caller chose to ignore (nohup, a background job) stays ignored.
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_flags = flags;
  sigemptyset(&act.sa_mask);
  static_cast<void>(::sigaction(sig, &act, nullptr));
}

void on_suspend(int /*sig*/) {
  give_back();
  static_cast<void>(::signal(SIGTSTP, SIG_DFL));
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &tstp, nullptr));
  static_cast<void>(::raise(SIGTSTP));
  // Running again after fg.
  install(SIGTSTP, on_suspend, SA_RESTART);
  take_over();
}

void on_continue(int /*sig*/) { take_over(); }

} // namespace

Terminal& Terminal::instance() {
  static Terminal terminal;
  return terminal;
}

Terminal::Terminal()
    : output_tty_(::isatty(STDOUT_FILENO) == 1), input_tty_(::isatty(STDIN_FILENO) == 1) {
  if (!output_tty_ && !input_tty_) return;
  if (input_tty_ && ::tcgetattr(STDIN_FILENO, &saved_mode) == 0) mode_saved = 1;
  cursor_owned = output_tty_ ? 1 : 0;
  for (const int sig : FATAL_SIGNALS) install(sig, on_fatal, static_cast<int>(SA_RESETHAND));
  install(SIGTSTP, on_suspend, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  apply_keypad_mode();
}

Terminal::~Terminal() { give_back(); }

} // namespace host::posix
