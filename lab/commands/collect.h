// The scenario files a `pesadora-lab test` command line names: files as given, folders as
// every *.yaml under them in name order.
#pragma once

#include <string>
#include <vector>

namespace lab {

struct ScenarioFile {
  std::string path;  // as it is opened: the file given, or the folder given joined with `label`
  std::string label; // relative to the folder given; a file given: its own name
  std::string suite; // the folder given; a file given: its own folder
  std::string classname{}; // its JUnit class, which `test` names over the whole run
};

// A path that gives no scenario: the message is one sentence naming it.
struct PathError {
  std::string path;
  std::string message;
};

struct Collected {
  std::vector<ScenarioFile> files;
  std::vector<PathError> errors;
};

Collected collect(const std::vector<std::string>& paths);

} // namespace lab
