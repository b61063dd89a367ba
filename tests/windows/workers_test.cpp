// The Windows workers under wine, with this program as its own worker: a case's workers are
// this program started again, which find the case by its name in the environment and reach
// the same run() with it. Every job's result comes back once, whatever the job prints or
// reads, and a worker that exits, hangs or sends what is no result loses its job, with the
// sentence that says so, and no other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>
#include <windows.h>

#include "host/workers.h"

namespace {

using host::workers::Outcome;
using std::chrono::milliseconds;

constexpr const char* CASE_VARIABLE = "PESADORA_WORKERS_TEST_CASE";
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
      {"OutputBeforeRun", 1, PLENTY, EVERY_JOB, "sent what is no result", result_here, true},
  };
  return all;
}

// A case is named by its name in the test's name and in a failure.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

host::workers::Plan plan_of(const Case& c) { return {JOBS, c.workers, c.answer}; }

// The case named in the environment, served by this process as one of its workers.
int serve(const std::string& name) {
  if (std::getenv(NESTED_VARIABLE) != nullptr) return 99;
  SetEnvironmentVariableA(NESTED_VARIABLE, "1");
  for (const Case& c : cases()) {
    if (name != c.name) continue;
    // Breaks the rule that a worker's program writes nothing before run().
    if (c.prints_before_run) std::cout << "what the program printed first\n";
    host::workers::run(plan_of(c), c.job, valid, [](const Outcome&) {});
    return 97; // run() came back: this process took itself for no worker
  }
  return 98;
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

} // namespace

int main(int argc, char** argv) {
  if (const char* name = std::getenv(CASE_VARIABLE); name != nullptr) return serve(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
