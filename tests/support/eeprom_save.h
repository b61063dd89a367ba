// An EEPROM image put in a file the way the firmware's first start puts one there: the file
// loaded through the EEPROM file, every cell written, one save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/eeprom_file.h"

namespace support {

using Cells = std::array<uint8_t, 256>;

// Every cell holding `value`.
inline Cells filled(uint8_t value) {
  Cells cells{};
  cells.fill(value);
  return cells;
}

// What the save said: an empty error when the file holds `cells`.
inline host::Written save_whole(const std::string& path, const Cells& cells) {
  host::EepromFile f(path);
  Cells scratch{};
  f.load(scratch);
  for (std::size_t c = 0; c < cells.size(); ++c) f.write(static_cast<uint8_t>(c), cells[c]);
  return f.save();
}

} // namespace support
