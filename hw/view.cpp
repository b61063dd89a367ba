// Read-only views of the LCD's text and the EEPROM image.
#include "hw/view.h"

#include <algorithm>

#include "hw/hw_state.h"

// Spans and row views alias the live cells and follow later writes, while the picture functions
// copy the text into strings that stay as taken.
std::span<const char, LCD_CELLS> LCDText() { return lcdram; }

std::string_view LCDRow(uint8_t row) {
  // Row 2 covers cells 40 to 59, with no terminator after them.
  return {lcdram.data() + static_cast<std::size_t>(row) * LCD_COLS, LCD_COLS};
}

LCDPicture LCDPictureOf(std::span<const char, LCD_CELLS> cells) {
  LCDPicture rows;
  for (std::size_t r = 0; r < LCD_ROWS; ++r) rows[r].assign(cells.data() + r * LCD_COLS, LCD_COLS);
  return rows;
}

LCDPicture LCDReadPicture() { return LCDPictureOf(lcdram); }

std::span<const uint8_t, EEPROM_CELLS> EEPROMImage() { return eeprom; }

void EEPROMSetImage(std::span<const uint8_t> image) {
  // A shorter image leaves the remaining cells as they were, a longer one is cut at EEPROM_CELLS;
  // bEEPROM keeps its value even if the marker cell changes.
  std::copy_n(image.begin(), std::min<std::size_t>(image.size(), EEPROM_CELLS), eeprom.begin());
}
