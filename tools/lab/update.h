// --update: failing expect-lcd blocks and expect-row `is` texts rewritten to what was seen,
// the rest of the file byte for byte.
#pragma once

#include <string>
#include <vector>

#include "tools/lab/runner.h"
#include "tools/lab/scenario.h"

namespace lab {
// Returns a line per change made; the file is replaced in one rename.
std::vector<std::string> update_file(const Scenario& scenario, const std::vector<Seen>& seen);
} // namespace lab
