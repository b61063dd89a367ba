// Sizes of the simulated parts: the LCD, the console picture that shows it, and the EEPROM
// (whose layout the EEPROM file shares, in host/eeprom_cells.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/eeprom_cells.h"

inline constexpr uint8_t LCD_ROWS = 6;
inline constexpr uint8_t LCD_COLS = 20;
inline constexpr uint16_t LCD_CELLS = LCD_ROWS * LCD_COLS;

// A repaint: per row '*', the 20 cells, '*', line feed, carriage return.
inline constexpr std::size_t FRAME_COLS = LCD_COLS + 2;
inline constexpr std::size_t FRAME_ROW_BYTES = FRAME_COLS + 2;
inline constexpr std::size_t FRAME_BYTES = LCD_ROWS * FRAME_ROW_BYTES;
// The start-up scroll: two strings of 29 line feeds.
inline constexpr std::size_t SCROLL_BYTES = 58;
