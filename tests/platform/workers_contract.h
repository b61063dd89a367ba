// What the worker pool does alike on every port, as one suite: a test program is its own
// worker, whose workers are this program started again, which find their case by its name in
// the environment and reach the same run() with it. Every job's result comes back once,
// whatever the job prints or reads and whatever the program printed before run(), and a
// worker that exits, hangs, sends what is no result or found other jobs than the parent's
// loses its job, with the sentence that says so. Each port's test file defines the few calls
// below on its system, adds its own cases (a signal, a fault, a parent that is killed) and
// instantiates the suite with the shared cases and its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workers.h"

namespace workers_contract {

using host::workers::Outcome;
using std::chrono::milliseconds;

constexpr const char* CASE_VARIABLE = "PESADORA_WORKERS_TEST_CASE";
// Set in a worker, so that one that took itself for no worker cannot start workers in turn.
constexpr const char* NESTED_VARIABLE = "PESADORA_WORKERS_TEST_NESTED";
constexpr std::size_t JOBS = 8;
constexpr std::size_t ODD_JOB = 2;       // the one that goes wrong in a case
constexpr std::size_t EVERY_JOB = JOBS;  // a case whose every job is lost
constexpr std::size_t NO_JOB = JOBS + 1; // a case whose every job ends well
constexpr std::size_t LARGE_JOB = 3;     // more than a socket or a pipe holds: many pieces
constexpr std::size_t LARGE = 300000;
constexpr milliseconds PLENTY{60000};

struct Case {
  const char* name;
  int workers;
  milliseconds answer;
  std::size_t lost; // ODD_JOB, EVERY_JOB or NO_JOB
  const char* why;
  std::function<std::string(std::size_t)> job;
  bool prints_before_run = false;
  bool finds_other_jobs = false;
  bool moves_its_file_away = false; // so that no worker can be started
};

// What each port's test file defines on its system.
std::uint64_t this_process();
// Sets an environment variable of this process; nullptr takes it away.
void set_variable(const char* name, const char* value);
// Bytes to standard output past the C and C++ streams, as the system's own write.
void write_output(std::string_view bytes);
[[noreturn]] void exit_now(unsigned code);
[[noreturn]] void hang();
// The port's own cases, which its workers must find too.
const std::vector<Case>& port_cases();

inline std::string result_of(std::size_t i, std::uint64_t pid) {
  std::string r = "job " + std::to_string(i) + " in " + std::to_string(pid) + ";";
  if (i == LARGE_JOB) r.append(LARGE, 'x');
  return r;
}

inline std::string result_here(std::size_t i) { return result_of(i, this_process()); }

inline bool valid(std::string_view bytes) { return bytes.substr(0, 4) == "job "; }

// A job that writes to standard output and error every way there is and reads standard
// input, as a job of the workbench's must be free to, before it gives its result.
inline std::string noisy(std::size_t i) {
  if (i % 2 == 1) {
    std::cout << "what a job prints" << std::endl;
    std::printf("what a job prints\n");
    static_cast<void>(std::fflush(stdout));
    write_output("what a job writes\n");
    std::cerr << "what a job says" << std::endl;
    std::string line;
    std::getline(std::cin, line);
  }
  return result_here(i);
}

inline const std::vector<Case>& shared_cases() {
  static const std::vector<Case> all = {
      {"OneWorker", 1, PLENTY, NO_JOB, "", noisy},
      {"FourWorkers", 4, PLENTY, NO_JOB, "", noisy},
      {"WorkerThatExits", 2, PLENTY, ODD_JOB, "ended with status 3 before it gave a result",
       [](std::size_t i) {
         if (i == ODD_JOB) exit_now(3);
         return result_here(i);
       }},
      {"WorkerThatHangs", 2, milliseconds(3000), ODD_JOB,
       "gave no answer within 3 s and was stopped",
       [](std::size_t i) {
         if (i == ODD_JOB) hang();
         return result_here(i);
       }},
      {"WorkerThatSendsNoResult", 1, PLENTY, ODD_JOB, "sent what is no result",
       [](std::size_t i) { return i == ODD_JOB ? std::string("nothing") : result_here(i); }},
      {"OutputBeforeRun", 1, PLENTY, NO_JOB, "", result_here, true},
      {"WorkerThatFindsOtherJobs", 2, PLENTY, EVERY_JOB, "sent what is no result", result_here,
       false, true},
  };
  return all;
}

inline const Case* find(const std::string& name) {
  for (const auto* table : {&shared_cases(), &port_cases()}) {
    for (const Case& c : *table) {
      if (name == c.name) return &c;
    }
  }
  return nullptr;
}

// A case is named by its name in the test's name and in a failure.
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

inline std::string name_of(const testing::TestParamInfo<Case>& row) { return row.param.name; }

inline host::workers::Plan plan_of(const Case& c) { return {JOBS, c.workers, c.answer}; }

// The case named in the environment, served by this process as one of its workers.
inline int serve(const std::string& name) {
  if (std::getenv(NESTED_VARIABLE) != nullptr) return 99;
  set_variable(NESTED_VARIABLE, "1");
  const Case* c = find(name);
  if (c == nullptr) return 98;
  // Writes, before run(), what would be taken for the greeting and job 0's result if it
  // reached the parent: a worker's output goes nowhere until it takes its jobs.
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
  set_variable(CASE_VARIABLE, c.name);
  host::workers::run(plan_of(c), c.job, valid,
                     [&outcomes](Outcome o) { outcomes.push_back(std::move(o)); });
  set_variable(CASE_VARIABLE, nullptr);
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
    const std::uint64_t pid = std::strtoull(r.c_str() + in + 4, nullptr, 10);
    EXPECT_NE(pid, this_process()) << "job " << o.job << " was done here";
    EXPECT_TRUE(r == result_of(o.job, pid)) << r.substr(0, 60) << "... (" << r.size() << " bytes)";
  }
  EXPECT_EQ(times, std::vector<int>(JOBS, 1));
}

INSTANTIATE_TEST_SUITE_P(Shared, Workers, testing::ValuesIn(shared_cases()), name_of);

} // namespace workers_contract
