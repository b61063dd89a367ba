// What a program on the POSIX host sets before the start-up, and the end of each pass.
#pragma once

#include <string>

namespace host::posix {

// The name the program's messages begin with.
extern const char* program;

// The EEPROM file to use instead of "eeprom.bin"; an empty path keeps the image in memory.
void use_eeprom_file(std::string path);

// Saves the cells written since the last pass; says once on standard error when it cannot.
void save_eeprom();

} // namespace host::posix
