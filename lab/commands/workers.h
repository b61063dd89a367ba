// Scenario files run by N long-lived worker processes, each taking the next file when it is
// free, so one slow file holds up only its own worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lab/scenario/result.h"
#include "lab/scenario/runner.h"

namespace lab {

struct WorkPlan {
  std::vector<std::string> paths;
  int jobs = 1;
  RunLimits limits;
  bool update = false;
};

// How long a worker may take over one file before it is stopped: the runner's own limit, and
// a quarter more (at least a second) for reading the file and for what the runner cannot
// interrupt (an image that is a FIFO whose writer never writes, say).
std::chrono::milliseconds answer_time(const RunLimits& limits);

// Runs every file once. `done(index, result)` is called in this process for each file, in the
// order the results arrive; a worker that dies or gives no answer in time is a `lost` result
// for its file, and a new worker takes the files after it.
void run_all(const WorkPlan& plan, const std::function<void(std::size_t, Result)>& done);

} // namespace lab
