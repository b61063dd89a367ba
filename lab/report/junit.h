// The JUnit XML report of a test run, one test case per scenario file, for CI.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lab/scenario/result.h"

namespace lab {

struct JUnitCase {
  std::string name;      // the scenario's name, as the console shows it
  std::string classname; // junit_classname() of the file
  const Result* result = nullptr;
};

// Where and when the run took place, on the suite.
struct JUnitRun {
  double time = 0;
  std::chrono::system_clock::time_point started;
  std::string hostname; // "localhost" when empty
};

// A file's class, the same in every checkout and whatever the file's way in: the last name of
// the folder given (a file given: of its folder as written), then the file's path below that
// folder, its ".yaml" left out, joined by dots; a dot within a name becomes "_", so that a CI
// reads no package into it. A folder written without a name of its own (".", "..", "/") adds
// nothing: `scenarios/nest/a.yaml` under `scenarios` is `scenarios.nest.a`, under `.` it is
// `scenarios.nest.a` too, and `/ci/x/sc.v2/b.yaml` is `sc_v2.b`.
std::string junit_classname(const std::string& folder, const std::string& relative);

// A file of a run, as junit_classnames() takes it.
struct JUnitFile {
  std::string folder;   // the folder given; a file given: its own folder
  std::string relative; // the file's path below that folder
  std::string path;     // as it is opened
};

// The classes of a whole run's files, in their order, each unique: a file's junit_classname(),
// unless other files of the run have it too, or it is `reserved` (a class the report already
// gives, or empty). Of the files that would share a class, the first by their path below the
// folder given (then by their path as opened) keeps it and each other one, in that order, takes
// it with "~2", "~3", ..., the first such name no file of the run has. The classes depend only
// on the set of files, never on their order on the command line.
std::vector<std::string> junit_classnames(const std::vector<JUnitFile>& files,
                                          const std::string& reserved);

// The name a file has when it has no scenario's: its own, without ".yaml".
std::string junit_file_name(const std::string& relative);

// Well-formed XML 1.0 in UTF-8 whatever the names and texts hold (see printable.h); valid
// against the JUnit schemas of the Jenkins xUnit plugin and of Ant.
std::string junit_xml(const std::vector<JUnitCase>& cases, const JUnitRun& run);

} // namespace lab
