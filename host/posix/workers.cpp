// The worker processes on POSIX: each is forked once and serves jobs until the parent has none
// left. The parent sends a job's index down a socket and reads back one result per index (its
// length, then its bytes); a socket rather than a pipe, so that a write to a dead worker is an
// error (MSG_NOSIGNAL), never a SIGPIPE that would end the whole run.
#include "host/workers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace host::workers {
namespace {

using Clock = std::chrono::steady_clock;

// A result larger than this is no result of ours.
constexpr uint64_t MAX_RESULT = uint64_t{1} << 30;

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(int fd, char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string length_of(uint64_t n) {
  std::string out(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFFu);
  return out;
}

uint64_t length_in(const std::string& bytes) {
  uint64_t n = 0;
  for (std::size_t i = 0; i < 8; ++i)
    n |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return n;
}

// The worker's whole life: an index in, a result out, until the parent closes the socket.
[[noreturn]] void serve(int fd, const Plan& plan, const Job& job) {
  for (;;) {
    char index[8];
    if (!receive_all(fd, index, sizeof index)) ::_exit(0);
    const uint64_t i = length_in(std::string(index, sizeof index));
    if (i >= plan.jobs) ::_exit(0);
    const std::string result = job(static_cast<std::size_t>(i));
    if (!send_all(fd, length_of(result.size()) + result)) ::_exit(0);
  }
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return "was killed by signal " + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::size_t job = 0;
  Clock::time_point started;
  std::string in; // what has come of the result so far
};

class Pool {
public:
  Pool(const Plan& plan, const Job& job, const Valid& valid,
       const std::function<void(Outcome)>& done)
      : plan_(plan), job_(job), valid_(valid), done_(done), answer_(plan.answer_time) {}

  void run() {
    const auto jobs = static_cast<std::size_t>(std::max(plan_.workers, 1));
    while (workers_.size() < jobs && next_ < plan_.jobs && start_worker()) {
    }
    while (next_ < plan_.jobs || !workers_.empty()) {
      if (workers_.empty()) {
        // No worker could be started: the job is done here, as it would be in one.
        done_({next_, job_(next_), {}, 0});
        ++next_;
        if (next_ < plan_.jobs) static_cast<void>(start_worker());
        continue;
      }
      wait_for_results();
    }
  }

private:
  // A worker with the next job, or false when none could be started.
  bool start_worker() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(sv[0]);
      ::close(sv[1]);
      return false;
    }
    if (pid == 0) {
      ::close(sv[0]);
      for (const Worker& w : workers_) ::close(w.fd);
#ifdef __linux__
      // A worker stuck in a job outlives no parent, however that one ends.
      static_cast<void>(::prctl(PR_SET_PDEATHSIG, SIGKILL));
      if (::getppid() != parent_) ::_exit(0);
#endif
      serve(sv[1], plan_, job_);
    }
    ::close(sv[1]);
    workers_.push_back({pid, sv[0], 0, {}, {}});
    give(workers_.back());
    return true;
  }

  // The next job, or the end of the worker's work.
  void give(Worker& w) {
    if (next_ < plan_.jobs) {
      w.job = next_++;
      w.started = Clock::now();
      w.in.clear();
      // A worker that cannot take it has died; the read of its socket says how.
      static_cast<void>(send_all(w.fd, length_of(w.job)));
      return;
    }
    ::close(w.fd);
    w.fd = -1;
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  void wait_for_results() {
    std::vector<pollfd> fds;
    auto first = Clock::time_point::max();
    for (const Worker& w : workers_) {
      fds.push_back({w.fd, POLLIN, 0});
      first = std::min(first, w.started + answer_);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
    const int n = ::poll(fds.data(), fds.size(),
                         static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 60000)));
    if (n < 0 && errno == EINTR) return;
    if (n < 0) {
      const std::string why = std::string("could not be waited for (") + std::strerror(errno) + ")";
      for (Worker& w : workers_) lose(w, why);
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Worker& w = workers_[i];
      if (w.fd < 0) continue;
      if (fds[i].revents != 0) {
        receive(w);
      } else if (now >= w.started + answer_) {
        lose(w, "gave no answer within " + seconds(answer_) + " and was stopped");
      }
    }
    workers_.erase(
        std::remove_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.fd < 0; }),
        workers_.end());
    while (workers_.size() < static_cast<std::size_t>(plan_.workers) && next_ < plan_.jobs &&
           start_worker()) {
    }
  }

  void receive(Worker& w) {
    char buf[65536];
    const ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      lose(w, "");
      return;
    }
    w.in.append(buf, static_cast<std::size_t>(n));
    if (w.in.size() < 8) return;
    const uint64_t size = length_in(w.in);
    if (size > MAX_RESULT || w.in.size() - 8 > size) {
      lose(w, "sent what is no result");
      return;
    }
    if (w.in.size() - 8 < size) return;
    if (!valid_(std::string_view(w.in).substr(8))) {
      lose(w, "sent what is no result");
      return;
    }
    done_({w.job, w.in.substr(8), {}, 0});
    give(w);
  }

  // The worker is ended whatever it was doing, and its job is reported as lost.
  void lose(Worker& w, const std::string& why) {
    static_cast<void>(::kill(w.pid, SIGKILL));
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(w.fd);
    w.fd = -1;
    done_({w.job, std::nullopt,
           why.empty() ? how_it_ended(status) + " before it gave a result" : why,
           std::chrono::duration<double>(Clock::now() - w.started).count()});
  }

  static std::string seconds(std::chrono::milliseconds t) {
    char buf[32];
    static_cast<void>(std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(t.count()) / 1e3));
    return buf;
  }

  const Plan& plan_;
  const Job& job_;
  const Valid& valid_;
  const std::function<void(Outcome)>& done_;
  const std::chrono::milliseconds answer_;
  const pid_t parent_ = ::getpid();
  std::vector<Worker> workers_;
  std::size_t next_ = 0;
};

} // namespace

void run(const Plan& plan, const Job& job, const Valid& valid,
         const std::function<void(Outcome)>& done) {
  Pool(plan, job, valid, done).run();
}

} // namespace host::workers
