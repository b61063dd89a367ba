// The JUnit XML report of a test run, one test case per scenario file, for CI.
#pragma once

#include <string>
#include <vector>

#include "lab/scenario/result.h"

namespace lab {

struct JUnitCase {
  std::string name;      // the file's path relative to the folder given
  std::string classname; // the folder given
  const Result* result = nullptr;
};

// Well-formed XML 1.0 in UTF-8 whatever the names and texts hold (see printable.h).
std::string junit_xml(const std::vector<JUnitCase>& cases, double time);

} // namespace lab
