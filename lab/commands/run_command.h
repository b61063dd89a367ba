// `pesadora-lab run`: the simulator as pesadora runs it, paced at the controller's timer rate,
// on another EEPROM file, for a number of passes, its scenario written at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lab {

struct RunOptions {
  std::optional<double> speed;       // passes at 209 a second times this; none: without a pause
  std::string eeprom = "eeprom.bin"; // or "none"
  std::optional<uint64_t> passes;
  std::optional<std::string> history; // the scenario of the run, written at its end
  bool force = false;                 // replace the history's file if it exists
};

int run_command(const RunOptions& options);

} // namespace lab
