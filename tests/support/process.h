// Running the real simulator executable: keys from a file, the picture from a pipe or a
// pseudo-terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace support {

using namespace std::chrono_literals;

// The executable under test.
const char* simulator();

struct Result {
  std::string out; // standard output, as far as it was read
  int status = 0;  // wait status
};

// Starts the simulator in the current directory with standard input and output on the given
// descriptors; an input of -1 starts it with standard input closed.
pid_t spawn(int in, int out);

struct SpawnOptions {
  int in = -1;          // -1: closed
  int out = -1;         // -1: /dev/null
  int err = -1;         // -1: the test's own
  bool as_user = false; // gives up root first, so that permissions hold as for a user
  // What the child sets up for itself once its descriptors are in place (a limit, a signal's
  // disposition, a session, a tracer), with system calls only; false ends it with status 126.
  std::function<bool()> before_exec = nullptr;
};
pid_t spawn(const SpawnOptions& how);
// Any program: `argv[0]` is a path, or a name looked up on PATH; 127 is the status of one that
// could not be started.
pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& how);
// Starts it and waits for its end (killed after `limit`); the wait status.
int run(const std::vector<std::string>& argv, const SpawnOptions& how,
        std::chrono::milliseconds limit = 60s);

// Waits for the end, killing it after `limit`; returns the wait status.
int wait_for(pid_t pid, std::chrono::milliseconds limit);

// Checks `condition` until it holds, for at most `limit`; true when it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Reads a descriptor (a process's output pipe) on a thread of its own until its end, so the
// writer never waits on a full pipe; keeps the first `keep` bytes and counts all of them.
class Drain {
public:
  Drain(int fd, std::size_t keep); // takes the descriptor
  ~Drain();
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

  // Waits until `bytes` have come; false when the writer ended first or after `limit`.
  bool wait_for_bytes(std::size_t bytes, std::chrono::milliseconds limit);
  // Waits until every writer has closed it (a process's end is not its pipe's: the last bytes
  // may still be on their way); false after `limit`.
  bool wait_for_end(std::chrono::milliseconds limit);
  std::string kept() const;

private:
  void run();

  int fd_;
  int stop_[2] = {-1, -1};
  std::size_t keep_;
  mutable std::mutex mutex_;
  std::condition_variable grew_;
  std::string kept_;
  std::size_t total_ = 0;
  bool ended_ = false;
  std::thread reader_;
};

// Runs the simulator in the current directory with the given standard input file (or
// /dev/null when empty), reads its standard output until `bytes` bytes came or it ended,
// then kills it if it still runs.
Result run_piped(const std::string& stdin_path, std::size_t bytes,
                 std::chrono::milliseconds limit = 20s);

// Writes `keys` to a file and runs the simulator on it; returns `frames` repaints after the
// start-up line feeds (or fewer when it ended first).
Result run_keys(const std::string& keys, std::size_t frames);

// The simulator on a pseudo-terminal of its own, as a user's shell would start it.
class PtyProcess {
public:
  // With output_to_pipe, standard output goes to a pipe instead, the keyboard staying the
  // terminal.
  explicit PtyProcess(bool output_to_pipe = false);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads what the terminal shows until `needle` has appeared; false on time-out.
  bool read_until(const std::string& needle, std::chrono::milliseconds limit = 10s);
  void send(const std::string& bytes) const;
  void signal(int sig) const;
  // Waits for the end; returns the wait status.
  int wait(std::chrono::milliseconds limit = 10s);
  // The terminal mode as the program's side sees it now (asked through the master, which
  // the test keeps open after the program's side is closed).
  termios mode() const;

  // Reads from the output pipe until `bytes` came; then closes it, as a reader that goes away.
  bool read_pipe_then_close(std::size_t bytes);

  const termios& initial_mode() const { return initial_; }
  const std::string& seen() const { return seen_; }
  pid_t pid() const { return pid_; }

private:
  void keep_tail();

  int master_ = -1;
  int slave_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
  termios initial_{};
  std::string seen_;
};

// True when two terminal modes agree in every field the program could have changed.
bool same_mode(const termios& x, const termios& y);

} // namespace support
