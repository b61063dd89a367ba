// `test --html`: one self-contained page (no script, nothing fetched) with a row per
// scenario, each failure's pictures side by side with the differing characters marked, and the
// menu tree coloured by what the scenarios reached.
#pragma once

#include <string>
#include <vector>

#include "lab/scenario/coverage.h"
#include "lab/scenario/failure.h"
#include "lab/scenario/verdict.h"

namespace lab {

struct ReportCase {
  std::string name;
  std::string file; // as the report names it
  Verdict verdict = Verdict::passed;
  double seconds = 0;
  std::string text; // the console's words for a failure or an invalid file
  std::vector<Failure> failures;
};

// coverage: null when the run did not gather it.
std::string html_report(const std::vector<ReportCase>& cases, const coverage::Totals* coverage);

} // namespace lab
