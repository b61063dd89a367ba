// Running workers: jobs numbered from 0, done by long-lived worker processes of this program,
// each taking the next job as soon as it is free, so one slow job holds up only its own worker.
// A job's result is bytes. The pool is platform/common/workers.cpp, over each port's few calls
// in its worker_process.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host::workers {

struct Plan {
  std::size_t jobs = 0;
  int workers = 1;
  // How long a worker may take over one job before it is stopped.
  std::chrono::milliseconds answer_time{1000};
};

// Done in a worker (or here, when no worker can be started): job i's result.
using Job = std::function<std::string(std::size_t)>;
// Whether bytes that came back are a result at all.
using Valid = std::function<bool(std::string_view)>;

// What became of a job: its result, or, when its worker died, gave no answer in time or sent
// what is no result, nothing and why ("ended with status 3 before it gave a result").
struct Outcome {
  std::size_t job = 0;
  std::optional<std::string> result;
  std::string lost;
  double seconds = 0; // from the job's start to its loss
};

// Runs every job once; `done` is called in this process for each, in the order they end. A
// lost job's worker is ended and a new one takes the jobs after it. A worker is this program
// started again, with the same command line and environment in the same folder, which must
// reach this same call with the same plan (where it serves jobs and never returns): what the
// program does before calling run must have no lasting effect. What it writes before then goes
// nowhere in a worker; what a job writes goes to this process's standard error.
void run(const Plan& plan, const Job& job, const Valid& valid,
         const std::function<void(Outcome)>& done);

} // namespace host::workers
