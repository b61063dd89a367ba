// The program's EEPROM file on every port: the file it uses, and the one notice when it cannot
// be saved.
#include "host/common/eeprom_host.h"

#include <utility>

#include "host/eeprom_file.h"

namespace host::common {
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

void save_eeprom(void (*slow_pass)(), void (*notice)(std::string_view)) {
  if (!file().pending()) return;
  slow_pass();
  if (file().save() || told) return;
  told = true;
  notice(std::string(program) + ": " + file().error() +
         "; the changes of this run are not being saved.");
}

std::size_t eeprom_load(std::span<uint8_t> image) { return file().load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { file().write(cell, value); }

} // namespace host::common
