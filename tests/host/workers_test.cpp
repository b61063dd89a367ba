// The POSIX workers, with this program as its own worker: a case's workers are this program
// run again, which find the case by its name in the environment and reach the same run() with
// it. Every job's result comes back once, whatever the job prints or reads and whatever the
// program printed before run(), and a worker that exits, is killed, hangs, sends what is no
// result or found other jobs than the parent's loses its job, with the sentence that says so.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/arguments.h"
#include "platform/workers.h"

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
constexpr std::size_t LARGE_JOB = 3;     // more than a socket holds, so read in many pieces
constexpr std::size_t LARGE = 300000;
constexpr milliseconds PLENTY{60000};

std::string result_of(std::size_t i, pid_t pid) {
  std::string r = "job " + std::to_string(i) + " in " + std::to_string(pid) + ";";
  if (i == LARGE_JOB) r.append(LARGE, 'x');
  return r;
}

std::string result_here(std::size_t i) { return result_of(i, ::getpid()); }

bool valid(std::string_view bytes) { return bytes.substr(0, 4) == "job "; }

// A job that writes to standard output and error every way there is and reads standard
// input, as a job of the workbench's must be free to, before it gives its result.
std::string noisy(std::size_t i) {
  if (i % 2 == 1) {
    std::cout << "what a job prints" << std::endl;
    std::printf("what a job prints\n");
    static_cast<void>(std::fflush(stdout));
    static_cast<void>(::write(STDOUT_FILENO, "what a job writes\n", 18));
    std::cerr << "what a job says" << std::endl;
    std::string line;
    std::getline(std::cin, line);
  }
  return result_here(i);
}

std::string ends_with(std::size_t i, const std::function<void()>& end) {
  if (i == ODD_JOB) end();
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
  bool finds_other_jobs = false;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"OneWorker", 1, PLENTY, NO_JOB, "", noisy},
      {"FourWorkers", 4, PLENTY, NO_JOB, "", noisy},
      {"WorkerThatExits", 2, PLENTY, ODD_JOB, "ended with status 3 before it gave a result",
       [](std::size_t i) { return ends_with(i, [] { ::_exit(3); }); }},
      {"WorkerThatIsKilled", 1, PLENTY, ODD_JOB,
       "was killed by signal 9 (Killed) before it gave a result",
       [](std::size_t i) { return ends_with(i, [] { static_cast<void>(::raise(SIGKILL)); }); }},
      {"WorkerThatHangs", 2, milliseconds(3000), ODD_JOB,
       "gave no answer within 3 s and was stopped",
       [](std::size_t i) {
         return ends_with(i, [] {
           for (;;) ::pause();
         });
       }},
      {"WorkerThatSendsNoResult", 1, PLENTY, ODD_JOB, "sent what is no result",
       [](std::size_t i) { return i == ODD_JOB ? std::string("nothing") : result_here(i); }},
      {"OutputBeforeRun", 1, PLENTY, NO_JOB, "", result_here, true},
      {"WorkerThatFindsOtherJobs", 2, PLENTY, EVERY_JOB, "sent what is no result", result_here,
       false, true},
  };
  return all;
}

const Case* find(const std::string& name) {
  for (const Case& c : cases()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// A case is named by its name in the test's name and in a failure.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

host::workers::Plan plan_of(const Case& c) { return {JOBS, c.workers, c.answer}; }

// The case named in the environment, served by this process as one of its workers.
int serve(const std::string& name) {
  if (std::getenv(NESTED_VARIABLE) != nullptr) return 99;
  static_cast<void>(::setenv(NESTED_VARIABLE, "1", 1));
  const Case* c = find(name);
  if (c == nullptr) return 98;
  // What would be taken for the greeting and job 0's result if it reached the parent.
  if (c->prints_before_run) {
    const std::string r = "job 0 in 1;";
    const std::string frames = std::string(1, static_cast<char>(JOBS)) + std::string(7, '\0') +
                               std::string(1, static_cast<char>(r.size())) + std::string(7, '\0') +
                               r;
    std::cout << frames << std::flush;
    std::cerr << frames << std::flush;
  }
  host::workers::Plan plan = plan_of(*c);
  if (c->finds_other_jobs) ++plan.jobs;
  host::workers::run(plan, c->job, valid, [](const Outcome&) {});
  return 97; // run() came back: this process took itself for no worker
}

class Workers : public testing::TestWithParam<Case> {};

TEST_P(Workers, EveryJobEndsOnceAsItsWorkerLetIt) {
  const Case& c = GetParam();
  std::vector<Outcome> outcomes;
  ASSERT_EQ(::setenv(CASE_VARIABLE, c.name, 1), 0);
  host::workers::run(plan_of(c), c.job, valid,
                     [&outcomes](Outcome o) { outcomes.push_back(std::move(o)); });
  ASSERT_EQ(::unsetenv(CASE_VARIABLE), 0);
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
    const auto pid = static_cast<pid_t>(std::strtol(r.c_str() + in + 4, nullptr, 10));
    EXPECT_NE(pid, ::getpid()) << "job " << o.job << " was done here";
    EXPECT_TRUE(r == result_of(o.job, pid)) << r.substr(0, 60) << "... (" << r.size() << " bytes)";
  }
  EXPECT_EQ(times, std::vector<int>(JOBS, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, Workers, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace

int main(int argc, char** argv) {
  // A worker is started with the arguments the program was given.
  static_cast<void>(host::arguments(argc, argv));
  if (const char* name = std::getenv(CASE_VARIABLE); name != nullptr) return serve(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
