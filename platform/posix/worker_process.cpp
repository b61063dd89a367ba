// Worker processes on POSIX: this program run again (fork, then exec of its own file with its
// own arguments), its channel a socket at descriptor 3 and this process's standard error at
// 4; a socket rather than a pipe, so that a write to a dead worker is an error (MSG_NOSIGNAL),
// never a SIGPIPE that would end the whole run. On Linux a worker outlives no parent.
#include "platform/common/worker_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/arguments.h"

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace host::workers::port {
namespace {

constexpr const char* WORKER_VARIABLE = "PESADORA_WORKER";
constexpr int CHANNEL_FD = 3;
constexpr int CONSOLE_FD = 4;

bool send_all(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return "was killed by signal " + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class SocketChannel final : public Channel {
public:
  bool read(char* out, std::size_t size) override {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(CHANNEL_FD, out + got, size - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write(std::string_view bytes) override { return send_all(CHANNEL_FD, bytes); }
};

// This program's file, to run again: Linux names it whatever the name it was started by.
std::string own_file(const std::vector<std::string>& args) {
#ifdef __linux__
  static_cast<void>(args);
  return "/proc/self/exe";
#else
  return args.empty() ? "" : args[0];
#endif
}

// What exec takes, made before the fork: a child of a process with threads may only make
// the calls that are safe in a signal handler.
struct Command {
  std::string file;
  std::vector<std::string> words;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit Command(const std::vector<std::string>& args) : file(own_file(args)), words(args) {
    const std::string prefix = std::string(WORKER_VARIABLE) + "=";
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*e);
    }
    environment.push_back(prefix + std::to_string(CHANNEL_FD) + "," + std::to_string(CONSOLE_FD));
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// In the child: the channel and the console at their numbers, the null device as its
// standard streams, then this program again. Its exec's error, if any, goes to `report`.
[[noreturn]] void become_worker(const Command& c, int channel, int report, pid_t parent) {
#ifdef __linux__
  // A worker stuck in a job outlives no parent, however that one ends.
  static_cast<void>(::prctl(PR_SET_PDEATHSIG, SIGKILL));
  if (::getppid() != parent) ::_exit(0);
#else
  static_cast<void>(parent);
#endif
  // Every descriptor out of the way of the numbers the worker's are to take, closed at exec.
  const int rep = ::fcntl(report, F_DUPFD_CLOEXEC, 10);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int high_null = null < 0 ? -1 : ::fcntl(null, F_DUPFD_CLOEXEC, 10);
  const int chan = ::fcntl(channel, F_DUPFD_CLOEXEC, 10);
  const int console = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  if (rep < 0 || high_null < 0 || chan < 0 || ::dup2(chan, CHANNEL_FD) < 0 ||
      ::dup2(console >= 0 ? console : high_null, CONSOLE_FD) < 0 ||
      ::dup2(high_null, STDIN_FILENO) < 0 || ::dup2(high_null, STDOUT_FILENO) < 0 ||
      ::dup2(high_null, STDERR_FILENO) < 0) {
    const int err = errno;
    static_cast<void>(::write(rep < 0 ? report : rep, &err, sizeof err));
    ::_exit(127);
  }
  ::execve(c.file.c_str(), c.argv.data(), c.envp.data());
  const int err = errno;
  static_cast<void>(::write(rep, &err, sizeof err));
  ::_exit(127);
}

// A descriptor moved above the standard streams' numbers: with one of them closed, the next
// descriptor made takes its number, and what this program then writes to its standard output
// would go into a worker's socket.
bool above_standard(int& fd) {
  if (fd > STDERR_FILENO) return true;
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  fd = high;
  return high >= 0;
}

// A socket pair and a pipe, all four ends above the standard streams' numbers.
bool make_ends(int (&sv)[2], int (&report)[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(sv[0]);
    ::close(sv[1]);
    return false;
  }
  bool ok = true;
  for (int* fd : {&sv[0], &sv[1], &report[0], &report[1]}) ok = above_standard(*fd) && ok;
  if (ok) return true;
  for (const int fd : {sv[0], sv[1], report[0], report[1]}) {
    if (fd >= 0) ::close(fd);
  }
  return false;
}

} // namespace

struct Worker::State {
  pid_t pid = -1;
  int fd = -1;
  bool readable = false; // the last wait found something to read
};

Worker::Worker(std::unique_ptr<State> state) : state_(std::move(state)) {}

Worker::~Worker() {
  if (state_->pid > 0) static_cast<void>(stop(std::chrono::milliseconds(0)));
}

bool Worker::send(std::string_view bytes) { return send_all(state_->fd, bytes); }

bool Worker::receive(std::string& in) {
  if (!state_->readable) return true;
  state_->readable = false;
  char buf[65536];
  const ssize_t n = ::recv(state_->fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  in.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Once its socket has closed, a worker's end is certain already: no grace is needed.
std::string Worker::stop(std::chrono::milliseconds /*grace*/) {
  static_cast<void>(::kill(state_->pid, SIGKILL));
  const int status = reap(std::exchange(state_->pid, -1));
  ::close(std::exchange(state_->fd, -1));
  return how_it_ended(status);
}

void Worker::retire(std::chrono::milliseconds /*grace*/) {
  ::close(std::exchange(state_->fd, -1));
  static_cast<void>(reap(std::exchange(state_->pid, -1)));
}

struct Starter::State {
  pid_t parent = ::getpid();
  Command command{recorded_arguments()};
  std::vector<pollfd> fds; // kept from one wait to the next
};

Starter::Starter() : state_(std::make_unique<State>()) {}
Starter::~Starter() = default;

std::unique_ptr<Worker> Starter::start() {
  const Command& c = state_->command;
  if (c.file.empty() || c.words.empty()) return nullptr;
  int sv[2];
  int report[2];
  if (!make_ends(sv, report)) return nullptr;
  // No flush first: the child's copy of what is buffered here goes with the exec.
  const pid_t pid = ::fork();
  if (pid == 0) become_worker(c, sv[1], report[1], state_->parent);
  ::close(sv[1]);
  ::close(report[1]);
  // The report's pipe closes at the exec; an error number on it is a worker that never ran.
  int err = 0;
  ssize_t n = 0;
  while (pid > 0 && (n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (pid < 0 || n != 0) {
    if (pid > 0) static_cast<void>(reap(pid));
    ::close(sv[0]);
    return nullptr;
  }
  auto state = std::make_unique<Worker::State>();
  state->pid = pid;
  state->fd = sv[0];
  return std::make_unique<Worker>(std::move(state));
}

std::string Starter::wait(const std::vector<Worker*>& workers, Clock::time_point until) {
  std::vector<pollfd>& fds = state_->fds;
  fds.clear();
  for (Worker* w : workers) fds.push_back({w->state().fd, POLLIN, 0});
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  const int n =
      ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 60000)));
  if (n < 0 && errno == EINTR) return {};
  if (n < 0) return std::strerror(errno);
  for (std::size_t i = 0; i < fds.size(); ++i) workers[i]->state().readable = fds[i].revents != 0;
  return {};
}

std::unique_ptr<Channel> channel_if_worker() {
  const char* where = std::getenv(WORKER_VARIABLE);
  const std::string expected = std::to_string(CHANNEL_FD) + "," + std::to_string(CONSOLE_FD);
  if (where == nullptr || where != expected) return nullptr;
  // Programs that a job starts are no workers.
  static_cast<void>(::unsetenv(WORKER_VARIABLE));
  std::cout.flush();
  static_cast<void>(std::fflush(nullptr));
  static_cast<void>(::dup2(CONSOLE_FD, STDOUT_FILENO));
  static_cast<void>(::dup2(CONSOLE_FD, STDERR_FILENO));
  ::close(CONSOLE_FD);
  static_cast<void>(::fcntl(CHANNEL_FD, F_SETFD, FD_CLOEXEC));
  return std::make_unique<SocketChannel>();
}

void end_worker() {
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
  ::_exit(0);
}

} // namespace host::workers::port
