// The worker processes on Windows, which has no fork: a worker is this same program started
// again (CreateProcessW on its own file, with its own command line, in the same folder) with
// PESADORA_WORKER=1 in its environment. It parses the same command line and so reaches the same
// run() with the same Plan, where it serves jobs instead of starting workers: a job's index in
// on its standard input, the result (its length, then its bytes) out on its standard output,
// both anonymous pipes; standard error is the parent's. Everything the program does before
// run() must therefore be free of output and of lasting effects, as workers.h says: a worker
// does it all again, and a byte it wrote to standard output would be read as a result (a
// worker greets the parent with HELLO first, so such a byte makes it "sent what is no result").
// The parent reads each worker's pipe in a thread of its own, which hands what it read over
// under a mutex, so the parent waits for results with a bound and stops a worker that gives
// none in time. The workers are in a job object that ends them when this process ends, however
// it ends.
#include "host/workers.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>

#include "host/windows/write_all.h"

namespace host::workers {
namespace {

using Clock = std::chrono::steady_clock;
using host::windows::write_all;

// A result larger than this is no result of ours.
constexpr uint64_t MAX_RESULT = uint64_t{1} << 30;
// What a worker writes first, so that output from before run() is not taken for a result.
constexpr std::string_view HELLO = "pesadora";
constexpr const wchar_t* WORKER_VARIABLE = L"PESADORA_WORKER";
constexpr const char* NO_RESULT = "sent what is no result";
// Waits are cut into pieces of at most this, so that no time-out is too long for the clock.
constexpr std::chrono::seconds LONGEST_WAIT{60};

// A handle, closed when it goes out of scope.
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  [[nodiscard]] HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) CloseHandle(std::exchange(h_, nullptr));
  }

private:
  HANDLE h_ = nullptr;
};

// A copy of a handle of this process, inheritable or not; empty when there is none.
Handle copy_of(HANDLE h, bool inheritable) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0,
                      inheritable ? TRUE : FALSE, DUPLICATE_SAME_ACCESS) == 0)
    return {};
  return Handle(copy);
}

bool read_all(HANDLE from, char* out, std::size_t size) {
  while (size > 0) {
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 20));
    if (ReadFile(from, out, piece, &got, nullptr) == 0 || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

// Up to MAX_RESULT bytes, grown as they come, so that a length that lies costs no memory.
bool read_result(HANDLE from, uint64_t size, std::string& out) {
  constexpr std::size_t PIECE = 65536;
  while (out.size() < size) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(std::min<uint64_t>(size - at, PIECE)));
    if (!read_all(from, out.data() + at, out.size() - at)) return false;
  }
  return true;
}

std::string length_of(uint64_t n) {
  std::string out(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFFU);
  return out;
}

uint64_t length_in(const char* bytes) {
  uint64_t n = 0;
  for (std::size_t i = 0; i < 8; ++i)
    n |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return n;
}

bool is_worker() { return GetEnvironmentVariableW(WORKER_VARIABLE, nullptr, 0) > 0; }

// What a job prints cannot reach the parent as a result, nor what it reads take an index:
// standard output goes where standard error goes, and standard input is empty.
void set_streams_aside() {
  std::cout.flush();
  static_cast<void>(std::fflush(stdout));
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    if (nul >= 0) {
      static_cast<void>(_dup2(nul, _fileno(stdout)));
      _close(nul);
    }
  }
  const int nul = _open("NUL", _O_RDONLY | _O_BINARY);
  if (nul >= 0) {
    static_cast<void>(_dup2(nul, _fileno(stdin)));
    _close(nul);
  }
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
}

// The worker's whole life: an index in, a result out, until the parent closes the pipe.
void serve(const Plan& plan, const Job& job) {
  const Handle in = copy_of(GetStdHandle(STD_INPUT_HANDLE), false);
  const Handle out = copy_of(GetStdHandle(STD_OUTPUT_HANDLE), false);
  set_streams_aside();
  // Programs that a job starts are no workers.
  SetEnvironmentVariableW(WORKER_VARIABLE, nullptr);
  if (!in || !out || !write_all(out.get(), HELLO.data(), HELLO.size(), nullptr)) return;
  for (;;) {
    char index[8];
    if (!read_all(in.get(), index, sizeof index)) return;
    const uint64_t i = length_in(index);
    if (i >= plan.jobs) return;
    const std::string result = job(static_cast<std::size_t>(i));
    const std::string bytes = length_of(result.size()) + result;
    if (!write_all(out.get(), bytes.data(), bytes.size(), nullptr)) return;
  }
}

// What a worker's reader thread hands over: that the worker is ready, a result, or the end of
// what it sends, with the reason when that is not that its pipe closed.
struct Event {
  enum class Kind { ready, result, end } kind = Kind::end;
  std::size_t worker = 0;
  std::string bytes;
};

class Mailbox {
public:
  void post(Event e) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(e));
    }
    arrived_.notify_one();
  }

  // Every event there is, waiting for the first until `until` at most.
  std::deque<Event> take(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_until(lock, until, [this] { return !events_.empty(); });
    return std::exchange(events_, {});
  }

private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> events_;
};

// A worker's standard output, read until it closes or sends what is no result.
void read_from(HANDLE from, std::size_t worker, Mailbox& box) {
  std::string why;
  try {
    std::string hello(HELLO.size(), '\0');
    if (read_all(from, hello.data(), hello.size())) {
      if (hello != HELLO) {
        why = NO_RESULT;
      } else {
        box.post({Event::Kind::ready, worker, {}});
        char head[8];
        while (read_all(from, head, sizeof head)) {
          const uint64_t size = length_in(head);
          std::string bytes;
          if (size > MAX_RESULT) {
            why = NO_RESULT;
            break;
          }
          if (!read_result(from, size, bytes)) break;
          box.post({Event::Kind::result, worker, std::move(bytes)});
        }
      }
    }
  } catch (const std::exception& e) {
    why = std::string("could not be read (") + e.what() + ")";
  }
  box.post({Event::Kind::end, worker, why});
}

std::string how_it_ended(DWORD code) {
  // An exception's code, as Windows writes them (0xC0000005), other codes as numbers.
  if ((code & 0xC0000000U) == 0xC0000000U) {
    char buf[32];
    static_cast<void>(std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(code)));
    return std::string("ended with status ") + buf;
  }
  return "ended with status " + std::to_string(code);
}

std::string seconds(std::chrono::milliseconds t) {
  char buf[32];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(t.count()) / 1e3));
  return buf;
}

// This program's own file, for starting it again.
std::wstring own_file() {
  constexpr std::size_t LONGEST = 32768;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    if (name.size() >= LONGEST) return {};
    name.resize(name.size() * 2);
  }
}

// This process's environment with PESADORA_WORKER=1, as CreateProcessW takes it.
std::wstring worker_environment() {
  struct Free {
    void operator()(wchar_t* p) const { FreeEnvironmentStringsW(p); }
  };
  const std::unique_ptr<wchar_t, Free> env(GetEnvironmentStringsW());
  const std::wstring prefix = std::wstring(WORKER_VARIABLE) + L"=";
  std::wstring block;
  for (const wchar_t* s = env.get(); s != nullptr && *s != L'\0'; s += wcslen(s) + 1) {
    if (_wcsnicmp(s, prefix.c_str(), prefix.size()) != 0) block.append(s).push_back(L'\0');
  }
  block.append(prefix + L"1").push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A job object that ends the workers when the last handle to it, this process's, is closed.
Handle job_that_ends_workers() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job && SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) == 0)
    job.reset();
  return job;
}

// One end of a pipe kept here (not inheritable), the other inheritable for the worker.
struct Pipe {
  Handle ours;
  Handle theirs;
};

bool make_pipe(bool worker_reads, Pipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (CreatePipe(&r, &w, &inherit, 0) == 0) return false;
  Handle read(r);
  Handle write(w);
  pipe.ours = std::move(worker_reads ? write : read);
  pipe.theirs = std::move(worker_reads ? read : write);
  return SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// A worker process and the thread that reads what it sends. However it is let go, the process
// has ended and the thread has been joined.
class Worker {
public:
  Worker(std::size_t serial, Handle process, Handle to, Handle from, Mailbox& box)
      : serial_(serial), process_(std::move(process)), to_(std::move(to)),
        reader_([from = std::move(from), serial, &box] { read_from(from.get(), serial, box); }) {}
  ~Worker() { end(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  Worker(Worker&&) = delete;
  Worker& operator=(Worker&&) = delete;

  [[nodiscard]] std::size_t serial() const { return serial_; }
  [[nodiscard]] bool active() const { return static_cast<bool>(process_); }

  // The index of its next job; a worker that cannot take it has died, and its reader says so.
  void give(std::size_t job) {
    job_ = job;
    started_ = Clock::now();
    static_cast<void>(write_all(to_.get(), length_of(job).data(), 8, nullptr));
  }
  [[nodiscard]] std::size_t job() const { return job_; }
  [[nodiscard]] Clock::time_point started() const { return started_; }
  // Its first job's time starts when it is ready to take it, not while it starts.
  void ready() { started_ = Clock::now(); }

  // No more jobs: it ends by itself, given at most `grace`.
  void retire(std::chrono::milliseconds grace) {
    to_.reset();
    wait(grace);
    end();
  }

  // Ended whatever it was doing; its exit code. `grace` lets one whose pipe closed end by
  // itself, so that its own exit code is the one reported.
  DWORD stop(std::chrono::milliseconds grace) {
    wait(grace);
    end();
    return code_;
  }

private:
  void wait(std::chrono::milliseconds grace) const {
    if (!process_) return;
    const auto ms = std::clamp<int64_t>(grace.count(), 0, INT32_MAX);
    WaitForSingleObject(process_.get(), static_cast<DWORD>(ms));
  }

  void end() {
    if (process_) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process_.get(), &code) != 0) code_ = code;
      process_.reset();
    }
    to_.reset();
    // The worker's end of the pipe closed with it, so the reader's read has returned.
    if (reader_.joinable()) reader_.join();
  }

  std::size_t serial_;
  Handle process_;
  Handle to_;
  std::thread reader_;
  std::size_t job_ = 0;
  Clock::time_point started_;
  DWORD code_ = 0;
};

class Pool {
public:
  Pool(const Plan& plan, const Job& job, const Valid& valid,
       const std::function<void(Outcome)>& done)
      : plan_(plan), job_(job), valid_(valid), done_(done), answer_(plan.answer_time),
        wanted_(static_cast<std::size_t>(std::max(plan.workers, 1))) {}

  void run() {
    while (workers_.size() < wanted_ && next_ < plan_.jobs && start_worker()) {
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
    Pipe in;
    Pipe out;
    if (file_.empty() || !make_pipe(true, in) || !make_pipe(false, out)) return false;
    const Handle err = copy_of(GetStdHandle(STD_ERROR_HANDLE), true);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in.theirs.get();
    start.hStdOutput = out.theirs.get();
    start.hStdError = err.get();
    PROCESS_INFORMATION info{};
    std::wstring line = GetCommandLineW();
    std::wstring env = environment_;
    // Only the worker's own ends are inheritable at this moment (this process's ends never
    // are), so no worker holds another's pipe open.
    if (CreateProcessW(file_.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, env.data(), nullptr, &start,
                       &info) == 0)
      return false;
    Handle process(info.hProcess);
    const Handle thread(info.hThread);
    // A worker that cannot be put in the job (Windows before 8, with this process in a job
    // already) can outlive a killed parent, until its job ends.
    if (ends_workers_)
      static_cast<void>(AssignProcessToJobObject(ends_workers_.get(), process.get()));
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      return false;
    }
    workers_.push_back(std::make_unique<Worker>(serial_++, std::move(process), std::move(in.ours),
                                                std::move(out.ours), box_));
    give(*workers_.back());
    return true;
  }

  // The next job, or the end of the worker's work.
  void give(Worker& w) {
    if (next_ < plan_.jobs) {
      w.give(next_++);
      return;
    }
    w.retire(answer_);
  }

  void wait_for_results() {
    auto first = Clock::now() + LONGEST_WAIT;
    for (const auto& w : workers_) first = std::min(first, w->started() + answer_);
    for (Event& e : box_.take(first)) take(e);
    const auto now = Clock::now();
    for (const auto& w : workers_) {
      if (w->active() && now >= w->started() + answer_)
        lose(*w, "gave no answer within " + seconds(answer_) + " and was stopped");
    }
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                  [](const auto& w) { return !w->active(); }),
                   workers_.end());
    while (workers_.size() < wanted_ && next_ < plan_.jobs && start_worker()) {
    }
  }

  void take(Event& e) {
    const auto it = std::find_if(workers_.begin(), workers_.end(), [&e](const auto& w) {
      return w->active() && w->serial() == e.worker;
    });
    // What comes from a worker that is let go already is of no use.
    if (it == workers_.end()) return;
    Worker& w = **it;
    switch (e.kind) {
    case Event::Kind::ready:
      w.ready();
      return;
    case Event::Kind::result:
      if (!valid_(e.bytes)) {
        lose(w, NO_RESULT);
        return;
      }
      done_({w.job(), std::move(e.bytes), {}, 0});
      give(w);
      return;
    case Event::Kind::end:
      lose(w, e.bytes);
      return;
    }
  }

  // The worker is ended whatever it was doing, and its job is reported as lost.
  void lose(Worker& w, const std::string& why) {
    const DWORD code = w.stop(why.empty() ? answer_ : std::chrono::milliseconds(0));
    done_({w.job(), std::nullopt,
           why.empty() ? how_it_ended(code) + " before it gave a result" : why,
           std::chrono::duration<double>(Clock::now() - w.started()).count()});
  }

  const Plan& plan_;
  const Job& job_;
  const Valid& valid_;
  const std::function<void(Outcome)>& done_;
  const std::chrono::milliseconds answer_;
  const std::size_t wanted_;
  const std::wstring file_ = own_file();
  const std::wstring environment_ = worker_environment();
  // Declared before the workers, whose threads post to it, and the job, which outlives them.
  Mailbox box_;
  const Handle ends_workers_ = job_that_ends_workers();
  std::vector<std::unique_ptr<Worker>> workers_;
  std::size_t serial_ = 0;
  std::size_t next_ = 0;
};

} // namespace

void run(const Plan& plan, const Job& job, const Valid& valid,
         const std::function<void(Outcome)>& done) {
  if (is_worker()) {
    serve(plan, job);
    std::cout.flush();
    static_cast<void>(std::fflush(nullptr));
    ExitProcess(0);
  }
  Pool(plan, job, valid, done).run();
}

} // namespace host::workers
