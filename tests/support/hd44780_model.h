// A model of the HD44780 on the far side of the LCD port, for checking what the driver sends.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace model {

struct Transfer {
  bool rs; // true: data register
  uint8_t byte;
};

struct Hd44780 {
  std::vector<uint8_t> port_writes; // every value put on the port
  std::vector<Transfer> transfers;  // every byte latched, high nibble first
  std::array<uint8_t, 128> ddram{}; // display data RAM
  uint8_t address = 0;              // address counter
  bool four_bit = false;            // DL = 0
  bool two_lines = false;           // N = 1
  bool display_on = false;
  bool increment = false;
  bool logging = true; // off for long runs
};

extern Hd44780 lcd;

// The controller as it powers up, with nothing logged.
void power_on();

} // namespace model
