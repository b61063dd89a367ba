// The program's EEPROM file, the same on every port: "eeprom.bin" in the current folder unless
// the workbench chose another, saved at the end of every pass that wrote cells. Each port's
// header (host/posix/port.h, host/windows/port.h) makes these its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host::common {

// The name the program's messages begin with.
extern const char* program;

// The EEPROM file to use instead of "eeprom.bin" (UTF-8); an empty path keeps the image in
// memory.
void use_eeprom_file(std::string path);

std::size_t eeprom_load(std::span<uint8_t> image);
void eeprom_write(uint8_t cell, uint8_t value);

// Saves the cells written since the last pass. The port's console hears of a pass that saved
// (`slow_pass`: it took long) and, once, of a save that failed (`notice`, one sentence).
void save_eeprom(void (*slow_pass)(), void (*notice)(std::string_view));

} // namespace host::common
