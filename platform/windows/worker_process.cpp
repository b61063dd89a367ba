// Worker processes on Windows: this program started again (CreateProcessW on its own file,
// with its own command line), its channel two anonymous pipes whose handles, and that of this
// process's standard error, PESADORA_WORKER names. A pipe cannot be waited on, so each
// worker's pipe is read by a thread of its own, which hands what it read over under the
// starter's mutex; it stops reading while much is left untaken, so that a worker that floods
// its pipe costs no memory. The workers are in a job object that ends them when this process
// ends, however it ends.
#include "platform/common/worker_process.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <windows.h>

#include "platform/windows/write_all.h"

namespace host::workers::port {
namespace {

using host::windows::write_all;

constexpr const wchar_t* WORKER_VARIABLE = L"PESADORA_WORKER";
// What a reader thread holds for the pool at most before it waits for the pool to take it.
constexpr std::size_t MOST_UNTAKEN = std::size_t{1} << 20;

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

Handle inheritable_null() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr));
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

std::wstring number_of(HANDLE h) { return std::to_wstring(reinterpret_cast<uintptr_t>(h)); }

// This process's environment with PESADORA_WORKER naming the worker's handles, as
// CreateProcessW takes it.
std::wstring worker_environment(HANDLE in, HANDLE out, HANDLE console) {
  struct Free {
    void operator()(wchar_t* p) const { FreeEnvironmentStringsW(p); }
  };
  const std::unique_ptr<wchar_t, Free> env(GetEnvironmentStringsW());
  const std::wstring prefix = std::wstring(WORKER_VARIABLE) + L"=";
  std::wstring block;
  for (const wchar_t* s = env.get(); s != nullptr && *s != L'\0'; s += wcslen(s) + 1) {
    if (_wcsnicmp(s, prefix.c_str(), prefix.size()) != 0) block.append(s).push_back(L'\0');
  }
  block.append(prefix + number_of(in) + L"," + number_of(out) + L"," + number_of(console))
      .push_back(L'\0');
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

// What the reader threads and the pool share.
struct Box {
  std::mutex mutex;
  std::condition_variable arrived; // something to take, or a pipe's end
  std::condition_variable taken;   // room again for a reader that holds much
};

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

class PipeChannel final : public Channel {
public:
  PipeChannel(HANDLE in, HANDLE out) : in_(in), out_(out) {}
  bool read(char* out, std::size_t size) override { return read_all(in_.get(), out, size); }
  bool write(std::string_view bytes) override {
    return write_all(out_.get(), bytes.data(), bytes.size(), nullptr);
  }

private:
  Handle in_;
  Handle out_;
};

// A handle named in PESADORA_WORKER: a whole decimal number, 0 for none.
bool handle_in(const std::wstring& text, std::size_t& at, HANDLE& h) {
  const std::size_t end = std::min(text.find(L',', at), text.size());
  if (end == at || end - at > 20) return false;
  uintptr_t v = 0;
  for (std::size_t i = at; i < end; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    v = v * 10 + static_cast<uintptr_t>(text[i] - L'0');
  }
  h = reinterpret_cast<HANDLE>(v);
  at = end + 1;
  return true;
}

// Standard output and error go to the parent's standard error from now on.
void take_console(HANDLE console) {
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
  if (console == nullptr) return;
  const int flags = GetFileType(console) == FILE_TYPE_CHAR ? _O_TEXT : _O_BINARY;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_WRONLY | flags);
  if (fd < 0) return;
  static_cast<void>(_dup2(fd, _fileno(stdout)));
  static_cast<void>(_dup2(fd, _fileno(stderr)));
  _close(fd);
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
}

} // namespace

struct Worker::State {
  Box* box = nullptr;
  Handle process;
  Handle to;
  std::thread reader;
  // Under the box's mutex:
  std::string untaken;
  bool ended = false; // the pipe gave its last byte
  bool quit = false;  // the reader is to stop waiting for room

  void read_from(HANDLE from) {
    char buf[65536];
    for (;;) {
      DWORD got = 0;
      const bool ok = ReadFile(from, buf, sizeof buf, &got, nullptr) != 0 && got > 0;
      std::unique_lock<std::mutex> lock(box->mutex);
      if (!ok) {
        ended = true;
        box->arrived.notify_all();
        return;
      }
      untaken.append(buf, got);
      box->arrived.notify_all();
      box->taken.wait(lock, [this] { return quit || untaken.size() < MOST_UNTAKEN; });
      if (quit) return;
    }
  }

  void wait(std::chrono::milliseconds grace) const {
    if (!process) return;
    const auto ms = std::clamp<int64_t>(grace.count(), 0, INT32_MAX);
    WaitForSingleObject(process.get(), static_cast<DWORD>(ms));
  }

  // Its process ended, its pipes closed and its reader joined; its exit code.
  DWORD end() {
    DWORD code = 0;
    if (process) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      static_cast<void>(GetExitCodeProcess(process.get(), &code));
      process.reset();
    }
    to.reset();
    {
      const std::lock_guard<std::mutex> lock(box->mutex);
      quit = true;
    }
    box->taken.notify_all();
    // The worker's end of the pipe closed with it, so the reader's read has returned.
    if (reader.joinable()) reader.join();
    return code;
  }
};

Worker::Worker(std::unique_ptr<State> state) : state_(std::move(state)) {}

Worker::~Worker() { static_cast<void>(state_->end()); }

bool Worker::send(std::string_view bytes) {
  return write_all(state_->to.get(), bytes.data(), bytes.size(), nullptr);
}

bool Worker::receive(std::string& in) {
  {
    const std::lock_guard<std::mutex> lock(state_->box->mutex);
    in += state_->untaken;
    state_->untaken.clear();
    if (state_->ended) return false;
  }
  state_->box->taken.notify_all();
  return true;
}

std::string Worker::stop(std::chrono::milliseconds grace) {
  state_->wait(grace);
  return how_it_ended(state_->end());
}

void Worker::retire(std::chrono::milliseconds grace) {
  state_->to.reset();
  state_->wait(grace);
  static_cast<void>(state_->end());
}

struct Starter::State {
  const std::wstring file = own_file();
  Box box;
  const Handle ends_workers = job_that_ends_workers();
};

Starter::Starter() : state_(std::make_unique<State>()) {}
Starter::~Starter() = default;

std::unique_ptr<Worker> Starter::start() {
  Pipe in;
  Pipe out;
  if (state_->file.empty() || !make_pipe(true, in) || !make_pipe(false, out)) return nullptr;
  const Handle console = copy_of(GetStdHandle(STD_ERROR_HANDLE), true);
  const Handle null = inheritable_null();
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = null.get();
  start.hStdOutput = null.get();
  start.hStdError = null.get();
  PROCESS_INFORMATION info{};
  std::wstring line = GetCommandLineW();
  std::wstring env = worker_environment(in.theirs.get(), out.theirs.get(), console.get());
  // Only this worker's handles are inheritable at this moment (this process's ends never
  // are), so no worker holds another's pipe open.
  if (CreateProcessW(state_->file.c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, env.data(), nullptr, &start,
                     &info) == 0)
    return nullptr;
  Handle process(info.hProcess);
  const Handle thread(info.hThread);
  // A worker that cannot be put in the job (Windows before 8, with this process in a job
  // already) can outlive a killed parent, until its job ends.
  if (state_->ends_workers)
    static_cast<void>(AssignProcessToJobObject(state_->ends_workers.get(), process.get()));
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return nullptr;
  }
  auto state = std::make_unique<Worker::State>();
  state->box = &state_->box;
  state->process = std::move(process);
  state->to = std::move(in.ours);
  Worker::State* s = state.get();
  state->reader = std::thread([s, from = std::move(out.ours)] { s->read_from(from.get()); });
  return std::make_unique<Worker>(std::move(state));
}

std::string Starter::wait(const std::vector<Worker*>& workers, Clock::time_point until) {
  std::unique_lock<std::mutex> lock(state_->box.mutex);
  state_->box.arrived.wait_until(lock, until, [&workers] {
    return std::any_of(workers.begin(), workers.end(),
                       [](Worker* w) { return w->state().ended || !w->state().untaken.empty(); });
  });
  return {};
}

std::unique_ptr<Channel> channel_if_worker() {
  constexpr DWORD LONGEST = 80;
  std::wstring text(LONGEST, L'\0');
  const DWORD n = GetEnvironmentVariableW(WORKER_VARIABLE, text.data(), LONGEST);
  if (n == 0 || n >= LONGEST) return nullptr;
  text.resize(n);
  std::size_t at = 0;
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  HANDLE console = nullptr;
  if (!handle_in(text, at, in) || !handle_in(text, at, out) || !handle_in(text, at, console) ||
      at != text.size() + 1 || in == nullptr || out == nullptr)
    return nullptr;
  // Programs that a job starts are no workers, and hold neither end of its channel.
  SetEnvironmentVariableW(WORKER_VARIABLE, nullptr);
  SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  take_console(console);
  return std::make_unique<PipeChannel>(in, out);
}

void end_worker() {
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
  ExitProcess(0);
}

} // namespace host::workers::port
