// What running one scenario file came to, as the report shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lab/scenario/runner.h"
#include "lab/scenario/verdict.h"

namespace lab {

struct Result {
  Verdict verdict = Verdict::passed;
  bool timed_out = false;
  std::string name;              // the scenario's; for an invalid or lost file, its path
  std::string text;              // the failures' report, or the one sentence of what went wrong
  double seconds = 0;            // reading and running it
  std::vector<Failure> failures; // each failed expectation, for a report
  coverage::Marks marks;         // when the run marked coverage
  // --update of a failing file: what it is to become, or why it is not to be written.
  bool update = false;
  std::string updated;
  std::vector<std::string> changes;
  std::string update_error;
};

// Never throws: whatever happens to the file is its result.
Result run_file(const std::string& path, const RunLimits& limits, bool update);

// A result that names no file of its own for what happened to it (`what` is one sentence).
Result broken(Verdict verdict, const std::string& path, const std::string& what);

} // namespace lab
