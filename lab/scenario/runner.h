// Running a scenario on the firmware in memory: whole passes of the real main loop, the
// expectations checked against the LCD text buffer and the EEPROM.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "lab/scenario/coverage.h"
#include "lab/scenario/failure.h"
#include "lab/scenario/scenario.h"

namespace lab {

// What a failing expect-lcd or expect-row with `is` saw, for --update.
struct Seen {
  std::size_t step = 0;
  std::array<std::string, LCD_ROWS> picture; // expect-lcd
  std::string row;                           // expect-row
};

struct Outcome {
  std::string name;
  std::string path;
  bool passed = true;
  bool timed_out = false;
  std::string report; // every failure, as the user reads it
  std::vector<Failure> failures;
  std::vector<Seen> seen;
  coverage::Marks marks; // when asked for
};

// How a scenario is run: the time it may cost the runner (past it, the scenario fails at the
// step it was in), and whether the menu's coverage is marked.
struct RunLimits {
  std::chrono::milliseconds time{60000};
  bool coverage = false;
};

Outcome run_scenario(const Scenario& scenario, const RunLimits& limits = {});

// Two pictures beside each other, framed, a '!' on each row that differs (or, given `same`,
// that is not marked the same).
std::string side_by_side(const std::array<std::string, LCD_ROWS>& expected,
                         const std::array<std::string, LCD_ROWS>& actual,
                         const std::array<bool, LCD_ROWS>* same = nullptr);

} // namespace lab
