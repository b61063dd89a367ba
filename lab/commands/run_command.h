// `pesadora-lab run`: the simulator as pesadora runs it, paced at the controller's timer rate,
// on another EEPROM file, for a number of passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lab {

struct RunOptions {
  std::optional<double> speed;       // passes at 209 a second times this; none: without a pause
  std::string eeprom = "eeprom.bin"; // or "none"
  std::optional<uint64_t> passes;
};

int run_command(const RunOptions& options);

} // namespace lab
