// The program's EEPROM file, the same on every port: "eeprom.bin" in the current folder unless
// the workbench chose another, saved at the end of every pass that wrote cells, with one
// notice when it cannot be. Each port's header (host/posix/port.h, host/windows/port.h) makes
// these its own; the workbench's server keeps its device's file with the same EepromSaver.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/eeprom_file.h"

namespace host::common {

// The name the program's messages begin with.
extern const char* program;

// Where a save's one notice goes: one line, the program's name first.
using Notice = void (*)(std::string_view);

// An EEPROM file with the program's way of saving it.
class EepromSaver {
public:
  explicit EepromSaver(std::string path) : file_(std::move(path)) {}

  std::size_t load(std::span<uint8_t> image) { return file_.load(image); }
  void write(uint8_t cell, uint8_t value) { file_.write(cell, value); }
  [[nodiscard]] const EepromFile& file() const { return file_; }
  // The file read afresh at the next load, as a program started again reads it; the notice,
  // once told, stays told.
  void restart() { file_ = EepromFile(file_.path()); }

  // The end of a pass: saves the cells it wrote, waiting the usual while for the lock; a save
  // that failed is tried again every RETRY, without waiting, until it succeeds, so that a lock
  // held for long costs the passes nothing. `slow_pass` hears of a pass that saves (it takes
  // long). The first failure is told once, through `notice`.
  void pass_end(void (*slow_pass)(), Notice notice);
  // At a power cycle: what is still unsaved, waiting the usual while.
  Written flush(Notice notice);
  // At the end: the same last try; false when values of this run stay out of the file, for the
  // program to end with a failure. Said through `notice` in one sentence, unless the run's
  // notice already said this very failure.
  bool finish(Notice notice);

  static constexpr std::chrono::seconds RETRY{1};

private:
  Written save(LockWait wait, Notice notice);

  EepromFile file_;
  bool told_ = false;
  std::string told_error_; // the failure the notice named
  bool told_at_end_ = false;
  std::chrono::steady_clock::time_point retry_at_{};
};

// The EEPROM file to use instead of "eeprom.bin" (UTF-8); an empty path keeps the image in
// memory.
void use_eeprom_file(std::string path);

std::size_t eeprom_load(std::span<uint8_t> image);
void eeprom_write(uint8_t cell, uint8_t value);

// The program's file at the end of a pass, and at its end (EepromSaver's); false when values
// stay unsaved at the end.
void save_eeprom(void (*slow_pass)(), Notice notice);
bool flush_eeprom(Notice notice);

} // namespace host::common
