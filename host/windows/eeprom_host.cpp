// The program's EEPROM file: "eeprom.bin" in the current folder unless the workbench chose
// another, saved at the end of every pass that wrote cells.
#include <string>
#include <utility>

#include "host/windows/console.h"
#include "host/windows/eeprom_file.h"
#include "host/windows/windows_host.h"

namespace host::windows {
namespace {
std::string chosen = "eeprom.bin";
bool told = false;

EepromFile& file() {
  static EepromFile f(chosen);
  return f;
}
} // namespace

const char* program = "pesadora";

void use_eeprom_file(std::string path) { chosen = std::move(path); }

void save_eeprom() {
  if (!file().pending()) return;
  console_slow_pass();
  if (file().save() || told) return;
  told = true;
  console_notice(std::string(program) + ": " + file().error() +
                 "; the changes of this run are not being saved.");
}

std::size_t eeprom_load(std::span<uint8_t> image) { return file().load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { file().write(cell, value); }

} // namespace host::windows
