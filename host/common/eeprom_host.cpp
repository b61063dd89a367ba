// The program's EEPROM file on every port: the file it uses, its saves at a pass's end and at
// the end, and the one notice when it cannot be saved.
#include "host/common/eeprom_host.h"

#include <utility>

namespace host::common {
namespace {
std::string chosen = "eeprom.bin";

EepromSaver& saver() {
  static EepromSaver s(chosen);
  return s;
}
} // namespace

void use_eeprom_file(std::string path) { chosen = std::move(path); }

void save_eeprom(void (*slow_pass)(), Notice notice) { saver().pass_end(slow_pass, notice); }
bool flush_eeprom(Notice notice) { return saver().finish(notice); }

std::size_t eeprom_load(std::span<uint8_t> image) { return saver().load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { saver().write(cell, value); }

} // namespace host::common
