// The few things the worker pool asks of the operating system, each port's worker_process.cpp
// implementing them: start this program again as a worker, move bytes on its channel, wait
// until one has something to say or a time has come, and end it. The pool's policy (which job
// goes where, the framing, the limits, what a lost job is called) is in
// platform/common/workers.cpp.
//
// A worker is this program started again, with the same command line and environment in the
// same folder, and PESADORA_WORKER saying where its channel is. Its standard input, output and
// error are the null device until it reaches workers::run(), where it takes this process's
// standard error for its output, so that nothing the program says before that goes anywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::workers::port {

using Clock = std::chrono::steady_clock;

// A started worker process and this end of its channel. However it is let go, it has ended.
class Worker {
public:
  struct State;
  explicit Worker(std::unique_ptr<State> state);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  Worker(Worker&&) = delete;
  Worker& operator=(Worker&&) = delete;

  // Whole; false when the worker takes nothing more (it has died: its reads say how).
  bool send(std::string_view bytes);
  // What came since the last call, appended to `in`; false once nothing more can come.
  bool receive(std::string& in);
  // Ended whatever it was doing; how it ended ("ended with status 3"). `grace` lets one that
  // closed its channel itself end by itself first, so that its own end is the one told.
  std::string stop(std::chrono::milliseconds grace);
  // No more jobs: its channel is closed, and it ends by itself within `grace` or is ended.
  void retire(std::chrono::milliseconds grace);

  [[nodiscard]] State& state() { return *state_; }

private:
  std::unique_ptr<State> state_;
};

// What one run of the pool holds of the system's: how to start a worker, and the wait.
class Starter {
public:
  Starter();
  ~Starter();
  Starter(const Starter&) = delete;
  Starter& operator=(const Starter&) = delete;
  Starter(Starter&&) = delete;
  Starter& operator=(Starter&&) = delete;

  // A new worker, or nullptr when none can be started.
  std::unique_ptr<Worker> start();
  // Until one of `workers` has something to receive or has ended, or `until` has come; the
  // reason when the waiting itself failed ("Interrupted system call"), else empty.
  std::string wait(const std::vector<Worker*>& workers, Clock::time_point until);

  struct State;

private:
  std::unique_ptr<State> state_;
};

// In a worker: the channel to the parent.
class Channel {
public:
  virtual ~Channel() = default;
  // Exactly `size` bytes; false when the parent is gone or has closed it.
  virtual bool read(char* out, std::size_t size) = 0;
  virtual bool write(std::string_view bytes) = 0;
};

// This process's channel when it is a worker, else nullptr. A worker's standard output and
// error become the parent's standard error, its standard input stays empty, and the programs
// it starts are no workers.
std::unique_ptr<Channel> channel_if_worker();

// A worker's end, once it has no more jobs: its output out, and nothing after run() done.
[[noreturn]] void end_worker();

} // namespace host::workers::port
