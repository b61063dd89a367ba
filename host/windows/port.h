// The host on the Windows console, a pipe or a file: its services, what a program sets before
// the start-up, the end of a pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/common/eeprom_host.h"
#include "host/windows/console.h"

namespace host::windows {

// host.h's services on Windows; a program links bind.cpp to make them its host.
#include "host/services.inc"

// The keys read ahead of the passes and not handed out go back to a file of keys at the end,
// which leaves its offset where a read of one byte a pass would have.
void give_back_keys();

// The program's name and its EEPROM file are the same on every port (host/common/).
using common::program;
using common::use_eeprom_file;
inline std::size_t eeprom_load(std::span<uint8_t> image) { return common::eeprom_load(image); }
inline void eeprom_write(uint8_t cell, uint8_t value) { common::eeprom_write(cell, value); }

// Saves the cells written since the last pass, and now and then retries a save that failed;
// says once on standard error when it cannot.
inline void save_eeprom() { common::save_eeprom(console_slow_pass, console_notice); }
// What is still unsaved, at the end, with the lock's usual wait; false, said once, when it
// stays unsaved.
inline bool flush_eeprom() { return common::flush_eeprom(console_notice); }

} // namespace host::windows

// The port under a name of its own: the workbench's switched host is written once over it, and
// built with this folder on its include path.
namespace host {
namespace port = windows;
} // namespace host
