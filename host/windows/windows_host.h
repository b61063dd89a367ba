// The host on the Windows console, a pipe or a file: its services, what a program sets before
// the start-up, the end of a pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace host::windows {

// host.h's services on Windows; a program links bind.cpp to make them its host.
#include "host/services.inc"

// The name the program's messages begin with.
extern const char* program;

// The EEPROM file to use instead of "eeprom.bin" (UTF-8); an empty path keeps the image in
// memory.
void use_eeprom_file(std::string path);

// Saves the cells written since the last pass; says once on standard error when it cannot.
void save_eeprom();

} // namespace host::windows
