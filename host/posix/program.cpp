// host/program.h on POSIX: the program's name, file, end, suspends and output, through the
// console, the signals and the EEPROM host of this port.
#include "host/program.h"

#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "host/posix/console.h"
#include "host/posix/port.h"
#include "host/posix/signals.h"

namespace host {

void set_program_name(const char* name) {
  posix::program = name;
  // The workbench names itself first and has no terminal to install signals for: its writes
  // under a file size limit fail as the simulator's do.
  posix::ignore_file_size_limit();
}
void use_eeprom_file(std::string path) { posix::use_eeprom_file(std::move(path)); }

std::string host_name() {
  // POSIX caps a host name at 255 bytes; a name cut to the buffer may lack its null.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool end_requested() { return posix::ending(); }
void defer_end(bool deferred) { posix::defer_end(deferred); }
uint32_t resumes() { return posix::resumes(); }

int output_lost() { return posix::console_lost_errno(); }
void say_output_lost(int err) { posix::console_say_lost(err); }
void finish_output() { posix::console_finish(); }
void notice(std::string_view sentence) { posix::console_notice(sentence); }
void status_line(std::string_view line) { posix::console_status(line); }

namespace {
sigset_t end_requests() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}
} // namespace

void hold_end_requests() {
  const sigset_t set = end_requests();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void wait_for_end_request() {
  const sigset_t set = end_requests();
  int sig = 0;
  sigwait(&set, &sig);
}

void wake_end_waiter() { static_cast<void>(::kill(::getpid(), SIGHUP)); }

void pause(int64_t microseconds, bool or_key) {
  if (microseconds <= 0) return;
  if (or_key) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    static_cast<void>(::poll(&in, 1, static_cast<int>((microseconds + 999) / 1000)));
    return;
  }
  timespec ts{static_cast<time_t>(microseconds / 1000000),
              static_cast<long>(microseconds % 1000000) * 1000};
  static_cast<void>(::nanosleep(&ts, nullptr));
}

} // namespace host
