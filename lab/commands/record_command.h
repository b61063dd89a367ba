// `pesadora-lab record`: a session on the terminal written as a scenario that replays it.
#pragma once

#include <string>

namespace lab {

struct RecordOptions {
  std::string file;
  std::string eeprom = "eeprom.bin"; // the starting image's path, or "none"
  bool force = false;                // replace a file that exists
};

// Returns the exit status.
int record_command(const RecordOptions& options);

} // namespace lab
