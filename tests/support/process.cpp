// Process and pseudo-terminal helpers for the end-to-end tests.
#include "tests/support/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace support {
namespace {

// run_keys reads START_BYTES plus FRAME_BYTES for each frame it is asked for: two frames make 58 +
// 2 * 144 = 346 bytes.
constexpr std::size_t START_BYTES = 58;
constexpr std::size_t FRAME_BYTES = 144;
constexpr uid_t UNPRIVILEGED = 65534;

// Copies of executables in a folder of their own that every user may search: the build tree
// may lie in a folder only its owner may enter (a clone in root's home folder, of mode 0700),
// where the unprivileged user that a test runs a program as could not start it. Removed at
// the test's end.
class ReachableCopies {
public:
  ReachableCopies() = default;
  // The destructor removes the folder, so a copy of this object would delete it under the other
  // one.
  ReachableCopies(const ReachableCopies&) = delete;
  ReachableCopies& operator=(const ReachableCopies&) = delete;
  ~ReachableCopies() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  std::string of(const std::string& program) {
    if (program.find('/') == std::string::npos) return program; // found on PATH
    namespace fs = std::filesystem;
    if (folder_.empty()) {
      // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable string,
      // and holds the folder's path afterwards.
      std::string pattern = (fs::temp_directory_path() / "pesadora-exe-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
      folder_ = pattern;
      // mkdtemp makes the folder with mode 0700, which would keep the unprivileged user out.
      fs::permissions(folder_, static_cast<fs::perms>(0755));
    }
    const fs::path copy = folder_ / fs::path(program).filename();
    // The copy is made on the first call for a file name and reused by later ones.
    if (!fs::exists(copy)) {
      fs::copy_file(program, copy);
      fs::permissions(copy, static_cast<fs::perms>(0755));
    }
    return copy.string();
  }

private:
  std::filesystem::path folder_;
};

} // namespace

// The result is the raw status of waitpid, to be taken apart with WIFEXITED and the like. A
// process still running at the limit is killed and reaped, so its status then shows SIGKILL; a
// limit of 0 skips the loop and kills at once.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    std::this_thread::sleep_for(1ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

// The condition is tried before the clock is read, so it is tested at least once, even with a
// limit of 0.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Takes over fd, which the destructor closes. The stop pipe must exist before the thread starts,
// because run() polls its reading end from the first round.
Drain::Drain(int fd, std::size_t keep) : fd_(fd), keep_(keep) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  reader_ = std::thread([this] { run(); });
}

Drain::~Drain() {
  // One byte makes the stop pipe readable and so wakes a poll that has no timeout. The descriptors
  // are closed only after the join, as the thread may use them until then.
  static_cast<void>(::write(stop_[1], "", 1));
  reader_.join();
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::close(fd_);
}

void Drain::run() {
  char buf[65536];
  for (;;) {
    pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // An interrupted poll leaves both revents at the 0 they were just given, so the round ends at
    // the continue below and polls again.
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
    // Looked at before the data, so that a program that prints without end cannot hold up the
    // destructor.
    if (ready[1].revents != 0) break;
    if (ready[0].revents == 0) continue;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto got = static_cast<std::size_t>(n);
    // Only the first keep_ bytes are stored, while total_ counts them all: with keep_ at 10 and 8
    // bytes kept, a read of 5 stores 2 and still adds 5 to the total.
    if (kept_.size() < keep_) kept_.append(buf, std::min(got, keep_ - kept_.size()));
    total_ += got;
    grew_.notify_all();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  // Set however the loop ended, so that waiters wake now and do not sit out their limit.
  ended_ = true;
  grew_.notify_all();
}

bool Drain::wait_for_bytes(std::size_t bytes, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also stops at the end of the output, so the count is compared once more to tell
  // enough bytes from an end that came too early.
  return grew_.wait_for(lock, limit, [&] { return total_ >= bytes || ended_; }) && total_ >= bytes;
}

bool Drain::wait_for_end(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return grew_.wait_for(lock, limit, [&] { return ended_; });
}

std::string Drain::kept() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return kept_;
}

namespace {

// Appends what one read gives, at most 4096 bytes. False stands alike for a timeout, an end and an
// error, so callers that loop need a clock of their own or must take false as the end.
bool read_some(int fd, std::string& into, std::chrono::milliseconds limit) {
  pollfd in{fd, POLLIN, 0};
  if (::poll(&in, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

} // namespace

const char* simulator() { return PESADORA_EXE; }

pid_t spawn(int in, int out) { return spawn(SpawnOptions{in, out}); }

pid_t spawn(const SpawnOptions& how) { return spawn({simulator()}, how); }

pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& how) {
  // Made before the fork: a child of a test with threads may only make system calls.
  static ReachableCopies copies;
  // Without root's rights there is no user to change to, and the program runs as the current one.
  const bool drops = how.as_user && ::geteuid() == 0;
  const std::string program = drops && !argv.empty() ? copies.of(argv[0]) : std::string();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (drops && !argv.empty()) args[0] = const_cast<char*>(program.c_str());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (how.in < 0) {
      ::close(STDIN_FILENO);
    } else {
      ::dup2(how.in, STDIN_FILENO);
    }
    const int out = how.out >= 0 ? how.out : ::open("/dev/null", O_WRONLY);
    ::dup2(out, STDOUT_FILENO);
    if (how.err >= 0) ::dup2(how.err, STDERR_FILENO);
    // The group goes first: once setuid has given up root, setgid to another group would be
    // refused.
    if (drops && (::setgid(UNPRIVILEGED) != 0 || ::setuid(UNPRIVILEGED) != 0)) {
      ::_exit(126);
    }
    // Runs after the standard descriptors are in place, which PtyProcess relies on to find its
    // terminal at standard input. Failures leave by _exit, so the child does not run the test
    // program's exit handlers or flush its copied buffers.
    if (how.before_exec && !how.before_exec()) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

int run(const std::vector<std::string>& argv, const SpawnOptions& how,
        std::chrono::milliseconds limit) {
  return wait_for(spawn(argv, how), limit);
}

// Reads until it has the bytes asked for, the output ends or the limit passes, then kills the
// program. The status therefore shows SIGKILL unless the program had already ended by itself.
Result run_piped(const std::string& stdin_path, std::size_t bytes,
                 std::chrono::milliseconds limit) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const int in =
      ::open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = spawn(in, out[1]);
  ::close(in);
  ::close(out[1]);
  Result r;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (r.out.size() < bytes && std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    // Waits in slices of 100 ms, so that a silent program cannot keep the loop from seeing its
    // limit.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    // Never asks for more than is still missing, so the result cannot be longer than `bytes`.
    const std::size_t want = std::min(sizeof buf, bytes - r.out.size());
    const ssize_t n = ::read(out[0], buf, want);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGKILL);
  ::close(out[0]);
  r.status = wait_for(pid, 10s);
  return r;
}

Result run_keys(const std::string& keys, std::size_t frames) {
  {
    // The inner block closes the file, and so flushes it, before the program opens it as its
    // input.
    std::ofstream f("keys.txt", std::ios::binary | std::ios::trunc);
    f.write(keys.data(), static_cast<std::streamsize>(keys.size()));
  }
  return run_piped("keys.txt", START_BYTES + frames * FRAME_BYTES);
}

PtyProcess::PtyProcess(bool output_to_pipe) {
  winsize ws{24, 80, 0, 0};
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("pty");
  ::tcgetattr(slave_, &initial_);
  // The -1 marks an end that was not made, which the loop below passes over.
  int out[2] = {-1, -1};
  if (output_to_pipe && ::pipe(out) != 0) throw std::runtime_error("pipe");
  // The program's side is its controlling terminal, as in a session a shell started.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  for (const int fd : out) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  pid_ = spawn({simulator()}, {slave_, output_to_pipe ? out[1] : slave_, slave_, false, [] {
                                 // setsid has to come first: only the leader of a session that has
                                 // no terminal yet can take one as its controlling terminal.
                                 return ::setsid() >= 0 && ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) == 0;
                               }});
  if (output_to_pipe) {
    ::close(out[1]);
    out_ = out[0];
  }
}

bool PtyProcess::read_pipe_then_close(std::size_t bytes) {
  std::string got;
  // The 10 s limit each single read, not the whole loop.
  while (got.size() < bytes && read_some(out_, got, 10s)) {
  }
  ::close(out_);
  out_ = -1;
  return got.size() >= bytes;
}

PtyProcess::~PtyProcess() {
  if (out_ >= 0) ::close(out_);
  // A 0 from waitpid means the child still runs. wait() sets pid_ to -1 once it has reaped the
  // program, so that no signal goes to a number the system may have given to another process.
  if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// Keep the tail only: a running simulator repaints without end.
void PtyProcess::keep_tail() {
  // Past 1 MiB the text is cut to its last 64 KiB; trimming in such large steps avoids moving the
  // buffer at each read.
  if (seen_.size() > (1U << 20)) seen_.erase(0, seen_.size() - (1U << 16));
}

// Searches all the text kept so far, so a needle split between two reads is found, and one seen by
// an earlier call matches at once.
bool PtyProcess::read_until(const std::string& needle, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (seen_.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    read_some(master_, seen_, 50ms);
    keep_tail();
  }
  return true;
}

void PtyProcess::send(const std::string& bytes) const {
  static_cast<void>(::write(master_, bytes.data(), bytes.size()));
}

void PtyProcess::signal(int sig) const { ::kill(pid_, sig); }

int PtyProcess::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Drain the terminal so the program never blocks on a full one.
    std::string sink;
    read_some(master_, sink, 5ms);
    seen_.append(sink);
    keep_tail();
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The program is reaped, so the destructor must neither wait for it nor signal it.
      pid_ = -1;
      // With the program's side closed everywhere, the master gives what is still on its way
      // through the terminal, then an end (EIO): everything the program wrote is seen.
      ::close(std::exchange(slave_, -1));
      while (read_some(master_, seen_, 10s)) {
      }
      return status;
    }
  }
  // The limit has passed: with 0 ms left, wait_for kills the program and reaps it.
  return wait_for(pid_, 0ms);
}

termios PtyProcess::mode() const {
  termios t{};
  ::tcgetattr(master_, &t);
  return t;
}

// Compares the flags and control characters field by field; the line speeds are left out.
bool same_mode(const termios& x, const termios& y) {
  return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag &&
         x.c_lflag == y.c_lflag && std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0;
}

} // namespace support
