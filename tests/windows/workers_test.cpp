// The Windows workers under wine, with this program as its own worker: a case's workers are
// this program started again, which find the case by its name in the environment and reach
// the same run() with it. Every job's result comes back once, whatever the job prints or
// reads and whatever the program printed before run(), and a worker that exits, hangs or sends what
// is no result loses its job, with the sentence that says so, and no other. A copy of this program
// as the parent: one that can start no worker does the jobs itself, and one that is killed takes
// its workers with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <io.h>
#include <iostream>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/workers.h"

namespace {

namespace fs = std::filesystem;
using host::workers::Outcome;
using std::chrono::milliseconds;

constexpr const char* CASE_VARIABLE = "PESADORA_WORKERS_TEST_CASE";
// Names the case whose parent this process is, in a copy of this program.
constexpr const char* PARENT_VARIABLE = "PESADORA_WORKERS_TEST_PARENT";
// Set in a worker, so that one that took itself for no worker cannot start workers in turn.
constexpr const char* NESTED_VARIABLE = "PESADORA_WORKERS_TEST_NESTED";
constexpr std::size_t JOBS = 8;
constexpr std::size_t ODD_JOB = 2;       // the one that goes wrong in a case
constexpr std::size_t EVERY_JOB = JOBS;  // a case whose every job is lost
constexpr std::size_t NO_JOB = JOBS + 1; // a case whose every job ends well
constexpr std::size_t LARGE_JOB = 3;     // more than a pipe holds, so read in many pieces
constexpr std::size_t LARGE = 300000;
constexpr milliseconds PLENTY{60000};

std::string result_of(std::size_t i, DWORD pid) {
  std::string r = "job " + std::to_string(i) + " in " + std::to_string(pid) + ";";
  if (i == LARGE_JOB) r.append(LARGE, 'x');
  return r;
}

std::string result_here(std::size_t i) { return result_of(i, GetCurrentProcessId()); }

bool valid(std::string_view bytes) { return bytes.substr(0, 4) == "job "; }

// A job that writes to standard output every way there is and reads standard input, as a job
// of the workbench's must be free to, before it gives its result.
std::string noisy(std::size_t i) {
  if (i % 2 == 1) {
    std::cout << "what a job prints" << std::endl;
    std::printf("what a job prints\n");
    static_cast<void>(std::fflush(stdout));
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "what a job writes\n", 18, &n, nullptr);
    std::string line;
    std::getline(std::cin, line);
  }
  return result_here(i);
}

struct Case {
  const char* name;
  int workers;
  milliseconds answer;
  std::size_t lost; // ODD_JOB, EVERY_JOB or NO_JOB
  const char* why;
  std::function<std::string(std::size_t)> job;
  bool prints_before_run = false;
  bool moves_its_file_away = false; // so that no worker can be started
};

std::string exits_with(std::size_t i, UINT code) {
  if (i == ODD_JOB) ExitProcess(code);
  return result_here(i);
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"OneWorker", 1, PLENTY, NO_JOB, "", noisy},
      {"FourWorkers", 4, PLENTY, NO_JOB, "", noisy},
      {"WorkerThatExits", 2, PLENTY, ODD_JOB, "ended with status 3 before it gave a result",
       [](std::size_t i) { return exits_with(i, 3); }},
      {"WorkerThatFaults", 1, PLENTY, ODD_JOB,
       "ended with status 0xC0000005 before it gave a result",
       [](std::size_t i) { return exits_with(i, 0xC0000005U); }},
      {"WorkerThatHangs", 2, milliseconds(3000), ODD_JOB,
       "gave no answer within 3 s and was stopped",
       [](std::size_t i) {
         if (i == ODD_JOB) Sleep(INFINITE);
         return result_here(i);
       }},
      {"WorkerThatSendsNoResult", 1, PLENTY, ODD_JOB, "sent what is no result",
       [](std::size_t i) { return i == ODD_JOB ? std::string("nothing") : result_here(i); }},
      {"OutputBeforeRun", 1, PLENTY, NO_JOB, "", result_here, true},
  };
  return all;
}

// Cases whose parent is a copy of this program, started by the test.
const std::vector<Case>& parents() {
  static const std::vector<Case> all = {
      {"Alone", 2, PLENTY, NO_JOB, "", result_here, false, true},
      // Its worker says who it is on standard error, the parent's, and then waits for ever.
      {"Orphan", 1, PLENTY, NO_JOB, "",
       [](std::size_t) {
         std::cerr << "worker " << GetCurrentProcessId() << std::endl;
         Sleep(INFINITE);
         return std::string();
       }},
  };
  return all;
}

const Case* find(const std::string& name) {
  for (const auto* table : {&cases(), &parents()}) {
    for (const Case& c : *table) {
      if (name == c.name) return &c;
    }
  }
  return nullptr;
}

// A case is named by its name in the test's name and in a failure.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

host::workers::Plan plan_of(const Case& c) { return {JOBS, c.workers, c.answer}; }

// The case named in the environment, served by this process as one of its workers.
int serve(const std::string& name) {
  if (std::getenv(NESTED_VARIABLE) != nullptr) return 99;
  SetEnvironmentVariableA(NESTED_VARIABLE, "1");
  const Case* c = find(name);
  if (c == nullptr) return 98;
  // Writes, before run(), what would be taken for the greeting and job 0's result if it
  // reached the parent: a worker's output goes nowhere until it takes its jobs.
  if (c->prints_before_run) {
    const std::string r = "job 0 in 1;";
    std::cout << std::string(1, static_cast<char>(JOBS)) << std::string(7, '\0')
              << std::string(1, static_cast<char>(r.size())) << std::string(7, '\0') << r;
    std::cerr << "said before run()" << std::endl;
  }
  host::workers::run(plan_of(*c), c->job, valid, [](const Outcome&) {});
  return 97; // run() came back: this process took itself for no worker
}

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

class Workers : public testing::TestWithParam<Case> {};

TEST_P(Workers, EveryJobEndsOnceAsItsWorkerLetIt) {
  const Case& c = GetParam();
  std::vector<Outcome> outcomes;
  {
    const Variable named(CASE_VARIABLE, c.name);
    host::workers::run(plan_of(c), c.job, valid,
                       [&outcomes](Outcome o) { outcomes.push_back(std::move(o)); });
  }
  std::vector<int> times(JOBS, 0);
  for (const Outcome& o : outcomes) {
    ASSERT_LT(o.job, JOBS);
    ++times[o.job];
    if (c.lost == EVERY_JOB || o.job == c.lost) {
      EXPECT_FALSE(o.result.has_value()) << "job " << o.job;
      EXPECT_EQ(o.lost, c.why) << "job " << o.job;
      continue;
    }
    ASSERT_TRUE(o.result.has_value()) << "job " << o.job << " " << o.lost;
    const std::string& r = *o.result;
    const std::size_t in = r.find(" in ");
    ASSERT_NE(in, std::string::npos) << r.substr(0, 40);
    const auto pid = static_cast<DWORD>(std::strtoul(r.c_str() + in + 4, nullptr, 10));
    EXPECT_NE(pid, GetCurrentProcessId()) << "job " << o.job << " was done here";
    EXPECT_TRUE(r == result_of(o.job, pid)) << r.substr(0, 60) << "... (" << r.size() << " bytes)";
  }
  EXPECT_EQ(times, std::vector<int>(JOBS, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, Workers, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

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

int main(int argc, char** argv) {
  if (const char* name = std::getenv(CASE_VARIABLE); name != nullptr) return serve(name);
  if (const char* name = std::getenv(PARENT_VARIABLE); name != nullptr) return parent(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
