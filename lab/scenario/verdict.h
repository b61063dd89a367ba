// What a scenario file came to: the one verdict of the console, the JUnit and the HTML reports.
#pragma once

namespace lab {

// From the least to the worst; a run's status is its worst one (see test_command.h).
enum class Verdict {
  passed,
  failed,  // an expectation failed, or the scenario ran past its time
  invalid, // the file is no valid scenario, or could not be read
  lost,    // the worker process running it died, or gave no answer in time
};

} // namespace lab
