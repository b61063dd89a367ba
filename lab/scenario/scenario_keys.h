// The keys of a scenario's `keys:` step: the keypad's five letters or their names, or any
// bytes written out as {raw: ...}.
#pragma once

#include <string>

#include "lab/scenario/yaml_doc.h"

namespace lab {

// A key the step may not hold, at its place in the file.
struct KeyError {
  yaml::Mark at;
  std::string what;
};

// "cxvze" as a text, or a list of names: down, up, ok, back, stop. `text` is the file.
std::string keypad_keys(const std::string& text, const yaml::Node& n);
// A text of characters U+0000 to U+00FF, each one byte.
std::string raw_keys(const std::string& text, const yaml::Node& n);

} // namespace lab
