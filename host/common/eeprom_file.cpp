// What the EEPROM file does alike on every port: the cells kept for the next save, a first
// start's defaults laid over a file only while it holds no valid image, and the end of a save.
// Each port's eeprom_file.cpp reads, locks and replaces the file itself.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "host/eeprom_file.h"

namespace host {

EepromFile::EepromFile(std::string path) : path_(std::move(path)) {}

void EepromFile::write(uint8_t cell, uint8_t value) {
  image_[cell] = value;
  (starting_ ? first_start_ : cells_).set(cell, value);
  due_ = true;
}

std::size_t EepromFile::loaded(std::span<const uint8_t> image, std::size_t got) {
  std::copy_n(image.begin(), std::min(image.size(), image_.size()), image_.begin());
  starting_ = got == 0 || image[EEPROM_MARKER_CELL] != EEPROM_MARKER;
  return got;
}

std::optional<bool> EepromFile::before_save() {
  due_ = false;
  // The pass that wrote a first start's cells has ended: what follows is the user's.
  starting_ = false;
  if ((!cells_.any() && !first_start_.any()) || path_.empty()) return saved();
  if (unreadable_ != 0) return fail("could not be read at start-up", unreadable_);
  if (too_long_) return fail(TOO_LONG, 0);
  return std::nullopt;
}

void EepromFile::lay_over(std::span<uint8_t, EEPROM_CELLS> disk, std::size_t got) const {
  // Another simulator saved a valid image since this one started: its values stay, and this
  // run's defaults live on in memory only.
  if (got == 0 || disk[EEPROM_MARKER_CELL] != EEPROM_MARKER) first_start_.apply(disk);
  cells_.apply(disk);
}

bool EepromFile::saved() {
  cells_.clear();
  first_start_.clear();
  return true;
}

} // namespace host
