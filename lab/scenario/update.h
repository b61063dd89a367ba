// --update: failing expect-lcd blocks and expect-row `is` texts rewritten to what was seen,
// the rest of the file byte for byte.
#pragma once

#include <string>
#include <vector>

#include "lab/scenario/runner.h"
#include "lab/scenario/scenario.h"

namespace lab {
struct Updated {
  std::string text;                 // the file as it is to be written
  std::vector<std::string> changes; // a line per change made
  std::string error;                // non-empty: the update was refused; nothing is to be written
};
// The file at scenario.path with each seen picture written in the place of the failing
// step's value. The result is read back before it is returned: when it would not give the
// same scenario with the seen pictures, `error` says why and `text` is the file as it was.
Updated update_file(const Scenario& scenario, const std::vector<Seen>& seen);
} // namespace lab
