// A failed expectation as a report shows it: where, after which pass and keys, the pictures
// and the values it compared.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace lab {

struct Failure {
  std::string step; // "expect-lcd", ...
  int line = 0;
  uint64_t pass = 0;
  std::string keys; // since the power-on, at most the last 60
  std::optional<std::array<std::string, LCD_ROWS>> expected; // a picture, where one was expected
  std::array<std::string, LCD_ROWS> actual;                  // the LCD at the failure
  std::vector<std::array<std::string, 3>> compared;          // what, expected, found
  std::string details;                                       // the console's words
};

} // namespace lab
