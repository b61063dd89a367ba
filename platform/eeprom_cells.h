// The cells a run has written and not yet saved: what a save lays over the file as it is now,
// so that two simulators sharing one file keep each other's values. The cells' layout is the
// bottom layer's (base/geometry.h), which the hardware shares.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/geometry.h"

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
