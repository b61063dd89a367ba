// `pesadora-lab test`: scenario files run, reported, optionally updated and written as JUnit.
#pragma once

#include <string>
#include <vector>

namespace lab {

struct TestOptions {
  std::vector<std::string> paths;
  std::string junit;
  std::string html;     // a self-contained HTML report
  std::string coverage; // the menu's coverage as JSON, and its summary on the console
  bool update = false;
  int jobs = 1;
  double timeout = 60; // seconds of the runner's time per scenario
  // --shard K/N: of the files in the order of their paths, the K-th of every N (K from 1).
  int shard = 1;
  int shards = 1;
};

// The status says the worst that happened to any file or path:
//   2  a path gave no scenario (missing, or a folder without *.yaml), a file was no valid
//      scenario or could not be read, a worker process was lost, an update or a report
//      (JUnit, HTML, coverage) could not be written;
//   1  else, an expectation failed or a scenario ran past --timeout (an update refused
//      leaves it at that);
//   0  every scenario passed.
int test_command(const TestOptions& options);

} // namespace lab
