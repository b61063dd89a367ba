// `pesadora-lab test`: scenario files run, reported, optionally updated and written as JUnit.
#pragma once

#include <string>
#include <vector>

namespace lab {

struct TestOptions {
  std::vector<std::string> paths;
  std::string junit;
  bool update = false;
  int jobs = 1;
};

// 0 when every scenario passed, 1 when one failed, 2 when a file was no valid scenario.
int test_command(const TestOptions& options);

} // namespace lab
