// The EEPROM's cells: their layout, which the hardware and the EEPROM file share, and the
// cells a run has written and not yet saved, which a save lays over the file as it is now, so
// that two simulators sharing one file keep each other's values.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint16_t EEPROM_CELLS = 256;
// The image is valid while cell 0 holds the marker; cell 255 holds the bootloader request.
inline constexpr uint16_t EEPROM_MARKER_CELL = 0;
inline constexpr uint8_t EEPROM_MARKER = 0xAA;
inline constexpr uint16_t EEPROM_BOOTLOADER_CELL = 255;

namespace host {

class PendingCells {
public:
  void set(uint8_t cell, uint8_t value) {
    value_[cell] = value;
    written_.set(cell);
  }
  [[nodiscard]] bool any() const { return written_.any(); }
  void clear() { written_.reset(); }

  // The written cells laid over an image of the file.
  void apply(std::span<uint8_t, EEPROM_CELLS> image) const {
    for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
      if (written_.test(c)) image[c] = value_[c];
    }
  }

private:
  std::array<uint8_t, EEPROM_CELLS> value_{};
  std::bitset<EEPROM_CELLS> written_;
};

} // namespace host
