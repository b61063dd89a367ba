// `pesadora-lab record`: a session on the terminal written as a scenario that replays it.
#pragma once

#include <string>

namespace lab {
// eeprom: a path, or "none"; returns the exit status.
int record_command(const std::string& file, const std::string& eeprom);
} // namespace lab
