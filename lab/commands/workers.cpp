// The scenario files as jobs of the host's workers: a file's result serialized in the worker
// and read back here; a lost worker's file is a lost result.
#include "lab/commands/workers.h"

#include <algorithm>

#include "lab/scenario/result_wire.h"
#include "platform/workers.h"

namespace lab {

std::chrono::milliseconds answer_time(const RunLimits& limits) {
  return limits.time + std::max(std::chrono::milliseconds(1000), limits.time / 4);
}

void run_all(const WorkPlan& plan, const std::function<void(std::size_t, Result)>& done) {
  const host::workers::Plan jobs{plan.paths.size(), plan.jobs, answer_time(plan.limits)};
  host::workers::run(
      jobs,
      [&plan](std::size_t i) {
        return serialize(run_file(plan.paths[i], plan.limits, plan.update));
      },
      [](std::string_view bytes) { return deserialize(bytes).has_value(); },
      [&plan, &done](host::workers::Outcome o) {
        if (o.result) {
          // A worker's result was checked as it came in; one done here, when no worker could
          // be started, is read back the same way.
          std::optional<Result> r = deserialize(*o.result);
          if (r) {
            done(o.job, std::move(*r));
            return;
          }
          o.lost = "sent what is no result";
        }
        Result r =
            broken(Verdict::lost, plan.paths[o.job], "the worker process running it " + o.lost);
        r.seconds = o.seconds;
        done(o.job, std::move(r));
      });
}

} // namespace lab
