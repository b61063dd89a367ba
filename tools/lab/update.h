// --update: failing expect-lcd blocks and expect-row `is` texts rewritten to what was seen,
// the rest of the file byte for byte.
#pragma once

#include <string>
#include <vector>

#include "tools/lab/runner.h"
#include "tools/lab/scenario.h"

namespace lab {
struct Updated {
  std::string text;                 // the file as it is to be written
  std::vector<std::string> changes; // a line per change made
  std::string error;                // non-empty: the update was refused; nothing is to be written
};
Updated update_file(const Scenario& scenario, const std::vector<Seen>& seen);
} // namespace lab
