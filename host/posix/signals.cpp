// Signal handlers only note what arrived; the end of the pass answers it. Faults (a crash, an
// abort) cannot wait and give the terminal back at once.
#include "host/posix/signals.h"

#include <array>
#include <unistd.h>

#include "host/posix/console.h"
#include "host/posix/terminal.h"

namespace host::posix {
namespace {

volatile sig_atomic_t end_signal = 0;
volatile sig_atomic_t stop_asked = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t anything = 0;
uint32_t resume_count = 0;
bool end_deferred = false;

// Ended between two passes, after what was painted has gone out.
constexpr std::array ENDING = {SIGINT, SIGTERM, SIGHUP};
// Ended at once; with a terminal only, to give it back first.
constexpr std::array FATAL = {SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                              SIGILL,  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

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

// The signal's own default effect, as if no handler had been there.
void raise_default(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  static_cast<void>(::sigaction(sig, &dfl, nullptr));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  static_cast<void>(::raise(sig));
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

void on_fatal(int sig) {
  give_back();
  // SA_RESETHAND restored the default action; it ends the process once the handler returns.
  static_cast<void>(::raise(sig));
}

void on_end(int sig) {
  // A second one does not wait: a reader that never reads would otherwise hold the end.
  if (end_signal != 0) {
    give_back();
    raise_default(sig);
  }
  end_signal = sig;
  anything = 1;
}

void on_stop(int /*sig*/) {
  stop_asked = 1;
  anything = 1;
}

void on_continue(int /*sig*/) {
  continued = 1;
  anything = 1;
}

void on_resize(int /*sig*/) {
  resized = 1;
  anything = 1;
}

void end(int sig) {
  console_finish();
  give_back();
  raise_default(sig);
  ::_exit(128 + sig);
}

void come_back() {
  take_over();
  console_repaint();
  ++resume_count;
}

void suspend() {
  console_finish();
  give_back();
  raise_default(SIGTSTP);
  // Running again after fg.
  install(SIGTSTP, on_stop, SA_RESTART);
  continued = 0;
  come_back();
}

} // namespace

void ignore_file_size_limit() {
  // A file grown past the limit (ulimit -f) is then a write that fails with EFBIG, said as
  // any save or write that fails, instead of an end without a word.
  struct sigaction act {};
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  static_cast<void>(::sigaction(SIGXFSZ, &act, nullptr));
}

void install_signals(bool terminal) {
  ignore_file_size_limit();
  // Without SA_RESTART, so that a write blocked on a reader that does not read gives way.
  for (const int sig : ENDING) install(sig, on_end, 0);
  if (!terminal) return;
  for (const int sig : FATAL) install(sig, on_fatal, static_cast<int>(SA_RESETHAND));
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
}

void answer_signals() {
  if (anything == 0) return;
  anything = 0;
  if (end_signal != 0 && !end_deferred) end(end_signal);
  if (stop_asked != 0) {
    stop_asked = 0;
    suspend();
  }
  if (continued != 0) {
    // Stopped from outside (SIGSTOP), which no handler sees.
    continued = 0;
    come_back();
  }
  if (resized != 0) {
    resized = 0;
    console_resized();
  }
}

void defer_end(bool deferred) { end_deferred = deferred; }

bool end_is_deferred() { return end_deferred; }

bool ending() { return end_signal != 0; }

uint32_t resumes() { return resume_count; }

} // namespace host::posix
