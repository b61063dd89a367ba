// The LCD drawn as the module shows it: a backlit 6x20 dot matrix of 5x8 cells, as SVG, with
// its rows kept as text for searching and for screen readers.
#pragma once

#include <array>
#include <bitset>
#include <string>

#include "base/geometry.h"

namespace lab {

struct SvgOptions {
  // Cells drawn with a mark around them (the characters a report says differ).
  std::array<std::bitset<LCD_COLS>, LCD_ROWS> marked{};
  // Makes the drawing's ids unique where several share a page.
  std::string id = "lcd";
};

// rows: six rows of 20 LCD bytes (code page 437, as the firmware writes them).
std::string lcd_svg(const std::array<std::string, LCD_ROWS>& rows, const SvgOptions& options = {});

// The dots of one character: eight rows of five bits, 0x10 the leftmost dot.
const std::array<uint8_t, 8>& lcd_glyph(unsigned char code);

} // namespace lab
