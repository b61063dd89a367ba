// The program's way of saving an EEPROM file: at a pass's end, again now and then after a
// failure, at a power cycle and at the end, with one notice the first time it fails.
#include <chrono>
#include <string>

#include "host/common/eeprom_host.h"

namespace host::common {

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

bool EepromSaver::finish(Notice notice) {
  if (!file_.pending() && !file_.unsaved()) return true;
  // Already tried at this end (a signal's, then the exit's): once is the usual wait.
  if (told_at_end_) return false;
  const Written w = file_.save(LockWait::usual);
  if (w.ok()) return true;
  // The run's notice, when it named this failure, already said that the changes are not saved.
  if (!(told_ && w.error == told_error_)) {
    notice(std::string(program) + ": " + w.error + "; the changes of this run were not saved.");
  }
  told_ = true;
  told_at_end_ = true;
  return false;
}

Written EepromSaver::save(LockWait wait, Notice notice) {
  Written w = file_.save(wait);
  if (w.ok()) return w;
  retry_at_ = std::chrono::steady_clock::now() + RETRY;
  if (!told_) {
    told_ = true;
    told_error_ = w.error;
    notice(std::string(program) + ": " + w.error +
           "; the changes of this run are not being saved.");
  }
  return w;
}

} // namespace host::common
