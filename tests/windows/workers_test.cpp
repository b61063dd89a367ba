// The Windows workers under wine, with this program as its own worker: the shared cases of the
// worker pool (tests/platform/workers_contract.h) and Windows' own, a worker that faults and a
// copy of this program as the parent: one that can start no worker does the jobs itself, and
// one that is killed takes its workers with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

#include "tests/platform/workers_contract.h"

namespace workers_contract {

std::uint64_t this_process() { return GetCurrentProcessId(); }

void set_variable(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

void write_output(std::string_view bytes) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
            nullptr);
}

void exit_now(unsigned code) { ExitProcess(code); }

void hang() {
  for (;;) Sleep(INFINITE);
}

namespace {

namespace fs = std::filesystem;

// Names the case whose parent this process is, in a copy of this program.
constexpr const char* PARENT_VARIABLE = "PESADORA_WORKERS_TEST_PARENT";

const std::vector<Case>& faults() {
  static const std::vector<Case> all = {
      {"WorkerThatFaults", 1, PLENTY, ODD_JOB,
       "ended with status 0xC0000005 before it gave a result",
       [](std::size_t i) {
         if (i == ODD_JOB) exit_now(0xC0000005U);
         return result_here(i);
       }},
  };
  return all;
}

// Cases whose parent is a copy of this program, started by the test.
const std::vector<Case>& parents() {
  static const std::vector<Case> all = {
      {"Alone", 2, PLENTY, NO_JOB, "", result_here, false, false, true},
      // Its worker says who it is on standard error, the parent's, and then waits for ever.
      {"Orphan", 1, PLENTY, NO_JOB, "",
       [](std::size_t) -> std::string {
         std::cerr << "worker " << GetCurrentProcessId() << std::endl;
         hang();
       }},
  };
  return all;
}

} // namespace

const std::vector<Case>& port_cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> both = faults();
    both.insert(both.end(), parents().begin(), parents().end());
    return both;
  }();
  return all;
}

INSTANTIATE_TEST_SUITE_P(Windows, Workers, testing::ValuesIn(faults()), name_of);

namespace {

// The parent of a case's workers, in a copy of this program: each outcome as one line, the
// result up to its ';' or why the job was lost.
int parent(const std::string& name) {
  SetEnvironmentVariableA(PARENT_VARIABLE, nullptr);
  static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
  const Case* c = find(name);
  if (c == nullptr) return 98;
  if (c->moves_its_file_away) {
    wchar_t file[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, file, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || MoveFileW(file, (std::wstring(file) + L".away").c_str()) == 0)
      return 96;
  }
  SetEnvironmentVariableA(CASE_VARIABLE, c->name);
  host::workers::run(plan_of(*c), c->job, valid, [](const Outcome& o) {
    std::cout << (o.result ? o.result->substr(0, o.result->find(';')) : "lost: " + o.lost) << "\n";
  });
  return 0;
}

// An environment variable of this process, set for the length of a scope.
class Variable {
public:
  Variable(const char* name, const char* value) : name_(name) {
    SetEnvironmentVariableA(name, value);
  }
  ~Variable() { SetEnvironmentVariableA(name_, nullptr); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

private:
  const char* name_;
};

// A handle of the test's, closed when it goes out of scope.
class Handle {
public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }
  HANDLE* put() { return &h_; }

private:
  HANDLE h_;
};

// A copy of this program in a folder of its own, started as the parent of a case, with its
// standard output and error on one pipe.
class Parent : public testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pesadora-workers-" + std::to_string(GetCurrentProcessId()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    file_ = dir_ / "workers_test_copy.exe";
    fs::copy_file(self, file_);
  }
  void TearDown() override {
    if (process_.get() != nullptr) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), INFINITE);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void start(const char* name) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle write;
    ASSERT_NE(CreatePipe(out_.put(), write.put(), &inherit, 0), 0);
    ASSERT_NE(SetHandleInformation(out_.get(), HANDLE_FLAG_INHERIT, 0), 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write.get();
    start.hStdError = write.get();
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + file_.wstring() + L"\"";
    const Variable role(PARENT_VARIABLE, name);
    ASSERT_NE(CreateProcessW(file_.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &start, &info),
              0);
    *process_.put() = info.hProcess;
    const Handle thread(info.hThread);
    pid_ = info.dwProcessId;
  }

  // What the parent wrote up to the first `end`, or until it ended.
  std::string read_until(char end) {
    std::string got;
    char c = 0;
    DWORD n = 0;
    while (got.size() < 65536 && ReadFile(out_.get(), &c, 1, &n, nullptr) != 0 && n == 1) {
      got.push_back(c);
      if (c == end) break;
    }
    return got;
  }

  DWORD exit_code() {
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  fs::path dir_;
  fs::path file_;
  Handle process_;
  Handle out_;
  DWORD pid_ = 0;
};

TEST_F(Parent, WithNoWorkerToStartDoesTheJobsItself) {
  start("Alone");
  const std::string out = read_until('\0');
  ASSERT_EQ(exit_code(), 0U) << out;
  std::string expected;
  for (std::size_t i = 0; i < JOBS; ++i)
    expected += "job " + std::to_string(i) + " in " + std::to_string(pid_) + "\n";
  EXPECT_EQ(out, expected);
}

TEST_F(Parent, ThatIsKilledTakesItsWorkersWithIt) {
  start("Orphan");
  const std::string said = read_until('\n');
  ASSERT_EQ(said.rfind("worker ", 0), 0U) << said;
  const auto pid = static_cast<DWORD>(std::strtoul(said.c_str() + 7, nullptr, 10));
  ASSERT_NE(pid, pid_) << "the parent did the job itself";
  const Handle worker(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  ASSERT_NE(worker.get(), nullptr) << said;
  ASSERT_NE(TerminateProcess(process_.get(), 1), 0);
  // Bounded only so that a worker left behind fails the test rather than hangs it.
  const DWORD ended = WaitForSingleObject(worker.get(), 60000);
  if (ended != WAIT_OBJECT_0) TerminateProcess(worker.get(), 1);
  EXPECT_EQ(ended, WAIT_OBJECT_0) << "the worker outlived its parent";
}

} // namespace
} // namespace workers_contract

int main(int argc, char** argv) {
  using namespace workers_contract;
  if (const char* name = std::getenv(CASE_VARIABLE); name != nullptr) return serve(name);
  if (const char* name = std::getenv(PARENT_VARIABLE); name != nullptr) return parent(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
