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

const char* program = "pesadora";

void EepromSaver::pass_end(void (*slow_pass)(), Notice notice) {
  if (file_.pending()) {
    slow_pass();
    static_cast<void>(save(LockWait::usual, notice));
    return;
  }
  // Looked at only while a failed save waits: the clock costs the other passes nothing.
  if (!file_.unsaved() || std::chrono::steady_clock::now() < retry_at_) return;
  static_cast<void>(save(LockWait::none, notice));
}

Written EepromSaver::flush(Notice notice) {
  if (!file_.pending() && !file_.unsaved()) return {};
  return save(LockWait::usual, notice);
}

Written EepromSaver::save(LockWait wait, Notice notice) {
  Written w = file_.save(wait);
  if (w.ok()) return w;
  retry_at_ = std::chrono::steady_clock::now() + RETRY;
  if (!told_) {
    told_ = true;
    notice(std::string(program) + ": " + w.error +
           "; the changes of this run are not being saved.");
  }
  return w;
}

void use_eeprom_file(std::string path) { chosen = std::move(path); }

void save_eeprom(void (*slow_pass)(), Notice notice) { saver().pass_end(slow_pass, notice); }
void flush_eeprom(Notice notice) { static_cast<void>(saver().flush(notice)); }

std::size_t eeprom_load(std::span<uint8_t> image) { return saver().load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { saver().write(cell, value); }

} // namespace host::common
